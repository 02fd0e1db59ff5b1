// The compiled part of the Python package qreg: qreg._qreg.
#include "python/src/bindings.hpp"

#include <mutex>

#include "qreg/core/phase_table.hpp"

namespace qreg::python {

std::recursive_mutex& processLock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace qreg::python

PYBIND11_MODULE(_qreg, m) {
    namespace qp = qreg::python;
    m.doc() = "Compiled core of qreg; use the package qreg.";
    qp::bindErrors(m);
    // The phase table is built by the first register allocation of the
    // process: build it now, while only this thread runs, so that registers
    // created later in several threads find it ready.
    if (qreg::phaseTableReady == 0) qreg::buildPhaseTable();
    qp::bindCircuit(m);
    qp::bindRegister(m);
    qp::bindProcessState(m);
    qp::bindEnsemble(m);
    qp::bindStudies(m);
}
