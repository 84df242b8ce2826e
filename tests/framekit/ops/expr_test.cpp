/*
 * Builds column expressions from col(), constants and operators, runs them against small frames
 * and compares the results with values written by hand. An expression names columns without
 * holding a frame, so evaluate, select, filter and update each receive the frame beside it.
 * evaluate gives one column, select and filter give a new frame, and update writes its result back
 * into the frame it is given. Checks that follow an update or a deletion therefore depend on the
 * changed frame, and their order matters.
 */
#include "framekit/ops/expr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace framekit {
namespace {

using S = Scalar;
using V = std::vector<Scalar>;

// The gaps sit in chosen rows: i, s and b are missing in row 2, r in row 3, and j has no gap but
// is zero in rows 1 and 4. That gives 0 / 0 in row 1 and 3 / 0 in row 4. The tables below spell
// out results row by row, so a changed value here shifts many of them.
Frame expr_sample() {
    return Frame{{"i", Column::from_scalars({6, 0, S(), -7, 3})},
                 {"j", Column::from_scalars({4, 0, 1, 2, 0})},
                 {"r", Column::from_scalars({1.5, 0.0, 2.0, S(), -1.0})},
                 {"s", Column::from_strings(std::vector<std::optional<std::string>>{"a", "", std::nullopt, "b", "a"})},
                 {"b", Column::from_scalars({true, false, S(), true, false})}};
}

TEST(ExprTest, ArithmeticNaAndDivisionByZero) {
    Frame f = expr_sample();
    // Floor division rounds down and the remainder follows the divisor's sign: in row 3, -7 // 2
    // is -4 and -7 % 2 is 1, so that -4 * 2 + 1 gives -7 again. For log, zero gives minus
    // infinity, while -1.0 gives NA.
    struct Case {
        const char* what;
        Expr e;
        SType type;
        V want;
    } cases[] = {
        {"i + j", col("i") + col("j"), SType::int32, {10, 0, S(), -5, 3}},
        {"i - 1", col("i") - 1, SType::int32, {5, -1, S(), -8, 2}},
        {"i * r", col("i") * col("r"), SType::float64, {9.0, 0.0, S(), S(), -3.0}},
        // int / int is true division; x / 0 and 0 / 0 give NA.
        {"i / j", col("i") / col("j"), SType::float64, {1.5, S(), S(), -3.5, S()}},
        {"i // j", floordiv(col("i"), col("j")), SType::int32, {1, S(), S(), -4, S()}},
        {"i % j", col("i") % col("j"), SType::int32, {2, S(), S(), 1, S()}},
        {"r // 1", floordiv(col("r"), 1), SType::float64, {1.0, 0.0, 2.0, S(), -1.0}},
        {"i ** 2", pow(col("i"), 2), SType::float64, {36.0, 0.0, S(), 49.0, 9.0}},
        {"-i", -col("i"), SType::int32, {-6, 0, S(), 7, -3}},
        {"abs(i)", abs(col("i")), SType::int32, {6, 0, S(), 7, 3}},
        {"b + b", col("b") + col("b"), SType::int32, {2, 0, S(), 2, 0}},
        {"r / 0", col("r") / 0, SType::float64, {S(), S(), S(), S(), S()}},
        {"exp(j)", exp(col("j")), SType::float64, {std::exp(4.0), 1.0, std::exp(1.0), std::exp(2.0), 1.0}},
        {"log(r)", log(col("r")), SType::float64, {std::log(1.5), -INFINITY, std::log(2.0), S(), S()}},
        {"i + NA", col("i") + S(), SType::int32, {S(), S(), S(), S(), S()}},
    };
    // The type is compared separately from the values, which pins the promotion rules too: two
    // booleans add up to int32, and a power of an integer is float64.
    for (const auto& c : cases) {
        Column out = evaluate(f, c.e);
        EXPECT_EQ(out.stype(), c.type) << c.what;
        EXPECT_EQ(out.to_scalars(), c.want) << c.what;
    }
    // Arithmetic between text and a number is an error, not a column of NA.
    EXPECT_THROW(evaluate(f, col("s") + 1), TypeError);
}

TEST(ExprTest, ComparisonsAndLogic) {
    Frame f = expr_sample();
    // An ordering with a missing operand is NA, but an equality is still true or false: in row 2,
    // i > j is NA and i == 0 is false. With & and |, a known operand may settle the result: false
    // & NA is false, while true & NA stays NA.
    struct Case {
        const char* what;
        Expr e;
        V want;
    } cases[] = {
        {"i > j", col("i") > col("j"), {true, false, S(), false, true}},
        {"i == 0", col("i") == 0, {false, true, false, false, false}},
        // (In)equality treats NA as a value of its own.
        {"s == ''", col("s") == "", {false, true, false, false, false}},
        {"s != 'a'", col("s") != "a", {false, true, true, true, false}},
        {"s == NA", col("s") == S(), {false, false, true, false, false}},
        {"r == 1", col("r") == 1, {false, false, false, false, false}},
        {"s < 'b'", col("s") < "b", {true, true, S(), false, true}},
        {"isna(r)", isna(col("r")), {false, false, false, true, false}},
        // Three-valued logic for booleans.
        {"b | isna(b)", col("b") | isna(col("b")), {true, false, true, true, false}},
        {"b & NA", col("b") & S(), {S(), false, S(), S(), false}},
        {"~b", ~col("b"), {false, true, S(), false, true}},
        {"isna(s) | s == ''", isna(col("s")) | (col("s") == ""), {false, true, true, false, false}},
    };
    for (const auto& c : cases) {
        Column out = evaluate(f, c.e);
        EXPECT_EQ(out.stype(), SType::bool8) << c.what;
        EXPECT_EQ(out.to_scalars(), c.want) << c.what;
    }
    // On integers & works bit by bit: 6 & 3 is 2, and -7 & 3 is 1 in two's complement. A missing
    // value stays missing.
    EXPECT_EQ(evaluate(f, col("i") & 3).to_scalars(), (V{2, 0, S(), 1, 3}));
    EXPECT_THROW(evaluate(f, col("s") < 1), TypeError);
}

TEST(ExprTest, CastSelectFilterUpdate) {
    Frame f = expr_sample();
    EXPECT_EQ(evaluate(f, cast(col("b"), SType::float32)).stype(), SType::float32);
    // The cast to an integer drops the fraction, so 1.5 becomes 1, and keeps NA.
    EXPECT_EQ(evaluate(f, cast(col("r"), SType::int64)).to_scalars(), (V{1, 0, 2, S(), -1}));
    // Text that is no number becomes NA instead of raising an error.
    EXPECT_EQ(evaluate(f, cast(col("s"), SType::int32)).to_scalars(), (V{S(), S(), S(), S(), S()}));
    // Each output column takes the name given beside its expression. The constant is repeated for
    // all five rows, and col(-1) picks the last column, b.
    Frame s = select(f, {{"x", col("i") * 2}, {"c", Expr(1)}, {"last", col(-1)}});
    EXPECT_EQ(s.names(), (std::vector<std::string>{"x", "c", "last"}));
    EXPECT_EQ(s.column("c").to_scalars(), (V{1, 1, 1, 1, 1}));
    // Rows 0, 2 and 3 pass. The missing i in row 2 is kept, because the condition looks at j
    // alone.
    EXPECT_EQ(filter(f, col("j") > 0).column("i").to_scalars(), (V{6, S(), -7}));
    EXPECT_THROW(filter(f, col("i")), TypeError);
    // The right side reads the old i before the column is replaced. True division turns it from
    // int32 into float64, so checks that need the integer column have to come before this line.
    update(f, "i", col("i") / 2);
    EXPECT_EQ(f.column("i").stype(), SType::float64);
    EXPECT_EQ(f.column("i").get(0), S(3.0));
    EXPECT_THROW(evaluate(f, col("nope")), KeyError);
}

TEST(ExprTest, EmptyRowRemovalPattern) {
    // The clean-up of rows missing in every column narrows candidate rows
    // column by column through a row-position column, then deletes them.
    Frame f{{"s", Column::from_strings(std::vector<std::optional<std::string>>{"", "a", std::nullopt, " "})},
            {"x", Column::from_scalars({S(), S(), S(), S()})}};
    // Filtering renumbers the rows, so their original positions have to be stored as data before
    // the first filter.
    f.set_column("pos", Column::range(0, 4));
    Frame cand = filter(f, isna(col("s")) | (col("s") == ""));
    cand = filter(cand, isna(col("x")));
    Frame positions = cand.select({"pos"});
    EXPECT_EQ(positions.column("pos").to_scalars(), (V{0, 2}));
    // The one-column frame serves as the list of rows to delete. Rows 1 and 3 stay although x is
    // missing there, since s holds text; a single blank counts as text.
    f.delete_rows(positions);
    // The position column was appended last, so -1 removes it and restores the original columns.
    f.delete_column(-1);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"s", "x"}));
    EXPECT_EQ(f.column("s").to_scalars(), (V{"a", " "}));
}

TEST(ExprTest, PrecisionCastSelection) {
    // One selection that casts numeric columns and keeps the others.
    Frame f{{"b", Column::from_scalars({true, S()})},
            {"i", Column::from_scalars({1, 2})},
            {"r", Column::from_scalars({0.5, S()})},
            {"s", Column::from_strings({"x", "y"})}};
    Frame g = select(f, {{"b", cast(col("b"), SType::float32)},
                         {"i", col("i")},
                         {"r", cast(col(2), SType::float32)},
                         {"s", col("s")}});
    EXPECT_EQ(g.stypes(), (std::vector<SType>{SType::float32, SType::int32, SType::float32, SType::str32}));
    EXPECT_EQ(g.to_tuples(), (std::vector<std::vector<Scalar>>{{1.0, 1, 0.5, "x"}, {S(), 2, S(), "y"}}));
    // The selection built new columns; the source keeps its boolean type.
    EXPECT_EQ(f.column("b").stype(), SType::bool8);
}

}  // namespace
}  // namespace framekit

namespace framekit {
namespace {

TEST(ExprTest, FillnaTakesTheSecondOperandOnlyWhereTheFirstIsMissing) {
    Frame f{{"a", Column::from_scalars({1.5, Scalar(), Scalar(), 4.0})},
            {"b", Column::from_scalars({9, 2, Scalar(), 7})}};
    // Row 1 takes 2 from b, row 2 stays NA because both are missing, and row 3 keeps 4.0 over 7.
    // Mixing a real and an integer operand gives float64.
    Column r = evaluate(f, fillna(col("a"), col("b")));
    EXPECT_EQ(r.stype(), SType::float64);
    EXPECT_EQ(r.to_scalars(), (std::vector<Scalar>{1.5, 2.0, Scalar(), 4.0}));
    // A constant fill; integer operands keep an integer type.
    Column c = evaluate(f, fillna(col("b"), 0));
    EXPECT_TRUE(is_integer(c.stype()));
    EXPECT_EQ(c.to_scalars(), (std::vector<Scalar>{9, 2, 0, 7}));
    // The types are checked even though this text column has no gap to fill.
    EXPECT_THROW(evaluate(Frame{{"s", Column::from_strings({"x"})}}, fillna(col("s"), 1)), TypeError);
}

}  // namespace
}  // namespace framekit
