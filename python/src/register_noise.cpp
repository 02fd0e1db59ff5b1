// qreg.QuantumRegister, the members of qreg/noise: the noisy gates and the
// static imperfection model. They draw from the process-wide random source or
// read the process-wide imperfection tables, so they take the process lock.
#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/src/register_binding.hpp"
#include "qreg/core/random_source.hpp"
#include "qreg/noise/imperfections.hpp"

namespace qreg::python {

namespace {

using namespace pybind11::literals;
using QR = QuantumRegister;
using Factor = std::complex<double>;

/// evolve(t, n): the C++ member does nothing for n <= 0; the method refuses it.
void requireStepCount(const QR&, double, int n) {
    // The smallest count that passes is 1. The register and the time stay unnamed because this
    // rule does not need them; they are in the signature since the checker takes the same
    // arguments as evolve.
    if (n <= 0)
        detail::refuseArgument("evolve", "step count " + std::to_string(n) + " must be at least 1");
}

/// apply_step_phases(count): the C++ member prints a range error for a count
/// outside 0..1000; the method refuses it.
void requireStepPhaseCount(const QR&, int count) {
    // Both ends pass: a count of 0 is a valid request for no detuning, and maxStepCount itself is
    // still accepted.
    if (count < 0 || count > maxStepCount) {
        detail::refuseArgument(
            "apply_step_phases",
            "count " + std::to_string(count) + " outside 0 .. " + std::to_string(maxStepCount));
    }
}

// Each noisy gate uses the checker type of its exact counterpart, so the same qubit arguments are
// refused. py::kw_only() stands before the seed in every binding: noisy_hadamard(0, 0.1, 5) is a
// TypeError, and the seed has to be given by name.
void bindNoisyGates(RegisterClass& cls) {
    cls.def("noisy_hadamard",
            forwardDrawing<int, double>("noisy_hadamard", &QR::noisyHadamard,
                                        OneQubit{"noisy_hadamard"}),
            "q"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Hadamard gate with a perturbation of strength w drawn for this call.");
    // inverse has no default here, unlike in controlled_rotation, because the required w follows
    // it.
    cls.def("noisy_controlled_rotation",
            forwardDrawing<int, int, bool, double>("noisy_controlled_rotation",
                                                   &QR::noisyControlledRotation,
                                                   OrderedQubits{"noisy_controlled_rotation"}),
            "low"_a, "high"_a, "inverse"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Controlled rotation with a drawn phase error.");
    cls.def("noisy_controlled_not",
            forwardDrawing<int, int, double>(
                "noisy_controlled_not", &QR::noisyControlledNot,
                DistinctQubits{"noisy_controlled_not", "target", "control"}),
            "target"_a, "control"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Controlled NOT with a drawn perturbation.");
    cls.def("noisy_phase_shift",
            forwardDrawing<int, Factor, double>("noisy_phase_shift", &QR::noisyPhaseShift,
                                                OneQubit{"noisy_phase_shift"}),
            "q"_a, "factor"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Phase shift with a drawn phase error.");
    // EachQubit lets a equal b, as in the exact gate.
    cls.def("noisy_controlled_phase_shift",
            forwardDrawing<int, int, Factor, double>("noisy_controlled_phase_shift",
                                                     &QR::noisyControlledPhaseShift,
                                                     EachQubit{"noisy_controlled_phase_shift"}),
            "a"_a, "b"_a, "factor"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Controlled phase shift with a drawn phase error.");
    // There is no checker because the method takes no qubit argument.
    cls.def("noisy_fourier", forwardDrawing<bool, double>("noisy_fourier", &QR::noisyFourier),
            "inverse"_a, "w"_a, py::kw_only(), seedKeyword(),
            "Fourier transform with every gate noisy.");
    cls.def("noisy_controlled_phase_circuit",
            forwardDrawing<int, int, int, Factor, double>(
                "noisy_controlled_phase_circuit", &QR::noisyControlledPhaseCircuit,
                PhaseCircuitQubits{"noisy_controlled_phase_circuit"}),
            "a"_a, "b"_a, "c"_a, "factor"_a, "w"_a, py::kw_only(), seedKeyword(),
            "controlled_phase_circuit with every gate noisy.");
}

// The static imperfection model reads and writes process-wide tables.
void bindImperfections(RegisterClass& cls) {
    cls.def(
        "setup_imperfections",
        [](Register& self, double detuning, double coupling, int width, const SeedArgument& seed) {
            // The seed argument is turned into a pair before the register is entered; the pair
            // stays empty when the call brings no seed, and the current seeds then remain in use.
            const std::optional<SeedPair> pair = seedsOf("setup_imperfections", seed);
            onRegisterShared(self, [&](QR& r) {
                // Seeding and drawing happen in the same locked call, so no other call that takes
                // the process lock can draw between them. The seeds must be set first:
                // setupImperfections may load a pair from the seed file, and that pair has to win.
                if (pair) setSeeds(*pair);
                // withPath is given the seed file's name because this call can read and write that
                // file.
                withPath(seedFile, [&] { r.setupImperfections(detuning, coupling, width); });
            });
        },
        "detuning_strength"_a, "coupling_strength"_a, "lattice_width"_a, py::kw_only(),
        seedKeyword(),
        "Draws the detunings and couplings for this register's size (loading and updating the "
        "seed file '.random.seed' of the working directory when it exists: a seed file's pair "
        "replaces the seed argument's).");
    // No seed file takes part, so the seed argument decides the draw: the same seed, strengths,
    // width and register size give the same tables again.
    cls.def("draw_imperfections",
            forwardDrawing<double, double, int>("draw_imperfections", &QR::drawImperfections),
            "detuning_strength"_a, "coupling_strength"_a, "lattice_width"_a, py::kw_only(),
            seedKeyword(),
            "setup_imperfections from the current seeds (or the seed argument's), with no seed "
            "file read or written.");
    cls.def(
        "make_step_phases",
        [](Register& self, int c) {
            // The phases leave the locked call as a C++ vector, and the numpy array is made from
            // it afterwards.
            std::vector<Complex> phases = onRegisterShared(self, [&](QR& r) {
                // The member returns a bare array without a length, so r.size supplies the end of
                // the range. The array is freed when the lambda returns, and the vector must
                // therefore hold a copy.
                const std::unique_ptr<Complex[]> made = r.makeStepPhases(c);
                return std::vector<Complex>(made.get(), made.get() + r.size);
            });
            return arrayOwning(std::move(phases), "complex128");
        },
        "c"_a, "The phases of c units of detuning, one per amplitude, as a new array.");
    // SharedLock takes the place of OwnLock in these methods because they read the process-wide
    // tables, which another register's setup may rewrite.
    cls.def("apply_detuning", forward<SharedLock, double>(&QR::applyDetuning), "t"_a,
            "The detuning phases of time t.");
    cls.def("apply_couplings", forward<SharedLock>(&QR::applyCouplings),
            "One unit of time of the couplings.");
    // Each step covers t / n, so t = 1 with n = 4 advances by 0.25. The error of a symmetric
    // splitting falls with the square of the step: doubling n cuts it to about a quarter.
    cls.def("evolve", forward<SharedLock, double, int>(&QR::evolve, requireStepCount), "t"_a, "n"_a,
            "Symmetric split-step evolution for time t in n steps.");
    // Printing is wrapped around the lock, as for the print method of the register, where a member
    // may write to standard output.
    cls.def("apply_one_step_phases", forward<Printing<SharedLock>>(&QR::applyOneStepPhases),
            "One unit of detuning from the step-phase cache.");
    cls.def("imperfection_step", forward<Printing<SharedLock>>(&QR::imperfectionStep),
            "One unit of time: step phases, then couplings.");
    // Phases of successive units multiply, so a count of 3 amounts to three calls of
    // apply_one_step_phases. requireStepPhaseCount refuses a count outside the range, so the
    // member's own printed range error is not reached.
    cls.def("apply_step_phases",
            forward<Printing<SharedLock>, int>(&QR::applyStepPhases, requireStepPhaseCount),
            "count"_a, "count units of detuning from the step-phase cache (0..1000).");
    cls.def("fourier_with_imperfections", forward<SharedLock, bool>(&QR::fourierWithImperfections),
            "inverse"_a = false, "Fourier transform with one imperfection step after every gate.");
    // Batching is possible because detuning phases and controlled rotations are both diagonal and
    // commute. A Hadamard gate is not diagonal, so the phases collected so far must be applied
    // before it.
    cls.def("fourier_with_batched_phases",
            forward<Printing<SharedLock>, bool>(&QR::fourierWithBatchedPhases), "inverse"_a = false,
            "Fourier transform with the detuning phases batched between Hadamard gates.");
    // The qubits are checked by the same type as in the exact and the noisy circuit, here under
    // this method's own name.
    cls.def("controlled_phase_circuit_with_imperfections",
            forward<Printing<SharedLock>, int, int, int, Factor>(
                &QR::controlledPhaseCircuitWithImperfections,
                PhaseCircuitQubits{"controlled_phase_circuit_with_imperfections"}),
            "a"_a, "b"_a, "c"_a, "factor"_a,
            "controlled_phase_circuit with an imperfection step after every gate.");
}

}  // namespace

// Only adds methods to the class; no random number is drawn and no imperfection table set up until
// one of them is called.
void bindRegisterNoise(RegisterClass& cls) {
    bindNoisyGates(cls);
    bindImperfections(cls);
}

}  // namespace qreg::python
