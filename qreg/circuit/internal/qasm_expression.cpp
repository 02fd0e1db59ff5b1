// Evaluation of the postfix expressions of internal/qasm_expression.hpp.
#include "qreg/circuit/internal/qasm_expression.hpp"

#include <cmath>

namespace qreg::detail {

namespace {

// The default case stands for sqrt, so a new unary step needs its own case or it would return a
// square root. Nothing here rejects an argument outside a function's domain: sqrt of -1 gives a
// NaN.
double unary(ExpressionOp op, double x) {
    switch (op) {
        case ExpressionOp::negate:
            return -x;
        case ExpressionOp::sin:
            return std::sin(x);
        case ExpressionOp::cos:
            return std::cos(x);
        case ExpressionOp::tan:
            return std::tan(x);
        case ExpressionOp::exp:
            return std::exp(x);
        case ExpressionOp::ln:
            return std::log(x);
        default:
            return std::sqrt(x);
    }
}

// The default case is power. A zero divisor is not rejected either.
double binary(ExpressionOp op, double x, double y) {
    switch (op) {
        case ExpressionOp::add:
            return x + y;
        case ExpressionOp::subtract:
            return x - y;
        case ExpressionOp::multiply:
            return x * y;
        case ExpressionOp::divide:
            return x / y;
        default:
            return std::pow(x, y);
    }
}

// Decides how many values a step takes: a binary step left out of this list would reach unary and
// change only the top value.
bool isBinary(ExpressionOp op) {
    return op == ExpressionOp::add || op == ExpressionOp::subtract ||
           op == ExpressionOp::multiply || op == ExpressionOp::divide || op == ExpressionOp::power;
}

}  // namespace

double Expression::evaluate(const std::vector<double>& parameters) const {
    // The stack never holds more values than the expression has steps.
    std::vector<double> stack;
    stack.reserve(steps_.size());
    for (const ExpressionStep& step : steps_) {
        if (step.op == ExpressionOp::number) {
            stack.push_back(step.value);
        } else if (step.op == ExpressionOp::parameter) {
            // The index is not checked, so the caller must pass a value for every parameter the
            // steps name.
            stack.push_back(parameters[static_cast<std::size_t>(step.parameter)]);
        } else if (isBinary(step.op)) {
            // The right operand was pushed last: 7 - 2 pushes 7, then 2, so y is 2.
            const double y = stack.back();
            stack.pop_back();
            stack.back() = binary(step.op, stack.back(), y);
        } else {
            stack.back() = unary(step.op, stack.back());
        }
    }
    // Needs at least one step. For 1 + 2 * 3 the stack goes 1 2 3, then 1 6, then 7.
    return stack.back();
}

}  // namespace qreg::detail
