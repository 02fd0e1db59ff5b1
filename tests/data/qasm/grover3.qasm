OPENQASM 2.0;
include "qelib1.inc";
// One Grover iteration on three qubits marking |101> (q[2] = 1, q[1] = 0,
// q[0] = 1): the marked state is read with probability 25/32.
gate ccz a,b,c { h c; ccx a,b,c; h c; }
qreg q[3];
creg c[3];
h q;
// oracle
x q[1];
ccz q[0], q[1], q[2];
x q[1];
// inversion about the mean
h q;
x q;
ccz q[0], q[1], q[2];
x q;
h q;
measure q -> c;
