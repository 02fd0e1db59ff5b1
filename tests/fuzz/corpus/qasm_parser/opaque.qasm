OPENQASM 2.0;
qreg q[3];
opaque g a;
