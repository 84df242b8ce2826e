#pragma once
// Column expressions: a small tree of column references, constants and
// element-wise operations, evaluated over all rows of a frame.
//
// Missing values: an NA operand gives an NA result, except where noted
// below. Division (/, //, %) by zero gives NA, so 0/0 is NA as well.
// == and != treat NA as a value of its own (NA == NA is true, NA == 1 is
// false), so `col == "x"` never yields NA; <, <=, >, >= with an NA operand
// give NA. & and | on booleans follow three-valued logic (NA | true is true,
// NA & false is false); on integers they are bitwise and propagate NA.
//
// Result types: arithmetic on bool and int columns gives int32, or int64
// when an operand is int64; any float64 operand gives float64, float32 with
// bool/int/float32 gives float32; `/` and `**` on bool/int give float64;
// // and % on ints give ints; comparisons, isna and boolean &, |, ~ give
// bool8; exp and log give float64 (float32 for float32); abs keeps the type.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

enum class ExprOp : uint8_t {
    column, literal,
    add, sub, mul, div, floordiv, mod, pow,
    eq, ne, lt, le, gt, ge,
    and_, or_, not_, neg,
    isna, exp, log, abs, cast, fillna,
};

class Expr {
public:
    struct Node {
        ExprOp op;
        std::string name;       // column by name
        int64_t position = 0;   // column by position, when name is empty
        Scalar value;           // literal
        SType stype = SType::bool8;  // cast target
        std::vector<Expr> args;
    };

    // A constant.
    Expr(Scalar value);
    template <class T>
        requires std::constructible_from<Scalar, T>
    Expr(T v) : Expr(Scalar(v)) {}

    static Expr make(ExprOp op, std::vector<Expr> args);
    const Node& node() const { return *node_; }

private:
    explicit Expr(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
    friend Expr col(std::string name);
    friend Expr col(int64_t position);
    friend Expr cast(const Expr& e, SType to);
    std::shared_ptr<const Node> node_;
};

// Column references (negative positions count from the end).
Expr col(std::string name);
Expr col(int64_t position);
inline Expr col(const char* name) { return col(std::string(name)); }

Expr operator+(const Expr& a, const Expr& b);
Expr operator-(const Expr& a, const Expr& b);
Expr operator*(const Expr& a, const Expr& b);
Expr operator/(const Expr& a, const Expr& b);
Expr operator%(const Expr& a, const Expr& b);
Expr floordiv(const Expr& a, const Expr& b);
Expr pow(const Expr& a, const Expr& b);
Expr operator==(const Expr& a, const Expr& b);
Expr operator!=(const Expr& a, const Expr& b);
Expr operator<(const Expr& a, const Expr& b);
Expr operator<=(const Expr& a, const Expr& b);
Expr operator>(const Expr& a, const Expr& b);
Expr operator>=(const Expr& a, const Expr& b);
Expr operator&(const Expr& a, const Expr& b);
Expr operator|(const Expr& a, const Expr& b);
Expr operator~(const Expr& a);
Expr operator-(const Expr& a);
Expr isna(const Expr& a);
// `a` where it is not NA, else `b` (coalesce); numbers only, in the type
// arithmetic on the two would give.
Expr fillna(const Expr& a, const Expr& b);
Expr exp(const Expr& a);
Expr log(const Expr& a);
Expr abs(const Expr& a);
// NA stays NA; other values follow Column::cast with `CastMode::coerce`
// semantics for text and strict range checks for numbers.
Expr cast(const Expr& e, SType to);

// The expression over all rows of the frame; a constant alone gives a
// column of nrows copies.
Column evaluate(const Frame& frame, const Expr& e);
// New frame with one column per (name, expression), in the given order.
Frame select(const Frame& frame, const std::vector<std::pair<std::string, Expr>>& columns);
// Rows where the boolean expression is true (NA counts as false).
Frame filter(const Frame& frame, const Expr& condition);
// frame[name] = expression, in place.
void update(Frame& frame, std::string_view name, const Expr& e);

}  // namespace framekit
