// The OpenQASM 2.0 parser of internal/qasm_parser.hpp: a recursive descent
// over the tokens of internal/qasm_lexer.hpp.
#include "qreg/circuit/internal/qasm_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qreg/circuit/internal/qasm_expression.hpp"
#include "qreg/circuit/internal/qasm_lexer.hpp"
#include "qreg/circuit/internal/qelib1.hpp"

namespace qreg::detail {

namespace {

/// Deepest nesting of parentheses, signs and operators in one expression.
constexpr int maxExpressionDepth = 400;
/// Deepest chain of gates calling gates.
constexpr int maxGateDepth = 1000;
// The one file name include() accepts. It is also the source name of the library's lexer, by which
// declareName() tells the library's own names from the program's.
constexpr std::string_view libraryName = "qelib1.inc";
/// pi, the double nearest it.
constexpr double pi = 3.141592653589793;

// name() refuses these words, so no register, gate, parameter or gate qubit can take the name of a
// function, of pi or of a statement.
bool isKeyword(std::string_view word) {
    static const std::set<std::string_view> keywords = {
        "OPENQASM", "include", "qreg", "creg", "gate", "opaque", "barrier",
        "measure",  "reset",   "if",   "U",    "CX",   "pi",     "sin",
        "cos",      "tan",     "exp",  "ln",   "sqrt"};
    return keywords.count(word) != 0;
}

/// A word that may start a gate call: U, CX or a name that is no keyword.
bool isGateWord(const Token& token) {
    // U and CX are in the keyword set and need the exception. A word such as Foo also passes here
    // and is refused later, by name() or calledGate().
    return token.kind == TokenKind::word &&
           (!isKeyword(token.text) || token.is("U") || token.is("CX"));
}

// Declared ahead because a body statement points to the gate it calls, while a gate holds its body
// statements by value.
struct GateDefinition;

/// One statement of a gate's body, on the gate's own qubits (indices into
/// its qubit list): U, CX, or a call of a gate defined before.
struct BodyStatement {
    enum class Kind { u, cx, call };
    Kind kind = Kind::u;
    // Null for U and CX. For a call it points into Parser::gates_, a std::map that is only added
    // to, so the address stays good while more gates are defined.
    const GateDefinition* gate = nullptr;
    // Expressions over the parameters of the enclosing gate; expand() evaluates them anew for each
    // call with that call's values.
    std::vector<Expression> parameters;
    std::vector<int> qubits;
};

struct GateDefinition {
    // The position of a name here is the index primary() stores in an expression, and so also the
    // position of its value in the vector given to evaluate().
    std::vector<std::string> parameterNames;
    std::vector<std::string> qubitNames;
    // In program order. A barrier in the body is checked but leaves no statement here.
    std::vector<BodyStatement> body;
    /// The U and CX statements one call expands into (at most
    /// maxQasmOperations + 1: anything larger is refused anyway).
    std::size_t expandedSize = 0;
    /// 1 + the depth of the deepest gate its body calls.
    int depth = 1;
};

/// How many parameters and qubits a call takes.
struct Shape {
    std::size_t parameters = 0;
    std::size_t qubits = 0;
};

// gate may be null for U and CX, which return before it is read; for a call it must point to a
// definition.
Shape shapeOf(BodyStatement::Kind kind, const GateDefinition* gate) {
    switch (kind) {
        case BodyStatement::Kind::u:
            return Shape{3, 1};
        case BodyStatement::Kind::cx:
            return Shape{0, 2};
        case BodyStatement::Kind::call:
            break;
    }
    return Shape{gate->parameterNames.size(), gate->qubitNames.size()};
}

/// A statement outside the gates after expansion.
struct FlatOperation {
    enum class Kind { u, cx, measure, reset };
    Kind kind = Kind::u;
    int qubit = 0;  ///< U's qubit, CX's control, the qubit measured or reset
    int other = 0;  ///< CX's target, the bit a measurement writes
    // Filled by emitU() and read only for Kind::u.
    std::array<Complex, 4> matrix{};
    // A copy of the parser's condition_ at the moment the operation is emitted.
    Condition condition;
};

struct DeclaredRegister {
    bool quantum = true;
    // The register's offset in one numbering shared by all registers of its kind. After qreg a[2];
    // qreg b[3]; a starts at 0 and b at 2, so b[1] is qubit 3.
    int first = 0;
    int size = 0;
};

/// A statement's argument: a whole register, or one of its qubits or bits.
struct Argument {
    Token name;
    // Points into Parser::registers_, whose entries are never removed, so it outlasts the
    // statement being read.
    const DeclaredRegister* declared = nullptr;
    int index = -1;  ///< -1: the whole register

    // A single element counts as size 1, which is why measure() must also compare the two forms
    // and not the sizes alone.
    int size() const { return index < 0 ? declared->size : 1; }
    /// The qubit (or bit) of the k-th repetition of a broadcast statement.
    int at(int k) const { return declared->first + (index < 0 ? k : index); }
    // The k-th element as the program would write it, for errors. With an explicit index k plays
    // no part, so argument() can pass 0.
    std::string text(int k) const {
        return std::string(name.text) + "[" + std::to_string(index < 0 ? k : index) + "]";
    }
};

// Saturates at one past the limit. Sizes of gates that call gates can double at each level, and
// without the cap they would wrap around and look small again; a capped value still fails
// requireRoom().
std::size_t cappedSum(std::size_t a, std::size_t b) {
    const std::size_t sum = a + b;
    return sum > maxQasmOperations ? maxQasmOperations + 1 : sum;
}

std::size_t cappedProduct(std::size_t a, std::size_t b) {
    // Dividing first keeps a * b from overflowing, and the test for zero guards the division. Were
    // the limit 9, then a = 4 and b = 3 give 3 > 10 / 4 = 2 and return 10, while b = 2 goes on to
    // the product 8.
    if (a != 0 && b > (maxQasmOperations + 1) / a) return maxQasmOperations + 1;
    return cappedSum(a * b, 0);
}

/// True when qelib1.inc defines a gate of this name.
bool isLibraryGate(std::string_view name) {
    // A plain text search, used only to add a hint to the error for an unknown gate.
    const std::string definition = "gate " + std::string(name);
    const std::string_view library = qelib1Source();
    for (std::size_t at = library.find(definition); at != std::string_view::npos;
         at = library.find(definition, at + 1)) {
        // The character after the match must end the name. Looking for c also finds "gate cx",
        // where the x sends the search on.
        const char after = library[at + definition.size()];
        if (after == ' ' || after == '(') return true;
    }
    return false;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Reads with one token of lookahead, current_. Gate definitions are kept as bodies, while each
// call outside them is expanded at once into operations_; finish() turns that flat list into the
// circuit when the whole text is read. Errors leave by exception, so no method has to undo a
// half-read statement.
class Parser {
  public:
    // Reads the first token, so that current_ is valid before parse() starts; an error in that
    // token is thrown from here.
    Parser(std::string_view text, const std::string& source) : lexer_(text, source) { advance(); }

    QasmProgram parse();

  private:
    // ---- tokens ------------------------------------------------------------
    void advance() { current_ = lexer_.next(); }
    // Returns a copy, since advance() overwrites current_. The copy's text still views the source
    // text, not the parser.
    Token take() {
        const Token token = current_;
        advance();
        return token;
    }
    [[noreturn]] void fail(const Token& at, const std::string& message) const {
        // The source name comes from the lexer in use, so while the library is being read an error
        // names the library; include() relies on this when it restores the lexer.
        throw QasmError(lexer_.source(), at.line, at.column, message);
    }
    [[noreturn]] void expected(const std::string& what) const {
        fail(current_, "expected " + what + ", found " + describeToken(current_));
    }
    Token expect(std::string_view symbol) {
        // Token::is() matches symbols and words only, so a quoted string holding the same
        // characters does not pass.
        if (!current_.is(symbol)) expected("'" + std::string(symbol) + "'");
        return take();
    }
    bool accept(std::string_view symbol) {
        if (!current_.is(symbol)) return false;
        advance();
        return true;
    }
    Token name(const char* what);
    std::uint64_t integer(const char* what);
    int size(const char* what);

    // ---- statements ----------------------------------------------------------
    void header();
    void statement();
    void include();
    void declaration(bool quantum);
    void declareName(const Token& token, const std::string& what);
    void gateDefinition();
    std::vector<std::string> nameList(const char* what, std::vector<std::string>& taken);
    void bodyStatement(GateDefinition& gate, const std::string& gateName);
    std::vector<int> formalQubits(const GateDefinition& gate);
    void opaque();
    void barrier();
    void measure();
    void reset();
    void conditional();
    void operation();
    void gateCall();

    // ---- calls, arguments, expansion ----------------------------------------
    const GateDefinition* calledGate(const Token& gateName, BodyStatement::Kind& kind);
    std::vector<Expression> parameterList(std::vector<Token>* starts = nullptr);
    void requireShape(const Token& gateName, Shape wanted, std::size_t parameters,
                      std::size_t qubits) const;
    std::vector<double> topLevelValues(const Token& gateName,
                                       const std::vector<Expression>& expressions,
                                       const std::vector<Token>& starts) const;
    void emitCall(BodyStatement::Kind kind, const GateDefinition* gate,
                  const std::vector<double>& parameters, const std::vector<int>& qubits,
                  const Token& site);
    Argument argument(bool quantum);
    std::vector<Argument> argumentList(bool quantum);
    int repetitions(const std::vector<Argument>& arguments) const;
    void requireRoom(const Token& at, std::size_t more) const;
    void expand(const GateDefinition& gate, const std::vector<double>& parameters,
                const std::vector<int>& qubits, const Token& site);
    void emitU(int qubit, const std::vector<double>& angles, const Token& site);
    void emit(FlatOperation::Kind kind, int qubit, int other);
    void emit(FlatOperation operation);

    // ---- expressions ------------------------------------------------------------
    Expression expression();
    void sum(Expression& out, int depth);
    void product(Expression& out, int depth);
    void signedFactor(Expression& out, int depth);
    void power(Expression& out, int depth);
    void primary(Expression& out, int depth);
    double number(const Token& token) const;

    // ---- the program ---------------------------------------------------------------
    QasmProgram finish() const;
    std::vector<bool> finalMeasurements() const;

    Lexer lexer_;
    Token current_;
    // Set once the include statement is complete; it refuses a second include and turns off the
    // hint about qelib1.inc for unknown gates.
    bool included_ = false;
    /// Every name declared so far and what it names ("a qreg declared at line 3").
    std::map<std::string, std::string, std::less<>> names_;
    std::map<std::string, DeclaredRegister, std::less<>> registers_;
    // A gate is entered only after its closing brace, so every call found here leads to a
    // complete, earlier definition.
    std::map<std::string, GateDefinition, std::less<>> gates_;
    std::vector<QasmRegister> quantumRegisters_;
    std::vector<QasmRegister> classicalRegisters_;
    // The qubits declared so far, and therefore the first qubit of the next qreg.
    int qubits_ = 0;
    int classicalBits_ = 0;
    /// The parameter names in scope: those of the gate being defined, or none.
    const std::vector<std::string>* parameterNames_ = nullptr;
    // In force for the one statement after if (...); at all other times it is a default Condition.
    Condition condition_;
    std::vector<FlatOperation> operations_;
};

// ---- tokens --------------------------------------------------------------------

Token Parser::name(const char* what) {
    // The checks run from general to specific: not a word, a keyword, then a bad first letter. The
    // lexer also accepts words such as Foo or _x, and the last check refuses them. A word token is
    // never empty, so reading its first character is valid.
    if (current_.kind != TokenKind::word) expected(what);
    if (isKeyword(current_.text))
        expected(std::string(what) + " (" + describeToken(current_) + " is a keyword)");
    const char first = current_.text[0];
    if (first < 'a' || first > 'z') {
        fail(current_,
             describeToken(current_) + " is not a name: names start with a lower-case letter");
    }
    return take();
}

std::uint64_t Parser::integer(const char* what) {
    if (current_.kind != TokenKind::integer) expected(what);
    std::uint64_t value = 0;
    const char* begin = current_.text.data();
    const auto result = std::from_chars(begin, begin + current_.text.size(), value);
    // The token holds digits only, so overflow is the one way to fail: 18446744073709551615 is
    // read, and one more is refused.
    if (result.ec != std::errc()) fail(current_, describeToken(current_) + " is too large");
    advance();
    return value;
}

/// A register size or index, read as an int (sizes beyond the limits are
/// refused by their callers).
int Parser::size(const char* what) {
    // Kept because integer() moves past the token, and the error below must point at the number.
    const Token at = current_;
    const std::uint64_t value = integer(what);
    // The bound fits a 32-bit int, so the cast below cannot change the value.
    if (value > 1000000000) fail(at, describeToken(at) + " is too large");
    return static_cast<int>(value);
}

// ---- statements ----------------------------------------------------------------

void Parser::header() {
    if (!current_.is("OPENQASM")) expected("'OPENQASM 2.0;' at the start of the program");
    advance();
    if (current_.kind != TokenKind::real && current_.kind != TokenKind::integer)
        expected("the version 2.0");
    // The version is compared as text, not as a number, so 2 and 2.00 are refused as well.
    if (current_.text != "2.0") {
        fail(current_, "OPENQASM " + std::string(current_.text) +
                           " is not read here: this reader reads OpenQASM 2.0");
    }
    advance();
    expect(";");
}

// Chooses by the first word without consuming it; each method called here skips its own keyword.
// Whatever is not listed goes to operation(), which knows measure, reset and gate calls and
// reports anything else.
void Parser::statement() {
    if (current_.kind != TokenKind::word) expected("a statement");
    const std::string_view word = current_.text;
    if (word == "include") return include();
    if (word == "qreg" || word == "creg") return declaration(word == "qreg");
    if (word == "gate") return gateDefinition();
    if (word == "opaque") return opaque();
    if (word == "barrier") return barrier();
    if (word == "if") return conditional();
    // parse() has already read the header, so the word can only be a second one here.
    if (word == "OPENQASM") fail(current_, "'OPENQASM' may only start the program");
    operation();
}

void Parser::include() {
    advance();
    if (current_.kind != TokenKind::string) expected("a file name in double quotes");
    const Token file = take();
    // The name must match exactly; it selects the built-in text and no file is opened.
    if (file.text != libraryName) {
        fail(file, "cannot include \"" + printable(file.text) +
                       "\": only \"qelib1.inc\" is built in, and no other file is read");
    }
    if (included_) fail(file, "\"qelib1.inc\" is already included");
    // Must be read before the lexers are swapped, since the semicolon belongs to the including
    // text.
    expect(";");
    included_ = true;
    // The library's own statements, read with a lexer of their own.
    Lexer outer = lexer_;
    // The token after the semicolon is already read, and the saved lexer stands behind it. Both
    // must be kept, or the first token after the include would be lost.
    const Token after = current_;
    lexer_ = Lexer(qelib1Source(), std::string(libraryName));
    try {
        // Replaces the lookahead of the program's text with the first token of the library.
        advance();
        while (current_.kind != TokenKind::end)
            statement();
    } catch (const QasmError& error) {
        // Only a name the program took before the include can clash.
        lexer_ = outer;
        // The lexer is restored before this call because fail() takes the source name from it; the
        // position is that of the file name in the program.
        fail(file, "\"qelib1.inc\" cannot be included here: " + error.message());
    }
    lexer_ = outer;
    current_ = after;
}

// Registers and gates share one set of names, so after qreg x[1]; a gate x is refused. The stored
// text lets the later error say where the name was first taken.
void Parser::declareName(const Token& token, const std::string& what) {
    const auto earlier = names_.find(token.text);
    if (earlier != names_.end())
        fail(token, describeToken(token) + " is already declared: " + earlier->second);
    // The active lexer shows whose declaration this is. A line number inside the library would
    // mean nothing to the program's reader, so its names are marked as the library's instead.
    const bool library = lexer_.source() == libraryName;
    names_.emplace(
        std::string(token.text),
        what + (library ? " of qelib1.inc" : " declared at line " + std::to_string(token.line)));
}

void Parser::declaration(bool quantum) {
    advance();
    const Token registerName = name("a register name");
    expect("[");
    const Token sizeToken = current_;
    const int count = size("the register's size");
    expect("]");
    expect(";");
    if (count < 1)
        fail(sizeToken, "a register holds at least one " + std::string(quantum ? "qubit" : "bit"));
    // A reference, so that the addition at the end updates the member for the right kind of
    // register.
    int& total = quantum ? qubits_ : classicalBits_;
    const int limit = quantum ? maxQubits : maxQasmClassicalBits;
    // Written as a subtraction because this check keeps total at or below limit, so the difference
    // cannot be negative and no int sum can overflow. The message below adds in long long for the
    // same reason.
    if (count > limit - total) {
        fail(sizeToken, "this register makes " +
                            std::to_string(static_cast<long long>(total) + count) +
                            (quantum ? " qubits" : " classical bits") + " in all; at most " +
                            std::to_string(limit) + " are simulated");
    }
    // Throws on a name already in use, so it comes before the register is stored and counted.
    declareName(registerName, quantum ? "a qreg" : "a creg");
    registers_.emplace(std::string(registerName.text), DeclaredRegister{quantum, total, count});
    (quantum ? quantumRegisters_ : classicalRegisters_)
        .push_back(QasmRegister{std::string(registerName.text), total, count});
    // Comes last, since the register just stored starts at the old total.
    total += count;
}

std::vector<std::string> Parser::nameList(const char* what, std::vector<std::string>& taken) {
    std::vector<std::string> names;
    do {
        const Token token = name(what);
        // The caller passes the same taken list for parameters and for qubits, so a name must be
        // unique across both: gate g(a) a { } is refused.
        for (const std::string& other : taken) {
            if (token.text == other)
                fail(token, describeToken(token) + " is named twice in this gate");
        }
        taken.emplace_back(token.text);
        names.emplace_back(token.text);
    } while (accept(","));
    return names;
}

void Parser::gateDefinition() {
    advance();
    const Token gateName = name("the gate's name");
    // Reserves the name before the body is read, so a clash is reported at the name itself. The
    // definition enters gates_ only at the end.
    declareName(gateName, "a gate");
    GateDefinition gate;
    std::vector<std::string> taken;
    if (accept("(")) {
        // Empty parentheses are allowed and mean the same as none: the gate has no parameters.
        if (!current_.is(")")) gate.parameterNames = nameList("a parameter name", taken);
        expect(")");
    }
    gate.qubitNames = nameList("a qubit name", taken);
    expect("{");
    // Lets primary() resolve parameter names while the body is read. It points at the local gate,
    // so it must be cleared before that gate is moved into gates_.
    parameterNames_ = &gate.parameterNames;
    const std::string gateText(gateName.text);
    while (!current_.is("}")) {
        // Without this check bodyStatement() would report the end of the text as a bad statement,
        // without saying which gate lacks its brace.
        if (current_.kind == TokenKind::end)
            expected("'}' closing gate " + describeToken(gateName));
        bodyStatement(gate, gateText);
    }
    parameterNames_ = nullptr;
    // Skips the closing brace; no semicolon follows a gate's body.
    advance();
    gates_.emplace(gateText, std::move(gate));
}

void Parser::bodyStatement(GateDefinition& gate, const std::string& gateName) {
    if (current_.is("barrier")) {
        advance();
        // Called for its checks alone: the qubits must belong to the gate and differ. The list is
        // dropped, so a barrier adds nothing to the gate's size.
        formalQubits(gate);
        expect(";");
        return;
    }
    if (!isGateWord(current_))
        expected("U, CX, a gate call, barrier or '}' in the body of gate '" + gateName + "'");
    const Token called = take();
    // The gate is not in gates_ yet, so calledGate() would call it unknown. As calls can only
    // reach finished gates, no cycle can arise and expansion always ends.
    if (called.text == gateName) fail(called, "gate '" + gateName + "' cannot call itself");
    BodyStatement statement;
    statement.gate = calledGate(called, statement.kind);
    statement.parameters = parameterList();
    statement.qubits = formalQubits(gate);
    // Checked once, at the definition. emitCall() and emitU() later index qubits and angles
    // without a check of their own and depend on this.
    requireShape(called, shapeOf(statement.kind, statement.gate), statement.parameters.size(),
                 statement.qubits.size());
    expect(";");
    if (statement.kind == BodyStatement::Kind::call) {
        // A gate with three U statements has size 3; one that calls it twice and adds a CX has 3 +
        // 3 + 1 = 7. Their depths are 1 and 2.
        gate.expandedSize = cappedSum(gate.expandedSize, statement.gate->expandedSize);
        gate.depth = std::max(gate.depth, statement.gate->depth + 1);
        // expand() and emitCall() call each other once per level, so this limit bounds their
        // recursion.
        if (gate.depth > maxGateDepth) {
            fail(called, "gate '" + gateName + "' nests more than " + std::to_string(maxGateDepth) +
                             " gate definitions deep");
        }
    } else {
        gate.expandedSize = cappedSum(gate.expandedSize, 1);
    }
    gate.body.push_back(std::move(statement));
}

/// The gate's qubit names listed here, as indices into its qubit list, all
/// different.
std::vector<int> Parser::formalQubits(const GateDefinition& gate) {
    std::vector<int> qubits;
    do {
        if (current_.kind != TokenKind::word) expected("a qubit of the gate");
        const Token token = take();
        int index = -1;
        // Names become positions here, so expansion only has to look up an index and never
        // compares names.
        for (std::size_t k = 0; k < gate.qubitNames.size(); ++k)
            if (token.text == gate.qubitNames[k]) index = static_cast<int>(k);
        if (index < 0) fail(token, describeToken(token) + " is not a qubit of this gate");
        // Gives a clearer message than the missing comma or semicolon that would otherwise be
        // reported.
        if (current_.is("["))
            fail(current_, "the qubits of a gate are not indexed inside its body");
        // Since the qubits of each body statement differ, a call on distinct qubits expands into
        // statements on distinct qubits. That is why gateCall() checks only the outer call.
        for (int q : qubits) {
            if (q == index) {
                fail(token, describeToken(token) +
                                " is given twice; the qubits of one statement must differ");
            }
        }
        qubits.push_back(index);
    } while (accept(","));
    return qubits;
}

void Parser::opaque() {
    // The keyword is not consumed, so the error points at it.
    fail(current_, "opaque gates are refused: they have no definition to simulate");
}

void Parser::barrier() {
    advance();
    // The arguments must be declared qubits, but nothing is emitted: a barrier has no trace in
    // operations_.
    argumentList(true);
    expect(";");
}

void Parser::measure() {
    advance();
    const Argument qubit = argument(true);
    expect("->");
    const Argument bit = argument(false);
    expect(";");
    // Comparing sizes is not enough: with a one-bit creg c, q[0] -> c has sizes 1 and 1 yet mixes
    // an element with a register, and is refused by the first test.
    if ((qubit.index < 0) != (bit.index < 0) || qubit.size() != bit.size()) {
        fail(bit.name, "measure takes a qubit and a bit, or a qreg and a creg of the same size");
    }
    // Asks for the whole register at once, before the first operation is emitted.
    requireRoom(qubit.name, static_cast<std::size_t>(qubit.size()));
    for (int k = 0; k < qubit.size(); ++k)
        emit(FlatOperation::Kind::measure, qubit.at(k), bit.at(k));
}

void Parser::reset() {
    advance();
    const Argument qubit = argument(true);
    expect(";");
    requireRoom(qubit.name, static_cast<std::size_t>(qubit.size()));
    for (int k = 0; k < qubit.size(); ++k)
        emit(FlatOperation::Kind::reset, qubit.at(k), 0);
}

void Parser::conditional() {
    advance();
    expect("(");
    const Token registerName = name("a creg");
    const auto found = registers_.find(registerName.text);
    if (found == registers_.end())
        fail(registerName, "unknown creg " + describeToken(registerName));
    if (found->second.quantum)
        fail(registerName, describeToken(registerName) + " is a qreg; if compares a creg");
    expect("==");
    const std::uint64_t value = integer("a non-negative integer");
    expect(")");
    // Looks ahead so that a second if, a barrier or a declaration is refused with a message about
    // what may follow.
    if (!current_.is("measure") && !current_.is("reset") && !isGateWord(current_))
        expected("a gate call, measure or reset after if (...)");
    // Every operation the next statement emits gets this condition. A broadcast call or a gate of
    // several statements thus yields several operations with the same one.
    condition_ = Condition{found->second.first, found->second.size, value};
    operation();
    // Without this, the statements that follow would be conditional too.
    condition_ = Condition{};
}

void Parser::operation() {
    if (current_.is("measure")) return measure();
    if (current_.is("reset")) return reset();
    gateCall();
}

// ---- calls, arguments, expansion -------------------------------------------------

const GateDefinition* Parser::calledGate(const Token& gateName, BodyStatement::Kind& kind) {
    // The kind goes out through the reference, the definition through the result; U and CX have no
    // definition and return null.
    if (gateName.is("U")) {
        kind = BodyStatement::Kind::u;
        return nullptr;
    }
    if (gateName.is("CX")) {
        kind = BodyStatement::Kind::cx;
        return nullptr;
    }
    const auto found = gates_.find(gateName.text);
    if (found == gates_.end()) {
        // The hint appears only while the library is not included; afterwards a library gate would
        // have been found.
        fail(gateName, "unknown gate " + describeToken(gateName) +
                           (!included_ && isLibraryGate(gateName.text)
                                ? " (qelib1.inc defines it: include \"qelib1.inc\"; first)"
                                : ""));
    }
    kind = BodyStatement::Kind::call;
    return &found->second;
}

std::vector<Expression> Parser::parameterList(std::vector<Token>* starts) {
    std::vector<Expression> parameters;
    // A missing list and an empty pair of parentheses both give no parameters.
    if (!accept("(")) return parameters;
    if (accept(")")) return parameters;
    do {
        // Notes the first token of each expression, so that an error found after parsing can point
        // at it. Gate bodies pass no vector, as their values are known only on expansion.
        if (starts != nullptr) starts->push_back(current_);
        parameters.push_back(expression());
    } while (accept(","));
    expect(")");
    return parameters;
}

void Parser::requireShape(const Token& gateName, Shape wanted, std::size_t parameters,
                          std::size_t qubits) const {
    const std::string gate = describeToken(gateName);
    if (parameters != wanted.parameters) {
        fail(gateName, "gate " + gate + " takes " +
                           plural(wanted.parameters, "parameter", "parameters") + ", given " +
                           std::to_string(parameters));
    }
    if (qubits != wanted.qubits) {
        fail(gateName, "gate " + gate + " acts on " + plural(wanted.qubits, "qubit", "qubits") +
                           ", given " + std::to_string(qubits));
    }
}

Argument Parser::argument(bool quantum) {
    Argument result;
    result.name = name(quantum ? "a qreg or one of its qubits" : "a creg or one of its bits");
    const auto found = registers_.find(result.name.text);
    const char* kind = quantum ? "qreg" : "creg";
    if (found == registers_.end())
        fail(result.name, "unknown " + std::string(kind) + " " + describeToken(result.name));
    // Registers of both kinds share one map, so a name that exists may still be of the wrong kind.
    if (found->second.quantum != quantum) {
        fail(result.name, describeToken(result.name) + " is a " + (quantum ? "creg" : "qreg") +
                              ", not a " + kind);
    }
    result.declared = &found->second;
    if (accept("[")) {
        const Token indexToken = current_;
        result.index = size("an index");
        expect("]");
        // size() never returns a negative number, so only the upper end needs a check. With qreg
        // q[3], q[2] is the last and q[3] is refused.
        if (result.index >= result.declared->size) {
            fail(indexToken, result.text(0) + " is outside " + kind + " " +
                                 describeToken(result.name) + " (indices 0 .. " +
                                 std::to_string(result.declared->size - 1) + ")");
        }
    }
    return result;
}

std::vector<Argument> Parser::argumentList(bool quantum) {
    std::vector<Argument> arguments;
    do {
        arguments.push_back(argument(quantum));
    } while (accept(","));
    return arguments;
}

/// How often a statement runs: once, or once per qubit of its whole-register
/// arguments, which must then all have the same size.
int Parser::repetitions(const std::vector<Argument>& arguments) const {
    const Argument* whole = nullptr;
    for (const Argument& argument : arguments) {
        // Single qubits do not affect the count: they stay the same in every repetition. With qreg
        // r[3], cx q[0], r; runs three times, with q[0] as control each time.
        if (argument.index >= 0) continue;
        if (whole != nullptr && whole->size() != argument.size()) {
            fail(argument.name, "qreg " + describeToken(argument.name) + " has " +
                                    std::to_string(argument.size()) + " qubits, qreg " +
                                    describeToken(whole->name) + " " +
                                    std::to_string(whole->size()) +
                                    ": the registers of one statement must have the same size");
        }
        whole = &argument;
    }
    return whole != nullptr ? whole->size() : 1;
}

// Callers ask before they emit, so operations_ never grows past the limit. Landing exactly on the
// limit is allowed.
void Parser::requireRoom(const Token& at, std::size_t more) const {
    if (cappedSum(operations_.size(), more) > maxQasmOperations) {
        fail(at, "the program expands to more than " + std::to_string(maxQasmOperations) +
                     " operations");
    }
}

void Parser::gateCall() {
    if (!isGateWord(current_)) expected("a statement");
    const Token gateName = current_;
    // U and CX are keywords, which name() would refuse. Other words go through name() for its
    // check of the first letter.
    if (gateName.is("U") || gateName.is("CX")) {
        advance();
    } else {
        name("a statement");
    }
    BodyStatement::Kind kind = BodyStatement::Kind::u;
    const GateDefinition* gate = calledGate(gateName, kind);
    std::vector<Token> starts;
    const std::vector<Expression> expressions = parameterList(&starts);
    const std::vector<Argument> arguments = argumentList(true);
    requireShape(gateName, shapeOf(kind, gate), expressions.size(), arguments.size());
    expect(";");
    // Evaluated once, as the values are the same for all repetitions.
    const std::vector<double> parameters = topLevelValues(gateName, expressions, starts);
    const int count = repetitions(arguments);
    const std::size_t size = kind == BodyStatement::Kind::call ? gate->expandedSize : 1;
    // The size is known from the definition, so a huge expansion is refused before it starts. A
    // gate of size 7 on a register of three qubits asks for room for 21.
    requireRoom(gateName, cappedProduct(size, static_cast<std::size_t>(count)));
    for (int k = 0; k < count; ++k) {
        std::vector<int> qubits;
        for (const Argument& argument : arguments) {
            const int q = argument.at(k);
            // Checked in every repetition, because a clash may come late. With qreg q[3], cx q[1],
            // q; gives the pair 1, 0 at first and then 1, 1, which fails.
            for (int earlier : qubits) {
                if (earlier == q) {
                    fail(argument.name, "qubit " + argument.text(k) +
                                            " is given twice; the qubits of one gate call must "
                                            "differ");
                }
            }
            qubits.push_back(q);
        }
        emitCall(kind, gate, parameters, qubits, gateName);
    }
}

std::vector<double> Parser::topLevelValues(const Token& gateName,
                                           const std::vector<Expression>& expressions,
                                           const std::vector<Token>& starts) const {
    std::vector<double> values;
    for (std::size_t k = 0; k < expressions.size(); ++k) {
        // No parameter values are needed: outside a gate's body primary() refuses every name that
        // could be a parameter.
        const double value = expressions[k].evaluate({});
        if (!std::isfinite(value)) {
            fail(starts[k], "this parameter of " + describeToken(gateName) + " evaluates to " +
                                std::to_string(value) + "; parameters must be finite");
        }
        values.push_back(value);
    }
    return values;
}

void Parser::emitCall(BodyStatement::Kind kind, const GateDefinition* gate,
                      const std::vector<double>& parameters, const std::vector<int>& qubits,
                      const Token& site) {
    // The end of each expansion path: U and CX are emitted, while a call goes back into expand().
    // The lists already have the right lengths, as requireShape() ran when the statement was read.
    switch (kind) {
        case BodyStatement::Kind::u:
            return emitU(qubits[0], parameters, site);
        case BodyStatement::Kind::cx:
            return emit(FlatOperation::Kind::cx, qubits[0], qubits[1]);
        case BodyStatement::Kind::call:
            return expand(*gate, parameters, qubits, site);
    }
}

void Parser::expand(const GateDefinition& gate, const std::vector<double>& parameters,
                    const std::vector<int>& qubits, const Token& site) {
    for (const BodyStatement& statement : gate.body) {
        std::vector<double> values;
        values.reserve(statement.parameters.size());
        // The arguments of an inner call are computed from the values of the outer one, so each
        // level sees plain numbers.
        for (const Expression& e : statement.parameters)
            values.push_back(e.evaluate(parameters));
        std::vector<int> mapped;
        mapped.reserve(statement.qubits.size());
        // Translates the gate's own qubit positions into circuit qubits. For a call on qubits 4
        // and 1, a statement on positions 1 and 0 acts on 1 and 4.
        for (int k : statement.qubits)
            mapped.push_back(qubits[static_cast<std::size_t>(k)]);
        // site is passed on unchanged, so an error deep in the expansion points at the call in the
        // program.
        emitCall(statement.kind, statement.gate, values, mapped, site);
    }
}

void Parser::emitU(int qubit, const std::vector<double>& angles, const Token& site) {
    // Finite arguments to a gate do not guarantee finite angles: a body may hold U(1/a,0,0) and be
    // called with a = 0. Only the expansion can find this.
    for (double angle : angles) {
        if (!std::isfinite(angle)) {
            fail(site, "the expansion of " + describeToken(site) + " gives U the angle " +
                           std::to_string(angle) + "; angles must be finite");
        }
    }
    FlatOperation operation;
    operation.kind = FlatOperation::Kind::u;
    operation.qubit = qubit;
    operation.matrix = qasmUMatrix(angles[0], angles[1], angles[2]);
    emit(operation);
}

void Parser::emit(FlatOperation::Kind kind, int qubit, int other) {
    FlatOperation operation;
    operation.kind = kind;
    operation.qubit = qubit;
    operation.other = other;
    emit(operation);
}

void Parser::emit(FlatOperation operation) {
    // The single place where the condition is attached; both ways of emitting pass through here.
    operation.condition = condition_;
    operations_.push_back(operation);
}

// ---- expressions --------------------------------------------------------------------
//
// sum     := product (('+' | '-') product)*
// product := factor (('*' | '/') factor)*
// factor  := '-' factor | power
// power   := primary ('^' factor)?          (right-associative: 2^3^2 = 2^9)
// primary := number | pi | parameter | '(' sum ')' | function '(' sum ')'

Expression Parser::expression() {
    // The expression is built in postfix order, operands before their operator: 2+3*4 becomes 2 3
    // 4 * +.
    Expression out;
    sum(out, 0);
    return out;
}

void Parser::sum(Expression& out, int depth) {
    // Each method passes on its depth plus one, so a pair of parentheses costs five levels and a
    // minus sign one. Every recursive path passes through sum() or signedFactor(), so only these
    // two check the limit.
    if (depth > maxExpressionDepth) fail(current_, "the expression nests too deeply");
    product(out, depth + 1);
    // The loop makes the operators left-associative without deeper recursion: 8-3-2 becomes 8 3 -
    // 2 - and gives 3.
    while (current_.is("+") || current_.is("-")) {
        const ExpressionOp op = current_.is("+") ? ExpressionOp::add : ExpressionOp::subtract;
        advance();
        product(out, depth + 1);
        out.push(op);
    }
}

void Parser::product(Expression& out, int depth) {
    signedFactor(out, depth + 1);
    while (current_.is("*") || current_.is("/")) {
        const ExpressionOp op = current_.is("*") ? ExpressionOp::multiply : ExpressionOp::divide;
        advance();
        signedFactor(out, depth + 1);
        out.push(op);
    }
}

void Parser::signedFactor(Expression& out, int depth) {
    if (depth > maxExpressionDepth) fail(current_, "the expression nests too deeply");
    if (accept("-")) {
        // The sign applies to everything power() reads, so -2^2 is -(2^2) = -4. Recursing into
        // this method also accepts repeated signs.
        signedFactor(out, depth + 1);
        out.push(ExpressionOp::negate);
        return;
    }
    power(out, depth + 1);
}

void Parser::power(Expression& out, int depth) {
    primary(out, depth + 1);
    if (accept("^")) {
        // The exponent may carry a sign, as in 2^-1, and takes any further ^ with it. That makes
        // the operator right-associative and is why an if suffices here.
        signedFactor(out, depth + 1);
        out.push(ExpressionOp::power);
    }
}

void Parser::primary(Expression& out, int depth) {
    static const std::map<std::string_view, ExpressionOp> functions = {
        {"sin", ExpressionOp::sin}, {"cos", ExpressionOp::cos}, {"tan", ExpressionOp::tan},
        {"exp", ExpressionOp::exp}, {"ln", ExpressionOp::ln},   {"sqrt", ExpressionOp::sqrt}};
    if (current_.kind == TokenKind::integer || current_.kind == TokenKind::real) {
        out.pushNumber(number(current_));
        advance();
        return;
    }
    if (accept("(")) {
        sum(out, depth + 1);
        expect(")");
        return;
    }
    if (current_.kind != TokenKind::word) expected("a number, pi, a parameter, a function or '('");
    if (accept("pi")) {
        out.pushNumber(pi);
        return;
    }
    // Function names are keywords, so a parameter can never hide one.
    const auto function = functions.find(current_.text);
    if (function != functions.end()) {
        advance();
        expect("(");
        sum(out, depth + 1);
        expect(")");
        out.push(function->second);
        return;
    }
    // Taken before the next token is tested, so that the errors below can name the word rather
    // than what follows it.
    const Token token = take();
    if (current_.is("(")) {
        fail(token, describeToken(token) +
                        " is not a function of OpenQASM 2.0 (sin, cos, tan, exp, ln, sqrt)");
    }
    if (parameterNames_ == nullptr) {
        fail(token, describeToken(token) +
                        " is not defined here: outside a gate's body an expression holds "
                        "numbers, pi and functions only");
    }
    for (std::size_t k = 0; k < parameterNames_->size(); ++k) {
        if (token.text == (*parameterNames_)[k]) {
            // Stores the position, not the name; expand() supplies the values in the same order.
            out.pushParameter(static_cast<int>(k));
            return;
        }
    }
    fail(token, describeToken(token) + " is not a parameter of this gate");
}

double Parser::number(const Token& token) const {
    double value = 0.0;
    const char* begin = token.text.data();
    const auto result = std::from_chars(begin, begin + token.text.size(), value);
    // Integers are read as doubles here too, so they do not have the limit of integer(). A literal
    // such as 1e999 is refused instead of becoming infinite.
    if (result.ec != std::errc() || !std::isfinite(value))
        fail(token, describeToken(token) + " is beyond the range of a double");
    return value;
}

// ---- the program ------------------------------------------------------------------------

QasmProgram Parser::parse() {
    header();
    while (current_.kind != TokenKind::end)
        statement();
    return finish();
}

/// Which measurements are final: unconditional, with no condition after them,
/// no later operation but measurements on their qubit, and no later
/// measurement left in the circuit writing their bit. Found from the end.
std::vector<bool> Parser::finalMeasurements() const {
    std::vector<bool> final(operations_.size(), false);
    // One bit per qubit, so qubit numbers must stay below 64. A set bit means that an operation
    // kept in the circuit uses the qubit later on.
    std::uint64_t touched = 0;
    std::set<int> bitsWrittenLater;
    bool conditionLater = false;
    for (std::size_t i = operations_.size(); i-- > 0;) {
        const FlatOperation& operation = operations_[i];
        const std::uint64_t qubit = std::uint64_t{1} << operation.qubit;
        const bool measurement = operation.kind == FlatOperation::Kind::measure;
        if (measurement && operation.condition.always() && !conditionLater &&
            (touched & qubit) == 0 && bitsWrittenLater.count(operation.other) == 0) {
            final[i] = true;
            // A final measurement leaves no mark in the sets, so several can stand together:
            // measuring q[0] into c[0] and then into c[1] makes both final.
            continue;
        }
        touched |= qubit;
        // A CX uses two qubits, and a measurement of its target beforehand must stay in the
        // circuit as well.
        if (operation.kind == FlatOperation::Kind::cx)
            touched |= std::uint64_t{1} << operation.other;
        // An earlier measurement into the same bit must then stay in the circuit too; taken out as
        // final, it would come after this one and replace its result.
        if (measurement) bitsWrittenLater.insert(operation.other);
        // A condition reads classical bits, so every measurement before it stays in the circuit,
        // whichever register is compared.
        if (!operation.condition.always()) conditionLater = true;
    }
    return final;
}

void record(Circuit& circuit, const FlatOperation& operation) {
    switch (operation.kind) {
        case FlatOperation::Kind::u:
            return circuit.applyMatrix(operation.qubit, operation.matrix);
        case FlatOperation::Kind::cx:
            // Circuit::controlledNot() takes the target first and the control second, the reverse
            // of the order in CX.
            return circuit.controlledNot(operation.other, operation.qubit);
        case FlatOperation::Kind::measure:
            return circuit.measureQubit(operation.qubit, operation.other);
        case FlatOperation::Kind::reset:
            return circuit.reset(operation.qubit);
    }
}

bool sameCondition(const Condition& a, const Condition& b) {
    return a.firstBit == b.firstBit && a.bitCount == b.bitCount && a.value == b.value;
}

QasmProgram Parser::finish() const {
    QasmProgram program;
    program.circuit = Circuit(qubits_, classicalBits_);
    program.quantumRegisters = quantumRegisters_;
    program.classicalRegisters = classicalRegisters_;
    const std::vector<bool> final = finalMeasurements();
    for (std::size_t i = 0; i < operations_.size();) {
        const FlatOperation& operation = operations_[i];
        if (final[i]) {
            // Final measurements are listed here, in program order, and not recorded in the
            // circuit.
            program.finalMeasurements.push_back(QasmMeasurement{operation.qubit, operation.other});
            ++i;
        } else if (operation.condition.always()) {
            record(program.circuit, operation);
            ++i;
        } else {
            // A run of operations under one condition, recorded as one body.
            Circuit body(qubits_, classicalBits_);
            std::size_t end = i;
            while (end < operations_.size() && !final[end] &&
                   sameCondition(operations_[end].condition, operation.condition))
                record(body, operations_[end++]);
            program.circuit.appendIf(operation.condition, body);
            i = end;
        }
    }
    return program;
}

}  // namespace

// The parser lives for this call only, so text need not be kept for its sake afterwards. A
// QasmError from the header, a statement or the expansion passes straight to the caller.
QasmProgram parseQasmProgram(std::string_view text, const std::string& source) {
    return Parser(text, source).parse();
}

}  // namespace qreg::detail
