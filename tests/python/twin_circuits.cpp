// The C++ side of the Python module's bit-for-bit tests: runs fixed circuits
// through the library and writes every result into DIR, for
// test_bitwise.py to compare with the same circuits run from Python:
//
//   python_twin_circuits DIR
//
// DIR/<circuit>.raw holds the final amplitudes (16 bytes each, as a raw
// state file), DIR/measures.bin and DIR/general.bin the doubles of the
// measures and of the readout (8 bytes each, little-endian, in the order
// written below), DIR/phase_space_density.bin the probabilities of the
// packet's phase-space map, DIR/picture.fig and the plot
// tables the files the writers make. Run in a directory without a seed file
// (setupImperfections reads one when it exists).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qreg/qreg.hpp"

namespace {

using qreg::Complex;
using qreg::QuantumRegister;

void writeDoubles(const std::string& path, const std::vector<double>& values) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(values.data(), sizeof(double), values.size(), file) != values.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "python_twin_circuits: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

/// re * re + im * im of every amplitude, in index order.
std::vector<double> probabilities(const QuantumRegister& reg) {
    std::vector<double> values;
    for (int i = 0; i < reg.size; ++i)
        values.push_back(reg.amp[i].re * reg.amp[i].re + reg.amp[i].im * reg.amp[i].im);
    return values;
}

const Complex factorA{0.6, 0.8};
const Complex factorB{-0.28, 0.96};

/// Every exact gate, repeated qubits included where a gate accepts them.
QuantumRegister gates() {
    QuantumRegister reg(7, 5);
    for (int q = 0; q < 7; ++q)
        reg.hadamard(q);
    reg.controlledRotation(1, 4, 0);
    reg.controlledRotation(0, 6, 1);
    reg.controlledNot(2, 5);
    reg.phaseShift(3, factorA);
    reg.controlledPhaseShift(1, 1, factorB);
    reg.controlledPhaseShift(0, 5, factorA);
    reg.doublyControlledPhaseShift(0, 2, 4, factorB);
    reg.controlledPhaseCircuit(1, 3, 5, factorA);
    reg.controlledPhaseCircuit(2, 2, 6, factorB);  // a == b: the steps one by one
    reg.zRotation(6, factorB);
    reg.xxRotation(0, 3, 0.6, 0.8);
    std::vector<Complex> factors(static_cast<std::size_t>(reg.size));
    for (int i = 0; i < reg.size; ++i)
        factors[i] = Complex{(i % 7) / 8.0, (i % 5) / 16.0 - 0.125};
    reg.multiplyPhases(factors.data());
    reg.hadamard(6);
    return reg;
}

/// The permutations and transforms, on a wave packet.
QuantumRegister transforms() {
    QuantumRegister reg(9);
    reg.clear();
    reg.addWavePacket(100.0, 0.7, 30.0);
    reg.fourier(0);
    reg.fourierRange(1, 2, 7);
    reg.bitReverseRange(1, 8);
    reg.transposeGrid();
    reg.setRowQubits(4);
    reg.fourierLowQubits();
    reg.fourierRows();
    reg.toPhaseSpaceGrid();
    reg.bitReverse();
    reg.fourier(1);
    reg.normalize();
    return reg;
}

/// The noisy gates from chosen seeds.
QuantumRegister noise() {
    qreg::setSeeds({12345u, 67890u});
    QuantumRegister reg(8, 3);
    for (int q = 0; q < 8; ++q)
        reg.noisyHadamard(q, 0.05);
    reg.noisyControlledRotation(0, 5, 0, 0.1);
    reg.noisyControlledNot(7, 2, 0.1);
    reg.noisyPhaseShift(4, factorA, 0.1);
    reg.noisyControlledPhaseShift(1, 6, factorB, 0.1);
    reg.noisyControlledPhaseCircuit(0, 3, 6, factorA, 0.1);
    reg.noisyFourier(0, 0.05);
    reg.noisyFourier(1, 0.02);
    return reg;
}

/// The decoherence channels from chosen seeds, every kind twice over; the
/// two-qubit Kraus set is sqrt(0.7) CNOT (control a, target b) and sqrt(0.3)
/// SWAP on the local index (bit a) + 2 (bit b).
QuantumRegister channels() {
    qreg::setSeeds({2468u, 1357u});
    QuantumRegister reg(7, 11);
    for (int q = 0; q < 7; ++q)
        reg.hadamard(q);
    const Complex cnot{std::sqrt(0.7), 0.0};
    const Complex swap{std::sqrt(0.3), 0.0};
    std::vector<qreg::TwoQubitKrausOperator> pair(2);
    pair[0][0] = pair[0][4 * 1 + 3] = pair[0][4 * 2 + 2] = pair[0][4 * 3 + 1] = cnot;
    pair[1][0] = pair[1][4 * 1 + 2] = pair[1][4 * 2 + 1] = pair[1][4 * 3 + 3] = swap;
    for (int round = 0; round < 2; ++round) {
        reg.applyDepolarizing(0, 0.6);
        reg.applyDephasing(3, 0.5);
        reg.applyAmplitudeDamping(6, 0.4);
        reg.applyGeneralizedAmplitudeDamping(2, 0.3, 0.2);
        reg.applyKraus(5, qreg::amplitudeDampingOperators(0.35));
        reg.applyKraus(1, 4, pair);
        reg.rotateY(round, 0.7);
    }
    return reg;
}

/// The static imperfection model: set up with the seed file absent (the seeds
/// start from the starting pair), then drawn again from realisation seeds.
QuantumRegister imperfections() {
    QuantumRegister reg(8);
    for (int q = 0; q < 8; ++q)
        reg.hadamard(q);
    reg.setupImperfections(0.01, 0.02, 3);
    reg.fourierWithImperfections(0);
    reg.controlledPhaseCircuitWithImperfections(0, 2, 4, factorA);
    reg.evolve(2.5, 3);
    reg.applyDetuning(0.5);
    reg.applyCouplings();
    reg.imperfectionStep();
    reg.applyStepPhases(3);
    reg.applyOneStepPhases();
    reg.fourierWithBatchedPhases(1);
    qreg::setSeeds(qreg::realisationSeeds({0u, 7u}, 3));
    reg.drawImperfections(0.03, 0.01, 0);
    reg.fourierWithImperfections(1);
    reg.multiplyPhases(reg.makeStepPhases(5).get());
    return reg;
}

/// The general gates, then measurement and sampling from chosen seeds.
QuantumRegister general(std::vector<double>& values) {
    QuantumRegister reg(6, 9);
    for (int q = 0; q < 6; ++q)
        reg.hadamard(q);
    reg.pauliX(0);
    reg.pauliY(1);
    reg.pauliZ(2);
    reg.sGate(3, 0);
    reg.sGate(4, 1);
    reg.tGate(5, 0);
    reg.tGate(0, 1);
    reg.rotateX(1, 0.3);
    reg.rotateY(2, -1.1);
    reg.rotateZ(3, 2.5);
    reg.swapQubits(0, 5);
    reg.applyMatrix(2,
                    {Complex{0.6, 0.0}, Complex{0.0, 0.8}, Complex{0.0, 0.8}, Complex{0.6, 0.0}});
    reg.applyControlledMatrix({0, 4}, 1, {factorA, Complex{0.0, 0.0}, Complex{0.0, 0.0}, factorB});
    values.push_back(reg.probabilityOfOne(3));
    values.push_back(reg.expectationZ(4));
    values.push_back(reg.expectationPauli("XYZ", {0, 2, 5}));
    values.push_back(reg.expectationPauli("", {}));
    qreg::setSeeds({2024u, 7u});
    for (const int outcome : reg.sampleOutcomes(50))
        values.push_back(outcome);
    values.push_back(reg.measureQubit(2));
    values.push_back(reg.measureAll());
    return reg;
}

QuantumRegister packet() {
    QuantumRegister reg(10);
    reg.clear();
    reg.addWavePacket(300.0, 1.2, 40.0);
    return reg;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: python_twin_circuits DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        gates().writeRaw(dir + "/gates.raw");
        transforms().writeRaw(dir + "/transforms.raw");
        noise().writeRaw(dir + "/noise.raw");
        imperfections().writeRaw(dir + "/imperfections.raw");
        channels().writeRaw(dir + "/channels.raw");
        std::vector<double> readout;
        general(readout).writeRaw(dir + "/general.raw");
        writeDoubles(dir + "/general.bin", readout);

        QuantumRegister map = packet();
        map.toPhaseSpace();
        map.writeRaw(dir + "/phase_space.raw");
        writeDoubles(dir + "/phase_space_density.bin", probabilities(map));
        map.writePicture(dir + "/picture.fig", 0);
        if (qreg::pngPicturesBuilt()) map.writePng(dir + "/picture.png", 200);
        map.writePhaseSpaceTable(dir + "/table.dat");
        map.writePointsAbove(dir + "/points.dat", 1.5);
        map.writeDensityGrid(dir + "/grid.dat");
        map.writeText(dir + "/map.txt");

        const QuantumRegister a = packet();
        QuantumRegister b = packet();
        b.hadamard(2);
        b.noisyFourier(0, 0.0);
        const Complex root = qreg::complexSqrt(Complex{-4.0, -0.0});
        const Complex other = qreg::complexSqrt(Complex{0.3, -1.7});
        writeDoubles(
            dir + "/measures.bin",
            {a.norm(), a.maxDeviation(b), a.distance(b), a.overlapSquared(b),
             a.inverseParticipation(), a.meanPosition(), a.positionSpread(),
             static_cast<double>(a.countAbove(1.5)), root.re, root.im, other.re, other.im});
    } catch (const qreg::Error& error) {
        std::fprintf(stderr, "python_twin_circuits: %s\n", error.what());
        return 1;
    }
    return 0;
}
