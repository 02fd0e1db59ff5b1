#!/usr/bin/env python3
"""The expected bits of tests/kernels/literal_bits_test.cpp, one IEEE operation at a time.

Every number is an exact rational (fractions.Fraction). A kernel's formula is
written out as a tree of products, sums and differences in the order of
qreg/kernels/arithmetic.hpp; each operation is carried out exactly and its
result rounded to the nearest double, ties to even (`rounded`). Nothing here
depends on a compiler's choices, so each bit pattern can be followed by hand.

Each case is also checked to tell the literal result from a fused one: for
every sum or difference whose first operand is a product, the result with
that product left unrounded (a fused multiply-add, the shape of the
vfmaddsub that GCC 12's vectoriser emits) must differ in some bit.

    literal_bits.py              prints the table
    literal_bits.py --check FILE exit status 1 unless FILE holds every case
                                 with these inputs and these bits
"""
import re
import struct
import sys
from fractions import Fraction


def rounded(x):
    """x rounded to the nearest double, ties to even (int / int is correctly rounded)."""
    return Fraction(x.numerator / x.denominator)


def literal(text):
    """The double a C++ literal such as 0.7052 denotes."""
    return Fraction(float(text))


# A formula: a literal, or (operator, left, right) with operator '*', '+' or '-'.
def value(node, fused=None):
    """The node evaluated operation by operation; `fused` names a product
    node whose rounding is skipped (the fused multiply-add)."""
    if not isinstance(node, tuple):
        return node
    operator, left, right = node
    exact = {'*': lambda a, b: a * b, '+': lambda a, b: a + b, '-': lambda a, b: a - b}[operator]
    result = exact(value(left, fused), value(right, fused))
    return result if node is fused else rounded(result)


def leading_products(node):
    """The products that are the first operand of a sum or difference."""
    if not isinstance(node, tuple):
        return []
    operator, left, right = node
    found = leading_products(left) + leading_products(right)
    if operator in '+-' and isinstance(left, tuple) and left[0] == '*':
        found.append(left)
    return found


def times(a, b):
    return ('*', a, b)


def plus(a, b):
    return ('+', a, b)


def minus(a, b):
    return ('-', a, b)


SCALE = literal('0.7071067811865476')  # hadamardScale


def product(zero, one):
    """multiplyMasked on the members with the bit set, factor (0.8, -0.6)."""
    f_re, f_im = literal('0.8'), literal('-0.6')
    x, y = one
    return [zero[0], zero[1], minus(times(x, f_re), times(y, f_im)),
            plus(times(x, f_im), times(y, f_re))]


def butterfly(zero, one):
    """hadamard: (a0 + a1) s and (a0 - a1) s, part by part."""
    return [times(plus(zero[0], one[0]), SCALE), times(plus(zero[1], one[1]), SCALE),
            times(minus(zero[0], one[0]), SCALE), times(minus(zero[1], one[1]), SCALE)]


def mixing(zero, one):
    """noisyHadamard with A = 0.7052, B = 0.7089, u1 = 0.0314 (mixPair, o = A, d = B, u = u1)."""
    o, d, u = literal('0.7052'), literal('0.7089'), literal('0.0314')
    (a_re, a_im), (b_re, b_im) = zero, one
    return [plus(plus(times(o, b_re), times(u, b_im)), times(d, a_re)),
            plus(minus(times(o, b_im), times(u, b_re)), times(d, a_im)),
            minus(minus(times(o, a_re), times(u, a_im)), times(d, b_re)),
            minus(plus(times(o, a_im), times(u, a_re)), times(d, b_im))]


def rotation(zero, one):
    """rotateX with c = 0.9393727128473789, s = 0.34289780745545134 (rotateXPair)."""
    c, s = literal('0.9393727128473789'), literal('0.34289780745545134')
    (a_re, a_im), (b_re, b_im) = zero, one
    return [plus(times(c, a_re), times(s, b_im)), minus(times(c, a_im), times(s, b_re)),
            plus(times(c, b_re), times(s, a_im)), minus(times(c, b_im), times(s, a_re))]


# The unitary [p, -conj(q); q, conj(p)] with p = 0.6 + 0.48i, q = 0.384 - 0.512i.
MATRIX = [('0.6', '0.48'), ('-0.384', '-0.512'), ('0.384', '-0.512'), ('0.6', '-0.48')]


def matrix(zero, one):
    """applyControlledMatrix without controls (matrixPair), the entries of MATRIX."""
    m = [(literal(re), literal(im)) for re, im in MATRIX]
    (a_re, a_im), (b_re, b_im) = zero, one

    def row(first, second):
        return [plus(minus(times(a_re, first[0]), times(a_im, first[1])),
                     minus(times(b_re, second[0]), times(b_im, second[1]))),
                plus(plus(times(a_re, first[1]), times(a_im, first[0])),
                     plus(times(b_re, second[1]), times(b_im, second[0])))]

    return row(m[0], m[1]) + row(m[2], m[3])


# name, formula, the amplitude with the bit clear, the one with it set.
CASES = [
    ('complex product', product, ('0.8', '0.25'), ('-0.75', '0.9')),
    ('butterfly', butterfly, ('0.43', '0.39'), ('-0.84', '-0.28')),
    ('mixing matrix', mixing, ('0.8', '-0.65'), ('-0.2', '0.9')),
    ('rotation', rotation, ('0.8', '0.9'), ('-0.4', '0.2')),
    ('general matrix', matrix, ('-0.72', '-0.06'), ('-0.92', '0.69')),
]


def bits(x):
    return '0x%016x' % struct.unpack('<Q', struct.pack('<d', float(x)))[0]


def table():
    """name -> (the four inputs as written, the four expected bit patterns)."""
    rows = {}
    for name, formula, zero, one in CASES:
        parts = formula(tuple(map(literal, zero)), tuple(map(literal, one)))
        for part in parts:
            for leading in leading_products(part):
                if value(part, leading) == value(part):
                    sys.exit('%s: fusing a product leaves the result as it is; '
                             'choose other inputs' % name)
        rows[name] = (list(zero + one), [bits(value(part)) for part in parts])
    return rows


def check(path):
    """Every case of the table in the C++ source: its name, then its four
    inputs and its four bit patterns, in that order."""
    source = open(path).read()
    failed = False
    for name, (inputs, patterns) in table().items():
        at = source.find('"%s"' % name)
        tokens = re.findall(r'-?\d+\.\d+|0x[0-9a-f]{16}', source[at:]) if at >= 0 else []
        if tokens[:8] != inputs + patterns:
            print('%s: %s expects %s %s, has %s' % (path, name, inputs, patterns, tokens[:8]))
            failed = True
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--check':
        return check(sys.argv[2])
    for name, (inputs, patterns) in table().items():
        print('%-16s %s  %s' % (name, ' '.join(inputs), ' '.join(patterns)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
