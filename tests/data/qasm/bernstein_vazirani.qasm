OPENQASM 2.0;
include "qelib1.inc";
// Bernstein-Vazirani with the hidden string s = 1011 (s_0 = s_1 = s_3 = 1):
// one query of the oracle x -> s.x on the data qubits reads 1011 on every shot.
qreg data[4];
qreg ancilla[1];
creg hidden[4];
x ancilla[0];
h data;
h ancilla[0];
cx data[0], ancilla[0];
cx data[1], ancilla[0];
cx data[3], ancilla[0];
h data;
measure data -> hidden;
