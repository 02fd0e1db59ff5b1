// Parameter expressions of OpenQASM 2.0, kept as a postfix program.
//
// The parser emits the steps in evaluation order; evaluate runs them on a
// small stack in double precision, so an expression is evaluated the same
// way wherever it stands (1 + 2 * 3 is 1 + (2 * 3), each operation one IEEE
// operation or one call of the C++ library's function).
#pragma once

#include <vector>

namespace qreg::detail {

enum class ExpressionOp {
    number,     ///< pushes value
    parameter,  ///< pushes the gate parameter number `parameter`
    add,
    subtract,
    multiply,
    divide,
    power,   ///< std::pow
    negate,  ///< unary minus
    sin,
    cos,
    tan,
    exp,
    ln,  ///< std::log
    sqrt,
};

struct ExpressionStep {
    ExpressionOp op = ExpressionOp::number;
    double value = 0.0;
    int parameter = 0;
};

class Expression {
  public:
    void push(ExpressionOp op) { steps_.push_back(ExpressionStep{op, 0.0, 0}); }
    void pushNumber(double value) {
        steps_.push_back(ExpressionStep{ExpressionOp::number, value, 0});
    }
    void pushParameter(int index) {
        steps_.push_back(ExpressionStep{ExpressionOp::parameter, 0.0, index});
    }

    /// The value, with parameter k taken from parameters[k].
    double evaluate(const std::vector<double>& parameters) const;

  private:
    std::vector<ExpressionStep> steps_;
};

}  // namespace qreg::detail
