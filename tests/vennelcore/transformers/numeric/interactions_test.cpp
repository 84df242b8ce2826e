/*
 * Exercises BulkInteractionsTransformer, which combines numeric columns pairwise by add, safe
 * divide, subtract and multiply. Most tests build it by name through the catalogue, fit it on a
 * small frame and compare names, types and cell values with figures worked out by hand. The last
 * test instead compares each operation with its own framekit expression over awkward
 * floating-point values. The working precision decides the expected numbers, so tests that need
 * float64 set it for their scope before fitting.
 */
#include "vennelcore/transformers/numeric/interactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

core::ValueMap kwargs(std::initializer_list<std::pair<const char*, core::Value>> items) {
  core::ValueMap m;
  for (const auto& [k, v] : items) m.set(core::Value(k), v);
  return m;
}

// Goes through the catalogue, so bad arguments throw from here, before any fit. The cast gives
// null if the name makes another type.
std::shared_ptr<BulkInteractionsTransformer> build(const core::ValueMap& kw) {
  return std::dynamic_pointer_cast<BulkInteractionsTransformer>(make_transformer("BulkInteractionsTransformer", kw));
}

TEST_F(TransformersTest, InteractionsPlanTwelveOutputsOfThreeColumnsInPairOrder) {
  // The expected cells below are double expressions compared exactly, so the work has to be done
  // in float64.
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const auto t = build(kwargs({{"num_cols", core::Value::list({"c", "a", "b"})}}));
  // Inputs are sorted by name whatever their order in num_cols, which fixes the left and right
  // operand of each pair.
  EXPECT_EQ(t->input_feature_names(), (std::vector<std::string>{"a", "b", "c"}));
  const Frame X({reals({1, 4, 0}), reals({2, 0, 0}), reals({3, 5, -1}), texts({"x", "y", "z"})},
                {"c", "a", "b", "other"});
  const Frame out = t->fit_transform(X);
  // Three columns give the pairs a:b, a:c and b:c; with four operations each that makes twelve
  // names, the operation changing fastest.
  const std::vector<std::string> expected = {
      "InteractionAdd:a:b", "InteractionDiv:a:b", "InteractionSub:a:b", "InteractionMul:a:b",
      "InteractionAdd:a:c", "InteractionDiv:a:c", "InteractionSub:a:c", "InteractionMul:a:c",
      "InteractionAdd:b:c", "InteractionDiv:b:c", "InteractionSub:b:c", "InteractionMul:b:c"};
  EXPECT_EQ(out.names(), expected);
  EXPECT_EQ(t->output_feature_names(), expected);
  EXPECT_EQ(t->feature_desc().front(), "[a] + [b]");
  // Descriptions follow the same order: b:c starts at index 8, so index 9 is its division.
  EXPECT_EQ(t->feature_desc()[9], "[b] / [c]");
  // Rows: a = 2, 0, 0; b = 3, 5, -1; c = 1, 4, 0.
  struct Cell {
    const char* name;
    std::vector<double> values;
  };
  for (const Cell& c : std::vector<Cell>{
           {"InteractionAdd:a:b", {5, 5, -1}},
           {"InteractionSub:a:b", {-1, -5, 1}},
           {"InteractionMul:a:b", {6, 0, -0.0}},
           {"InteractionDiv:a:b", {2 / (3 + 1e-15), 0, 0 / (-1 + 1e-15)}},
           // A zero divisor is guarded, not missing: 2/1e-15; 0/1e-15 is 0.
           {"InteractionDiv:a:c", {2 / (1 + 1e-15), 0, 0}},
           {"InteractionDiv:b:c", {3 / (1 + 1e-15), 5 / (4 + 1e-15), -1 / 1e-15}},
           {"InteractionSub:b:c", {2, 1, -1}},
       }) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(out.column(c.name).stype(), framekit::SType::float64);
    // Equality is exact but takes -0.0 and 0.0 as equal, so the sign of 0 * -1 is not checked
    // here; the awkward-values test compares signs too.
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out.column(c.name).get(i).as_double(), c.values[i]);
  }
  EXPECT_EQ(X.ncols(), 4u);
  EXPECT_TRUE(round_trip(t)->transform(X).equals(out));
}

TEST_F(TransformersTest, InteractionsOperationsDropsAndPrecision) {
  // One operation without a list; the column sorting first is the left operand.
  auto t = build(kwargs({{"num_cols", core::Value::list({"z", "a"})},
                         {"interactions_funcs", core::Value::callable("subtract")},
                         {"output_features_to_drop", core::Value::list({"7_InteractionMul:a:z", "7_nothing"})}}));
  // The frame holds z before a, and a is int32. Subtraction is still a - z, 3 - 10 = -7.
  const Frame X({reals({10}), Column::from_vector(std::vector<int32_t>{3})}, {"z", "a"});
  Frame out = t->fit_transform(X);
  // Neither drop entry names an output planned here, since only subtraction was asked for, so both
  // are ignored without error.
  EXPECT_EQ(out.names(), std::vector<std::string>{"InteractionSub:a:z"});
  // The packaged precision is float32: integer inputs are cast too.
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);
  EXPECT_EQ(out.column(0).get(0).as_double(), -7.0);

  // A list is kept in its order; a dropped output stays among the output names.
  t = build(kwargs({{"num_cols", core::Value::list({"z", "a"})},
                    {"interactions_funcs", core::Value::list({core::Value::callable("multiply"),
                                                              core::Value::callable("safe_divide")})},
                    {"output_features_to_drop", core::Value::list({"7_InteractionMul:a:z"})}}));
  out = t->fit_transform(X);
  EXPECT_EQ(out.names(), std::vector<std::string>{"InteractionDiv:a:z"});
  // Dropping affects the frame and the descriptions only; the multiplication keeps its place in
  // the full list of output names.
  EXPECT_EQ(t->output_feature_names(), (std::vector<std::string>{"InteractionMul:a:z", "InteractionDiv:a:z"}));
  EXPECT_EQ(t->feature_desc(), std::vector<std::string>{"[a] / [z]"});

  // Every output dropped, or one input column: no columns, the rows kept.
  t = build(kwargs({{"num_cols", core::Value::list({"a"})}}));
  // A single column forms no pair. The row count has to survive without any column to carry it.
  out = t->fit_transform(X);
  EXPECT_EQ(out.ncols(), 0u);
  EXPECT_EQ(out.nrows(), 1u);
  EXPECT_TRUE(t->output_feature_names().empty());

  // The accepted name is "safe_divide"; plain "divide" is refused during construction.
  EXPECT_THROW(build(kwargs({{"num_cols", core::Value::list({"a", "z"})},
                             {"interactions_funcs", core::Value::callable("divide")}})),
               KeyError);
  BulkInteractionsTransformer unfitted({"a", "z"}, std::nullopt);
  EXPECT_THROW(unfitted.transform(X), AssertionError);
  // A missing input fails in the frame library.
  auto t2 = build(kwargs({{"num_cols", core::Value::list({"a", "q"})}}));
  // Construction accepts q because no frame is known yet; the error comes once the data is read.
  EXPECT_ANY_THROW(t2->fit_transform(X));
}

TEST_F(TransformersTest, InteractionsMissingValuesPropagateAndFitReadsNoData) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  BulkInteractionsTransformer t({"a", "b"}, std::vector<InteractionOp>{InteractionOp::add, InteractionOp::safe_divide});
  const Frame X({reals({NAN, 1}), reals({2, -1e-15})}, {"a", "b"});
  // The frame has neither a nor b, so this fit succeeds only if it does not look at its input. The
  // transform below then relies on the names and operations given at construction.
  t.fit(Frame());
  const Frame out = t.transform(X);
  EXPECT_TRUE(out.column(0).is_na(0));
  EXPECT_TRUE(out.column(1).is_na(0));
  // The guarded denominator is exactly zero here: the library's division by zero, missing.
  EXPECT_TRUE(out.column(1).is_na(1));
}

TEST_F(TransformersTest, InteractionsGiveTheBitsOfTheirExpressionsOnAwkwardValues) {
  // Every pair of these values, through the transformer and through the
  // operation's framekit expression, at both working precisions.
  const double inf = std::numeric_limits<double>::infinity();
  // The list mixes signed zeros, infinities, NaN, the divisor guard's own size and values at the
  // edge of float32. For example, 3.4e38 + 3.4e38 overflows in float32 but not in float64, 1e300
  // is already infinite once cast to float32, and 1e-30 * 1e-30 underflows to zero there.
  const std::vector<double> v = {0.0, -0.0, 1.0, -1.0, -1e-15, 1e-15, 1e-30, 3.4e38, -3.4e38, 1e300,
                                 inf, -inf, std::nan(""), 7.25, -2.5e-8};
  std::vector<double> xs, ys;
  // Ordered pairs, each value with itself included: 15 * 15 = 225 rows, so both operand orders of
  // subtraction and division are covered.
  for (const double a : v)
    for (const double b : v) xs.push_back(a), ys.push_back(b);
  for (const auto dtype : {framekit::DType::float32, framekit::DType::float64}) {
    metrics::ScopedDtypeGlobal precision(dtype);
    const framekit::SType work = dtype == framekit::DType::float32 ? framekit::SType::float32 : framekit::SType::float64;
    const Frame X({Column::from_vector(xs), Column::from_vector(ys)}, {"x", "y"});
    const Frame out = build(kwargs({{"num_cols", core::Value::list({"x", "y"})}}))->fit_transform(X);
    // The reference casts its inputs before evaluating, so that it starts from the same rounded
    // operands; casting only the result could give other bits. The cast after evaluation brings
    // the result to the working type.
    const Frame inputs({X.column("x").cast(work), X.column("y").cast(work)}, {"x", "y"});
    for (const InteractionOpInfo& info : kInteractionOps) {
      SCOPED_TRACE(std::string(info.name) + (work == framekit::SType::float32 ? " float32" : " float64"));
      const Column expected =
          framekit::evaluate(inputs, apply_interaction(info.op, framekit::col("x"), framekit::col("y"))).cast(work);
      const Column& got = out.column("Interaction" + std::string(info.short_name) + ":x:y");
      ASSERT_EQ(got.stype(), work);
      for (size_t i = 0; i < xs.size(); ++i) {
        const double e = expected.get(i).as_double(), g = got.get(i).as_double();
        // NaN is unequal to itself, so it needs its own check; its sign is not compared.
        if (std::isnan(e)) {
          EXPECT_TRUE(std::isnan(g)) << xs[i] << " " << ys[i];
        } else {
          // Equality alone would let 0.0 pass for -0.0.
          EXPECT_EQ(std::signbit(e), std::signbit(g)) << xs[i] << " " << ys[i];
          EXPECT_EQ(e, g) << xs[i] << " " << ys[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace vennelcore::transformers
