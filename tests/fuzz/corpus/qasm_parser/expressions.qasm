OPENQASM 2.0;
include "qelib1.inc";
qreg q[2];
creg c[2];
gate g(a, b) x, y { U(a*b - a/b, -a + b, sin(a)^2) x; CX x, y; barrier x, y; }
g(pi/2, -1.5e-1) q[0], q[1];
u3(cos(.5), exp(1), ln(2)) q;
measure q -> c;
