/*
 * Runs a four-realisation ensemble under MPI and prints the mean of its single observable.
 */
#include <cstdio>

#include "qreg/ensemble/mpi_ensemble.hpp"
#include "qreg/qreg.hpp"

int main(int argc, char** argv) {
    qreg::MpiSession session(argc, argv);
    qreg::EnsembleOptions options;
    options.realisations = 4;
    options.observables = 1;
    const qreg::EnsembleResult result = qreg::runEnsembleMpi(
        options, [](std::uint64_t k) { return std::vector<double>{double(k)}; });
    // Each MPI process gets here; the rank test keeps the output to one line.
    if (session.rank() == 0) std::printf("%.2f\n", result.mean[0]);
    return 0;
}
