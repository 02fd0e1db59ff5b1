OPENQASM 2.0;
include "qelib1.inc";
// The quantum Fourier transform of |0110> on four qubits and its inverse:
// every shot reads 0110 again.
gate qft4 a,b,c,d
{
  h d; cu1(pi/2) c,d; cu1(pi/4) b,d; cu1(pi/8) a,d;
  h c; cu1(pi/2) b,c; cu1(pi/4) a,c;
  h b; cu1(pi/2) a,b;
  h a;
  swap a,d; swap b,c;
}
gate iqft4 a,b,c,d
{
  swap b,c; swap a,d;
  h a;
  cu1(-pi/2) a,b; h b;
  cu1(-pi/4) a,c; cu1(-pi/2) b,c; h c;
  cu1(-pi/8) a,d; cu1(-pi/4) b,d; cu1(-pi/2) c,d; h d;
}
qreg q[4];
creg c[4];
x q[1];
x q[2];
qft4 q[0], q[1], q[2], q[3];
barrier q;
iqft4 q[0], q[1], q[2], q[3];
measure q -> c;
