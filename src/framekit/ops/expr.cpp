/*
 * Builds expression trees and computes them over whole columns of a frame. The operators and
 * functions of the first half only link nodes together, so nothing is looked up or type-checked
 * until evaluate() walks the tree. That walk is depth first: leaves become columns or one-row
 * scalars, each inner node brings its operands to a common storage type and writes a new buffer in
 * a parallel loop. A result made only of literals stays one row until broadcast() stretches it at
 * the very end. select, filter and update are thin layers over evaluate().
 */
#include "framekit/ops/expr.h"

#include <cmath>
#include <cstring>
#include <string>

#include "framekit/base/dispatch.h"
#include "framekit/base/thread_pool.h"

namespace framekit {

// --- building -----------------------------------------------------------

Expr::Expr(Scalar value) {
    auto n = std::make_shared<Node>();
    n->op = ExprOp::literal;
    n->value = std::move(value);
    node_ = std::move(n);
}

// The node is filled while still mutable and then held through a pointer to const. An Expr used as
// an operand in several trees therefore shares its node instead of duplicating the subtree.
Expr Expr::make(ExprOp op, std::vector<Expr> args) {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->args = std::move(args);
    return Expr(std::shared_ptr<const Node>(std::move(n)));
}

// The name is only stored here; it is resolved against a frame in eval(), so one expression can be
// applied to different frames.
Expr col(std::string name) {
    auto n = std::make_shared<Expr::Node>();
    n->op = ExprOp::column;
    n->name = std::move(name);
    return Expr(std::shared_ptr<const Expr::Node>(std::move(n)));
}

// Leaves the name unset, which is how eval() tells a lookup by position from one by name.
Expr col(int64_t position) {
    auto n = std::make_shared<Expr::Node>();
    n->op = ExprOp::column;
    n->position = position;
    return Expr(std::shared_ptr<const Expr::Node>(std::move(n)));
}

// Does not go through make() because the target type has to be stored in the node next to the
// single argument.
Expr cast(const Expr& e, SType to) {
    auto n = std::make_shared<Expr::Node>();
    n->op = ExprOp::cast;
    n->stype = to;
    n->args = {e};
    return Expr(std::shared_ptr<const Expr::Node>(std::move(n)));
}

Expr operator+(const Expr& a, const Expr& b) { return Expr::make(ExprOp::add, {a, b}); }
Expr operator-(const Expr& a, const Expr& b) { return Expr::make(ExprOp::sub, {a, b}); }
Expr operator*(const Expr& a, const Expr& b) { return Expr::make(ExprOp::mul, {a, b}); }
Expr operator/(const Expr& a, const Expr& b) { return Expr::make(ExprOp::div, {a, b}); }
Expr operator%(const Expr& a, const Expr& b) { return Expr::make(ExprOp::mod, {a, b}); }
Expr floordiv(const Expr& a, const Expr& b) { return Expr::make(ExprOp::floordiv, {a, b}); }
Expr pow(const Expr& a, const Expr& b) { return Expr::make(ExprOp::pow, {a, b}); }
// Yields an expression, not a bool, so two Expr objects cannot be tested for identity with ==. The
// same holds for the other comparisons below.
Expr operator==(const Expr& a, const Expr& b) { return Expr::make(ExprOp::eq, {a, b}); }
Expr operator!=(const Expr& a, const Expr& b) { return Expr::make(ExprOp::ne, {a, b}); }
Expr operator<(const Expr& a, const Expr& b) { return Expr::make(ExprOp::lt, {a, b}); }
Expr operator<=(const Expr& a, const Expr& b) { return Expr::make(ExprOp::le, {a, b}); }
Expr operator>(const Expr& a, const Expr& b) { return Expr::make(ExprOp::gt, {a, b}); }
Expr operator>=(const Expr& a, const Expr& b) { return Expr::make(ExprOp::ge, {a, b}); }
Expr operator&(const Expr& a, const Expr& b) { return Expr::make(ExprOp::and_, {a, b}); }
Expr operator|(const Expr& a, const Expr& b) { return Expr::make(ExprOp::or_, {a, b}); }
Expr operator~(const Expr& a) { return Expr::make(ExprOp::not_, {a}); }
Expr operator-(const Expr& a) { return Expr::make(ExprOp::neg, {a}); }
Expr isna(const Expr& a) { return Expr::make(ExprOp::isna, {a}); }
Expr fillna(const Expr& a, const Expr& b) { return Expr::make(ExprOp::fillna, {a, b}); }
Expr exp(const Expr& a) { return Expr::make(ExprOp::exp, {a}); }
Expr log(const Expr& a) { return Expr::make(ExprOp::log, {a}); }
Expr abs(const Expr& a) { return Expr::make(ExprOp::abs, {a}); }

// --- evaluation ---------------------------------------------------------

namespace {

// Grain passed to parallel_for, 32768 rows. The loop bodies write only out[i] for their own i, so
// the ranges can run in any order.
constexpr size_t kExprGrain = 1 << 15;

// A column, or a one-row column that stands for every row.
struct Operand {
    Column col;
    // When set, col must have exactly one row. The two-operand loops then read it with stride 0,
    // so row 0 serves every i without being copied nrows times.
    bool scalar = false;
};

// Used for error messages only. Leaf nodes have no symbol and fall to the default.
const char* op_symbol(ExprOp op) {
    switch (op) {
        case ExprOp::add: return "+";
        case ExprOp::sub: return "-";
        case ExprOp::mul: return "*";
        case ExprOp::div: return "/";
        case ExprOp::floordiv: return "//";
        case ExprOp::mod: return "%";
        case ExprOp::pow: return "**";
        case ExprOp::eq: return "==";
        case ExprOp::ne: return "!=";
        case ExprOp::lt: return "<";
        case ExprOp::le: return "<=";
        case ExprOp::gt: return ">";
        case ExprOp::ge: return ">=";
        case ExprOp::and_: return "&";
        case ExprOp::or_: return "|";
        case ExprOp::not_: return "~";
        case ExprOp::neg: return "-";
        case ExprOp::isna: return "isna";
        case ExprOp::exp: return "exp";
        case ExprOp::log: return "log";
        case ExprOp::abs: return "abs";
        case ExprOp::cast: return "cast";
        case ExprOp::fillna: return "fillna";
        default: return "?";
    }
}

// Leaving b out selects the one-column wording, which is what unary() relies on.
[[noreturn]] void type_error(ExprOp op, SType a, std::optional<SType> b = std::nullopt) {
    std::string msg = std::string("Operator `") + op_symbol(op) + "` cannot be applied to ";
    if (b) msg += "columns of types `" + std::string(stype_name(a)) + "` and `" + std::string(stype_name(*b)) + "`";
    else msg += "a column of type `" + std::string(stype_name(a)) + "`";
    throw TypeError(msg);
}

// Storage type in which arithmetic on a and b runs.
SType arith_type(SType a, SType b) {
    // The tests run from the widest type down, so the first match decides: int8 with float64 gives
    // float64.
    if (a == SType::float64 || b == SType::float64) return SType::float64;
    if (a == SType::float32 || b == SType::float32) {
        // float32 cannot hold int32/int64 operands exactly.
        SType other = a == SType::float32 ? b : a;
        // For example 16777217 fits int32 but has no float32 representation, so int32 with float32
        // runs in float64, while int8 with float32 stays in float32.
        return (other == SType::int32 || other == SType::int64) ? SType::float64 : SType::float32;
    }
    if (a == SType::int64 || b == SType::int64) return SType::int64;
    // Bools and small integers are widened as well, so true + true is 2 and two int8 values of 100
    // add up to 200.
    return SType::int32;
}

template <class T, class R, class F>
Operand binary_loop(const Operand& a, const Operand& b, size_t nrows, SType out_type, F f) {
    // Two scalars give a one-row scalar result, so a constant subtree is computed once and not
    // once per row.
    bool scalar = a.scalar && b.scalar;
    size_t n = scalar ? 1 : nrows;
    const T* pa = a.col.values<T>();
    const T* pb = b.col.values<T>();
    // A stride of 0 keeps reading row 0 of a scalar; a stride of 1 walks the column.
    size_t sa = a.scalar ? 0 : 1, sb = b.scalar ? 0 : 1;
    auto buf = Buffer::allocate(n * sizeof(R));
    R* out = buf->mutable_as<R>();
    parallel_for(
        0, n,
        [&](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) {
                T x = pa[i * sa], y = pb[i * sb];
                // Missing values are caught before f runs, so f needs no NA handling of its own.
                // An operator that must see NA, such as fillna, cannot use this loop.
                if (is_na(x) || is_na(y)) {
                    out[i] = na_value<R>();
                    continue;
                }
                R r;
                // f reports through its return value whether r was set; false turns the row into
                // NA, as for a zero divisor.
                out[i] = f(x, y, r) ? r : na_value<R>();
            }
        },
        kExprGrain);
    return {Column(out_type, n, buf), scalar};
}

template <class T>
T wrap_add(T x, T y) {
    using U = std::make_unsigned_t<T>;
    // Signed overflow is undefined behaviour in C++, so the sum is formed in the unsigned type,
    // where it wraps. In int32, 2147483647 + 1 becomes -2147483648.
    return static_cast<T>(static_cast<U>(x) + static_cast<U>(y));
}
template <class T>
T wrap_sub(T x, T y) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(x) - static_cast<U>(y));
}
template <class T>
T wrap_mul(T x, T y) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(x) * static_cast<U>(y));
}

Operand cast_op(const Operand& o, SType to) {
    // Both operands of a loop are read through the same T, so callers convert them here first. A
    // matching type skips the conversion, and the scalar flag is carried over in either case.
    if (o.col.stype() == to) return o;
    return {o.col.cast(to, CastMode::coerce), o.scalar};
}

Operand arithmetic(ExprOp op, const Operand& a, const Operand& b, size_t nrows) {
    SType sa = a.col.stype(), sb = b.col.stype();
    if (!is_numeric(sa) || !is_numeric(sb)) type_error(op, sa, sb);
    SType t = arith_type(sa, sb);
    // Division and power have real results even for integers: 7 / 2 runs in float64 and gives 3.5.
    // Only a common type of float32 is kept as it is.
    if (op == ExprOp::div || op == ExprOp::pow) {
        if (t != SType::float32) t = SType::float64;
    }
    Operand x = cast_op(a, t), y = cast_op(b, t);
    return dispatch_fixed(t, [&](auto tag) -> Operand {
        using T = typename decltype(tag)::type;
        switch (op) {
            case ExprOp::add:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if constexpr (std::is_integral_v<T>) r = wrap_add(p, q);
                    else r = p + q;
                    return true;
                });
            case ExprOp::sub:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if constexpr (std::is_integral_v<T>) r = wrap_sub(p, q);
                    else r = p - q;
                    return true;
                });
            case ExprOp::mul:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if constexpr (std::is_integral_v<T>) r = wrap_mul(p, q);
                    else r = p * q;
                    return true;
                });
            case ExprOp::div:
                // Division by zero gives NA, whatever the numerator.
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if (q == 0) return false;
                    r = p / q;
                    return true;
                });
            case ExprOp::floordiv:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if (q == 0) return false;
                    if constexpr (std::is_integral_v<T>) {
                        // The smallest integer divided by -1 overflows, which is undefined, so the
                        // quotient is formed as a wrapping negation instead.
                        if (q == -1) {
                            r = wrap_sub(T(0), p);
                            return true;
                        }
                        T d = p / q;
                        // C++ division truncates toward zero, so an inexact quotient of operands
                        // with different signs is one too high. For -7 and 2, p / q is -3 with
                        // remainder -1, and the step down gives -4.
                        if ((p % q != 0) && ((p < 0) != (q < 0))) --d;
                        r = d;
                    } else {
                        r = std::floor(p / q);
                    }
                    return true;
                });
            case ExprOp::mod:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    if (q == 0) return false;
                    if constexpr (std::is_integral_v<T>) {
                        // Each integer is a multiple of -1, so the answer is known, and computing
                        // the smallest integer % -1 would be undefined.
                        if (q == -1) {
                            r = 0;
                            return true;
                        }
                        T m = p % q;
                        // Moves the remainder to the sign of the divisor, to match floordiv: -7 %
                        // 2 starts as -1 and becomes 1, 7 % -2 starts as 1 and becomes -1. With
                        // floordiv's -4 this gives -4 * 2 + 1 = -7.
                        if (m != 0 && ((m < 0) != (q < 0))) m += q;
                        r = m;
                    } else {
                        T m = std::fmod(p, q);
                        // Same sign rule for reals: fmod(-7.5, 2) is -1.5, which becomes 0.5.
                        if (m != 0 && ((m < 0) != (q < 0))) m += q;
                        r = m;
                    }
                    return true;
                });
            case ExprOp::pow:
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    r = std::pow(p, q);
                    return true;
                });
            default: break;
        }
        throw std::logic_error("not an arithmetic operator");
    });
}

// c is a three-way result of which only the sign counts, so text and number comparisons can share
// this mapping.
bool compare_result(ExprOp op, int c) {
    switch (op) {
        case ExprOp::eq: return c == 0;
        case ExprOp::ne: return c != 0;
        case ExprOp::lt: return c < 0;
        case ExprOp::le: return c <= 0;
        case ExprOp::gt: return c > 0;
        case ExprOp::ge: return c >= 0;
        default: return false;
    }
}

// Takes one of three routes: text with text compares strings, text with anything else looks only
// at which rows are missing, and the rest is compared as int64 or float64. The result is bool8 on
// each route.
Operand comparison(ExprOp op, const Operand& a, const Operand& b, size_t nrows) {
    SType sa = a.col.stype(), sb = b.col.stype();
    LType la = ltype_of(sa), lb = ltype_of(sb);
    bool equality = op == ExprOp::eq || op == ExprOp::ne;
    bool scalar = a.scalar && b.scalar;
    size_t n = scalar ? 1 : nrows;
    auto buf = Buffer::allocate(n);
    int8_t* out = buf->mutable_as<int8_t>();
    // NA == NA is true and NA == value false; ordering with NA is NA.
    auto na_result = [&](bool na_a, bool na_b) -> int8_t {
        // Example for equality: NA with 5 gives false for == and true for !=, while NA with NA
        // gives the opposite. Only the ordering operators can put NA into the result.
        if (!equality) return na_value<int8_t>();
        bool eq = na_a && na_b;
        return static_cast<int8_t>(op == ExprOp::eq ? eq : !eq);
    };
    size_t ia = a.scalar ? 0 : 1, ib = b.scalar ? 0 : 1;
    bool a_all_na = a.col.stype() == SType::bool8 && a.scalar && a.col.is_na(0);
    bool b_all_na = b.col.stype() == SType::bool8 && b.scalar && b.col.is_na(0);
    if (la == LType::str || lb == LType::str) {
        if (la == LType::str && lb == LType::str) {
            parallel_for(
                0, n,
                [&](size_t lo, size_t hi) {
                    for (size_t i = lo; i < hi; ++i) {
                        bool na_a = a.col.is_na(i * ia), na_b = b.col.is_na(i * ib);
                        if (na_a || na_b) {
                            out[i] = na_result(na_a, na_b);
                            continue;
                        }
                        int c = a.col.str(i * ia).compare(b.col.str(i * ib));
                        out[i] = compare_result(op, c);
                    }
                },
                kExprGrain);
            return {Column(SType::bool8, n, buf), scalar};
        }
        // Text against an NA literal, or against numbers: only (in)equality
        // is defined, and no value of one kind equals one of the other.
        if (!equality && !a_all_na && !b_all_na) type_error(op, sa, sb);
        // Where neither side is missing, the answer depends on the operator alone: == gives false
        // and != gives true, whatever the values are.
        for (size_t i = 0; i < n; ++i) {
            bool na_a = a.col.is_na(i * ia), na_b = b.col.is_na(i * ib);
            if (na_a || na_b) out[i] = na_result(na_a, na_b);
            else out[i] = op == ExprOp::ne;
        }
        return {Column(SType::bool8, n, buf), scalar};
    }
    SType t;
    if (la == LType::time || lb == LType::time) {
        // Unlike text, a time column against plain numbers is rejected even for == and !=.
        if (!(la == lb || a_all_na || b_all_na)) type_error(op, sa, sb);
        t = SType::int64;
    } else {
        // Bools and integers meet in int64, so true == 1 holds; a real on either side moves both
        // to float64.
        t = (la == LType::real || lb == LType::real) ? SType::float64 : SType::int64;
    }
    Operand x = cast_op(a, t), y = cast_op(b, t);
    dispatch_fixed(t, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* pa = x.col.values<T>();
        const T* pb = y.col.values<T>();
        parallel_for(
            0, n,
            [&](size_t lo, size_t hi) {
                for (size_t i = lo; i < hi; ++i) {
                    T p = pa[i * ia], q = pb[i * ib];
                    bool na_a = is_na(p), na_b = is_na(q);
                    if (na_a || na_b) {
                        out[i] = na_result(na_a, na_b);
                        continue;
                    }
                    out[i] = compare_result(op, p < q ? -1 : (p > q ? 1 : 0));
                }
            },
            kExprGrain);
        // The value is discarded; the lambda has already filled the buffer through out.
        return 0;
    });
    return {Column(SType::bool8, n, buf), scalar};
}

// Two bool8 operands follow three-valued logic, in which NA means unknown. If an integer takes
// part, the operation is bitwise, and binary_loop makes any row with an NA operand NA.
Operand logical(ExprOp op, const Operand& a, const Operand& b, size_t nrows) {
    SType sa = a.col.stype(), sb = b.col.stype();
    if (sa == SType::bool8 && sb == SType::bool8) {
        bool scalar = a.scalar && b.scalar;
        size_t n = scalar ? 1 : nrows;
        const int8_t* pa = a.col.values<int8_t>();
        const int8_t* pb = b.col.values<int8_t>();
        size_t ia = a.scalar ? 0 : 1, ib = b.scalar ? 0 : 1;
        auto buf = Buffer::allocate(n);
        int8_t* out = buf->mutable_as<int8_t>();
        const int8_t NA = na_value<int8_t>();
        parallel_for(
            0, n,
            [&](size_t lo, size_t hi) {
                for (size_t i = lo; i < hi; ++i) {
                    int8_t p = pa[i * ia], q = pb[i * ib];
                    if (op == ExprOp::and_) {
                        // The deciding value is tested before NA: false & NA is false whatever the
                        // unknown side may be, while true & NA stays NA. The | branch mirrors this
                        // with true as the deciding value.
                        if (p == 0 || q == 0)
                            out[i] = 0;
                        else if (p == NA || q == NA)
                            out[i] = NA;
                        else
                            out[i] = 1;
                    } else {
                        if (p == 1 || q == 1)
                            out[i] = 1;
                        else if (p == NA || q == NA)
                            out[i] = NA;
                        else
                            out[i] = 0;
                    }
                }
            },
            kExprGrain);
        return {Column(SType::bool8, n, buf), scalar};
    }
    if (!is_integer(sa) && sa != SType::bool8) type_error(op, sa, sb);
    if (!is_integer(sb) && sb != SType::bool8) type_error(op, sa, sb);
    // A bool8 mixed with an integer is widened to a number, so true & 6 is 1 & 6, which is 0.
    SType t = arith_type(sa, sb);
    Operand x = cast_op(a, t), y = cast_op(b, t);
    return dispatch_fixed(t, [&](auto tag) -> Operand {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_integral_v<T>) {
            if (op == ExprOp::and_)
                return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                    r = p & q;
                    return true;
                });
            return binary_loop<T, T>(x, y, nrows, t, [](T p, T q, T& r) {
                r = p | q;
                return true;
            });
        }
        // The check above admits only integers and bools, for which arith_type gives int32 or
        // int64. The throw is there for the real-typed instantiations of the lambda.
        throw std::logic_error("bitwise operator on reals");
    });
}

// The template arguments name the result type first and the operand type second, the reverse of
// binary_loop. The row count comes from the operand, so a scalar stays one row.
template <class R, class T, class F>
Operand unary_loop(const Operand& a, SType out_type, F f) {
    size_t n = a.col.nrows();
    const T* pa = a.col.values<T>();
    auto buf = Buffer::allocate(n * sizeof(R));
    R* out = buf->mutable_as<R>();
    parallel_for(
        0, n,
        [&](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) {
                T x = pa[i];
                out[i] = is_na(x) ? na_value<R>() : f(x);
            }
        },
        kExprGrain);
    return {Column(out_type, n, buf), a.scalar};
}

Operand unary(ExprOp op, const Operand& a) {
    SType s = a.col.stype();
    // Handled ahead of the numeric check because it applies to columns of any type, and outside
    // unary_loop because that would turn missing rows into NA instead of true.
    if (op == ExprOp::isna) {
        size_t n = a.col.nrows();
        auto buf = Buffer::allocate(n);
        int8_t* out = buf->mutable_as<int8_t>();
        parallel_for(
            0, n,
            [&](size_t lo, size_t hi) {
                for (size_t i = lo; i < hi; ++i) out[i] = a.col.is_na(i);
            },
            kExprGrain);
        return {Column(SType::bool8, n, buf), a.scalar};
    }
    if (!is_numeric(s)) type_error(op, s);
    switch (op) {
        case ExprOp::not_:
            // Bools need logical negation: bitwise ~1 is -2, which is not a bool8 value.
            if (s == SType::bool8) return unary_loop<int8_t, int8_t>(a, SType::bool8, [](int8_t x) { return static_cast<int8_t>(!x); });
            if (!is_integer(s)) type_error(op, s);
            return dispatch_fixed(s, [&](auto tag) -> Operand {
                using T = typename decltype(tag)::type;
                if constexpr (std::is_integral_v<T>) return unary_loop<T, T>(a, s, [](T x) { return static_cast<T>(~x); });
                throw std::logic_error("bitwise not on reals");
            });
        case ExprOp::neg: {
            // Bools and integers narrower than int64 are negated in int32, so -true is -1. Floats
            // and int64 keep their type.
            SType t = is_float(s) ? s : (s == SType::int64 ? SType::int64 : SType::int32);
            Operand x = cast_op(a, t);
            return dispatch_fixed(t, [&](auto tag) -> Operand {
                using T = typename decltype(tag)::type;
                if constexpr (std::is_integral_v<T>) return unary_loop<T, T>(x, t, [](T v) { return wrap_sub(T(0), v); });
                else return unary_loop<T, T>(x, t, [](T v) { return -v; });
            });
        }
        case ExprOp::abs: {
            // Only bool8 changes type here; narrow integers keep theirs, unlike in negation.
            SType t = s == SType::bool8 ? SType::int32 : s;
            Operand x = cast_op(a, t);
            return dispatch_fixed(t, [&](auto tag) -> Operand {
                using T = typename decltype(tag)::type;
                return unary_loop<T, T>(x, t, [](T v) { return v < 0 ? static_cast<T>(-v) : v; });
            });
        }
        case ExprOp::exp:
        case ExprOp::log: {
            // float32 stays float32; every other numeric type is computed in float64.
            SType t = s == SType::float32 ? SType::float32 : SType::float64;
            Operand x = cast_op(a, t);
            bool is_exp = op == ExprOp::exp;
            return dispatch_fixed(t, [&](auto tag) -> Operand {
                using T = typename decltype(tag)::type;
                if constexpr (std::is_floating_point_v<T>)
                    return unary_loop<T, T>(x, t, [is_exp](T v) { return is_exp ? std::exp(v) : std::log(v); });
                throw std::logic_error("exp/log on integers");
            });
        }
        default: break;
    }
    throw std::logic_error("not a unary operator");
}

Operand coalesce(const Operand& a, const Operand& b, size_t nrows) {
    SType sa = a.col.stype(), sb = b.col.stype();
    if (!is_numeric(sa) || !is_numeric(sb)) type_error(ExprOp::fillna, sa, sb);
    // Two bool8 operands must be singled out, since arith_type would turn them into int32.
    // Otherwise the common type applies to the whole result: an int32 column filled from a float64
    // one comes out as float64.
    SType t = sa == SType::bool8 && sb == SType::bool8 ? SType::bool8 : arith_type(sa, sb);
    Operand x = cast_op(a, t), y = cast_op(b, t);
    return dispatch_fixed(t, [&](auto tag) -> Operand {
        using T = typename decltype(tag)::type;
        bool scalar = x.scalar && y.scalar;
        size_t n = scalar ? 1 : nrows;
        const T* px = x.col.values<T>();
        const T* py = y.col.values<T>();
        size_t ix = x.scalar ? 0 : 1, iy = y.scalar ? 0 : 1;
        auto buf = Buffer::allocate(n * sizeof(T));
        T* out = buf->mutable_as<T>();
        parallel_for(
            0, n,
            [&](size_t lo, size_t hi) {
                for (size_t i = lo; i < hi; ++i) {
                    T v = px[i * ix];
                    // Where both sides are missing the row stays NA, because the replacement is
                    // taken as it is.
                    out[i] = is_na(v) ? py[i * iy] : v;
                }
            },
            kExprGrain);
        return {Column(t, n, buf), scalar};
    });
}

// Evaluates the arguments first and then picks the kernel by operator. Leaves and cast return
// early, since they need fields of the node that the kernels do not receive.
Operand eval(const Frame& f, const Expr& e) {
    const Expr::Node& n = e.node();
    switch (n.op) {
        case ExprOp::column:
            return {n.name.empty() ? f.column(n.position) : f.column(n.name), false};
        case ExprOp::literal:
            // A missing literal has no type of its own, so it starts as a one-row bool8 NA;
            // adopt_na below looks for exactly that form.
            return {n.value.is_na() ? Column::make_na(SType::bool8, 1) : Column::from_scalars({n.value}), true};
        case ExprOp::cast: {
            Operand a = eval(f, n.args.at(0));
            // A requested cast is strict unless the source is text, whereas the implicit
            // conversions in cast_op use coerce for all types.
            CastMode mode = is_string(a.col.stype()) ? CastMode::coerce : CastMode::strict;
            return {a.col.cast(n.stype, mode), a.scalar};
        }
        default: break;
    }
    // The argument count alone separates unary from binary operators, so a new one-argument
    // operator has to be handled in unary().
    if (n.args.size() == 1) return unary(n.op, eval(f, n.args[0]));
    Operand a = eval(f, n.args.at(0));
    Operand b = eval(f, n.args.at(1));
    size_t nrows = f.nrows();
    if (!a.scalar && !b.scalar && a.col.nrows() != b.col.nrows())
        throw ValueError("Operands have different row counts");
    // A scalar has one row whatever the frame holds, so the length is taken from the operand that
    // is a real column. If both are scalars, the kernels ignore nrows and produce one row.
    if (a.scalar && !b.scalar) nrows = b.col.nrows();
    if (b.scalar && !a.scalar) nrows = a.col.nrows();
    // An NA literal takes the other operand's type, so `x + None` keeps the
    // column's type and `s == None` compares text with NA.
    auto adopt_na = [](Operand& lit, const Operand& other) {
        // With a bool8 partner the literal keeps its type, so a bool column & None still reaches
        // the three-valued branch of logical().
        if (lit.scalar && lit.col.stype() == SType::bool8 && lit.col.is_na(0) && other.col.stype() != SType::bool8)
            lit.col = Column::make_na(other.col.stype(), 1);
    };
    // At most one of the two calls changes anything: once a has taken a type other than bool8 from
    // b, b no longer qualifies.
    adopt_na(a, b);
    adopt_na(b, a);
    switch (n.op) {
        case ExprOp::add:
        case ExprOp::sub:
        case ExprOp::mul:
        case ExprOp::div:
        case ExprOp::floordiv:
        case ExprOp::mod:
        case ExprOp::pow: return arithmetic(n.op, a, b, nrows);
        case ExprOp::eq:
        case ExprOp::ne:
        case ExprOp::lt:
        case ExprOp::le:
        case ExprOp::gt:
        case ExprOp::ge: return comparison(n.op, a, b, nrows);
        case ExprOp::and_:
        case ExprOp::or_: return logical(n.op, a, b, nrows);
        case ExprOp::fillna: return coalesce(a, b, nrows);
        default: break;
    }
    throw std::logic_error("unknown expression operator");
}

Column broadcast(const Operand& o, size_t nrows) {
    if (!o.scalar) return o.col;
    if (nrows == 1) return o.col;
    // Selects row 0 once per frame row, so a constant over 3 rows uses the indices 0, 0, 0 and
    // over an empty frame none at all.
    std::vector<int64_t> zeros(nrows, 0);
    return o.col.take(zeros);
}

}  // namespace

// Broadcasting happens only here, at the root, so callers get a full-length column even for an
// expression made of literals.
Column evaluate(const Frame& frame, const Expr& e) { return broadcast(eval(frame, e), frame.nrows()); }

Frame select(const Frame& frame, const std::vector<std::pair<std::string, Expr>>& columns) {
    std::vector<Column> cols;
    std::vector<std::string> names;
    for (const auto& [name, e] : columns) {
        // Each expression is evaluated against the input frame, so it cannot refer to a column
        // defined earlier in the same list.
        cols.push_back(evaluate(frame, e));
        names.push_back(name);
    }
    return Frame(std::move(cols), std::move(names));
}

Frame filter(const Frame& frame, const Expr& condition) {
    Column mask = evaluate(frame, condition);
    // Integer columns are not accepted as masks. A literal condition is, because evaluate() has
    // already stretched it to one value per row.
    if (mask.stype() != SType::bool8)
        throw TypeError("A row filter must be a boolean expression, not " + std::string(stype_name(mask.stype())));
    return frame.rows_where(mask);
}

// The new column is complete before set_column runs, so the expression may read the column it
// replaces, and an error during evaluation leaves the frame unchanged.
void update(Frame& frame, std::string_view name, const Expr& e) { frame.set_column(name, evaluate(frame, e)); }

}  // namespace framekit
