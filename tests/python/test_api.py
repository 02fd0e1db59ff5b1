"""The module's Python surface: every argument has a name and is accepted by
keyword, every call that draws takes seed=(s1, s2), and the stub file
_qreg.pyi declares exactly what the compiled module holds."""

import ast
import inspect
import os
import re

import numpy as np
import pytest

import qreg
from qreg import _qreg

FACTOR = complex(0.6, 0.8)


def public_callables():
    """(qualified name, callable) of every function of qreg._qreg and every
    method of its classes that the binding or the package defines, dunders
    included (not the slots Python gives every class)."""
    found = []
    for name, value in vars(_qreg).items():
        if isinstance(value, type):
            for member, attribute in vars(value).items():
                if isinstance(attribute, staticmethod):
                    attribute = attribute.__func__
                if callable(attribute) and type(attribute).__name__ not in (
                        "wrapper_descriptor", "method-wrapper", "type"):
                    found.append(("%s.%s" % (name, member), attribute))
        elif callable(value) and not isinstance(value, type) and not name.startswith("__"):
            found.append((name, value))
    return found


def signatures(function):
    """The parameter lists of a function: for the binding's, those of
    pybind11's signature lines of its docstring (one per overload)."""
    if inspect.isfunction(function):
        names = []
        for parameter in inspect.signature(function).parameters.values():
            if parameter.kind == parameter.KEYWORD_ONLY and "*" not in names:
                names.append("*")
            names.append(parameter.name)
        return [names]
    lines = [line for line in (function.__doc__ or "").splitlines() if "(" in line]
    if "Overloaded function." in (function.__doc__ or ""):
        lines = [line for line in lines if re.match(r"\d+\. ", line)]
    else:
        lines = lines[:1]
    return [parameter_names(line[line.index("(") + 1:line.rindex(") ->")]) for line in lines]


def parameter_names(text):
    names, depth, current = [], 0, ""
    for char in text + ",":
        if char == "," and depth == 0:
            if current.strip():
                names.append(current.split(":")[0].split("=")[0].strip())
            current = ""
            continue
        depth += char in "[(" and 1 or char in "])" and -1 or 0
        current += char
    return names


def test_every_argument_has_a_name_in_the_docstring():
    # pickle calls __setstate__ itself, with one positional argument.
    unnamed = ["%s%s" % (name, names) for name, function in public_callables()
               if name != "QuantumRegister.__setstate__" for names in signatures(function)
               if any(re.fullmatch(r"arg\d+", n) for n in names)]
    assert not unnamed, "arguments without a name: %s" % unnamed
    assert len(public_callables()) > 100


def test_members_accept_their_arguments_by_keyword():
    positional = qreg.QuantumRegister(3)
    by_keyword = qreg.QuantumRegister(3)
    for reg in (positional, by_keyword):
        reg.hadamard(0)
    positional.controlled_not(1, 0)
    by_keyword.controlled_not(target=1, control=0)
    positional.controlled_rotation(0, 2, True)
    by_keyword.controlled_rotation(inverse=True, high=2, low=0)
    positional.phase_shift(2, FACTOR)
    by_keyword.phase_shift(factor=FACTOR, q=2)
    assert positional.amplitudes.tobytes() == by_keyword.amplitudes.tobytes()
    assert np.flatnonzero(by_keyword.probabilities()).tolist() == [0, 3]
    assert qreg.is_lattice_neighbour(a=0, b=1, width=3) == 1
    assert qreg.realisation_seeds(base=(0, 7), k=1000) == (3498539965, 1684673386)


# Every call that draws, as (name, run(seed keywords) -> result). Each runs
# on a register of its own, so the result and the register's state both
# show what was drawn.
def register_call(method, *args, qubits=4):
    def run(**seed):
        reg = qreg.QuantumRegister(qubits)
        for q in range(qubits):
            reg.hadamard(q)
        value = getattr(reg, method)(*args, **seed)
        if isinstance(value, np.ndarray):
            value = value.tobytes()
        return value, reg.amplitudes.tobytes()
    return method, run


def module_call(function, *args):
    return function, lambda **seed: getattr(qreg, function)(*args, **seed)


def state_call(function, n):
    return function, lambda **seed: getattr(qreg, function)(n, **seed).amplitudes.tobytes()


ONE_GATE = qreg.Circuit(4)
ONE_GATE.hadamard(2)

DRAWING_CALLS = [
    register_call("noisy_hadamard", 1, 0.3),
    register_call("noisy_controlled_rotation", 0, 2, False, 0.3),
    register_call("noisy_controlled_not", 1, 3, 0.3),
    register_call("noisy_phase_shift", 2, FACTOR, 0.3),
    register_call("noisy_controlled_phase_shift", 0, 3, FACTOR, 0.3),
    register_call("noisy_fourier", False, 0.3),
    register_call("noisy_controlled_phase_circuit", 0, 1, 2, FACTOR, 0.3),
    register_call("setup_imperfections", 0.1, 0.2, 2),
    register_call("draw_imperfections", 0.1, 0.2, 2),
    register_call("apply_depolarizing", 1, 0.5),
    register_call("apply_dephasing", 2, 0.5),
    register_call("apply_amplitude_damping", 0, 0.5),
    register_call("apply_generalized_amplitude_damping", 3, 0.5, 0.3),
    register_call("apply_kraus", 1, qreg.amplitude_damping_operators(0.4)),
    register_call("apply_kraus", 0, 2, [np.sqrt(0.5) * np.eye(4), np.sqrt(0.5) * np.diag([1, -1, 1, -1])]),
    register_call("measure_qubit", 2),
    register_call("measure_all"),
    register_call("sample_outcomes", 20),
    register_call("run", ONE_GATE, qreg.NoiseModel().after_every_gate(qreg.Channel.depolarizing(0.5))),
    register_call("fourier_with_decoherence", False, qreg.NoiseModel().after_every_gate(
        qreg.Channel.dephasing(0.5))),
    module_call("run_qasm", 'OPENQASM 2.0; qreg q[2]; creg c[2]; U(1.2, 0, 0) q[0]; '
                'measure q -> c;', 40),
    module_call("random_step"),
    module_call("uniform_noise", 2.0),
    module_call("uniform_unit_variance", 1.5),
    module_call("averaged_noise", 1.5, 3),
    module_call("random_phase", 0.7),
    state_call("random_state", 3),
    state_call("random_packet", 5),
    state_call("random_basis_state", 6),
]


@pytest.mark.parametrize("name, run", DRAWING_CALLS, ids=[name for name, _ in DRAWING_CALLS])
def test_seed_keyword_is_set_seeds_first(name, run):
    qreg.set_seeds(987, 654)
    expected = run()
    after = qreg.seeds()
    qreg.reset_seeds()
    assert run(seed=(987, 654)) == expected
    assert qreg.seeds() == after != (987, 654)
    # A seed that is no 32-bit value, and the refused pair 0, 0, change
    # nothing and draw nothing.
    for bad, message in [((-1, 5), "seed -1 outside 0 .. 4294967295"),
                         ((5, 2**32), "seed 4294967296 outside 0 .. 4294967295"),
                         ((0, 0), "the pair 0, 0 is a fixed point")]:
        with pytest.raises(qreg.ArgumentError, match=re.escape(message)):
            run(seed=bad)
        assert qreg.seeds() == after
    with pytest.raises(TypeError):
        run(seed=(1, 2, 3))


def test_seed_is_keyword_only_and_a_refused_call_keeps_the_seeds():
    reg = qreg.QuantumRegister(3)
    with pytest.raises(TypeError):
        reg.noisy_hadamard(0, 0.1, (5, 6))
    before = reg.amplitudes.tobytes()
    with pytest.raises(qreg.ArgumentError, match="noisy_hadamard: qubit q = 7"):
        reg.noisy_hadamard(7, 0.1, seed=(5, 6))
    assert qreg.seeds() == (111111, 1111111)
    assert reg.amplitudes.tobytes() == before
    with pytest.raises(qreg.ArgumentError, match="measure_all: seed -3"):
        reg.measure_all(seed=(-3, 1))


# ---- the stub file ------------------------------------------------------------

STUB = os.path.join(os.path.dirname(_qreg.__file__), "_qreg.pyi")


def stub_declarations():
    """{qualified name: parameter lists} of the stub's functions and methods
    (one list per overload), and the names of its properties and variables."""
    tree = ast.parse(open(STUB).read())
    functions, others = {}, set()

    def parameters(node):
        names = [a.arg for a in node.args.posonlyargs + node.args.args]
        if node.args.vararg:
            names.append("*" + node.args.vararg.arg)
        elif node.args.kwonlyargs:
            names.append("*")
        return names + [a.arg for a in node.args.kwonlyargs]

    def collect(body, prefix):
        for node in body:
            if isinstance(node, ast.FunctionDef):
                decorators = [ast.unparse(d) for d in node.decorator_list]
                if "property" in decorators or any(d.endswith(".setter") for d in decorators):
                    others.add(prefix + node.name)
                else:
                    functions.setdefault(prefix + node.name, []).append(parameters(node))
            elif isinstance(node, ast.ClassDef):
                others.add(prefix + node.name)
                collect(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.AnnAssign) and not prefix:
                others.add(node.target.id)
    collect(tree.body, "")
    return functions, others


TYPE_ALIASES = {"StrPath", "Seeds", "ComplexArray", "FloatArray", "IntArray"}


def test_stub_declares_what_the_module_holds():
    functions, others = stub_declarations()
    for qualified, overloads in functions.items():
        owner, _, name = qualified.rpartition(".")
        target = getattr(getattr(_qreg, owner), name) if owner else getattr(_qreg, name)
        assert overloads == signatures(target), qualified
    for qualified in others:
        owner, _, name = qualified.rpartition(".")
        assert hasattr(getattr(_qreg, owner) if owner else _qreg, name), qualified
    declared = set(functions) | others | TYPE_ALIASES
    missing = sorted(name for name, _ in public_callables() if name not in declared)
    missing += sorted(name for name, value in vars(_qreg).items()
                      if not name.startswith("__") and name not in declared)
    missing += sorted("%s.%s" % (cls, name) for cls in ("QuantumRegister", "PictureSettings")
                      for name, value in vars(getattr(_qreg, cls)).items()
                      if isinstance(value, property) and "%s.%s" % (cls, name) not in declared)
    assert not missing, "not declared in %s: %s" % (STUB, missing)


def test_package_is_typed_and_every_public_name_is_exported():
    package = os.path.dirname(qreg.__file__)
    assert os.path.isfile(os.path.join(package, "py.typed"))
    for name in qreg.__all__:
        assert hasattr(qreg, name), name
    public = {name for name in vars(_qreg) if not name.startswith("_")}
    assert public <= set(qreg.__all__)
