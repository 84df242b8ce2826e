// Missing numeric values filled beyond the training range.
#include "vennelcore/transformers/numeric/out_of_range.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Names = std::vector<std::string>;

// Casts to float64 so that integer and float32 columns compare with the same expected doubles. The
// local column keeps the storage behind the span alive until the values are copied out.
std::vector<double> doubles(const Frame& f, std::string_view col) {
  const Column c = f.column(col).cast(framekit::SType::float64);
  return {c.span<double>().begin(), c.span<double>().end()};
}

TEST_F(TransformersTest, OutOfRangeFillsWithTheTrainingMaximumPlusAHundred) {
  struct Case {
    const char* what;
    std::vector<double> train;
    double fill;
  };
  // The fill is the largest present value plus 100: 7 gives 107 and -500 gives -400. With no
  // present value it is plain 100. Adding 100 to an infinity changes nothing, and neither does it
  // at 2e18, where neighbouring doubles are 256 apart and the sum rounds back.
  const Case cases[] = {
      {"plain", {1, kNaN, 7, 3}, 107},
      {"all missing", {kNaN, kNaN}, 100},
      {"negative", {-500, kNaN, -900}, -400},
      {"infinite", {kInf, 1, kNaN}, kInf},
      {"only minus infinity", {-kInf, kNaN}, -kInf},
      {"too large to move", {2e18, kNaN}, 2e18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutOfRangeImputer t({"x"});
    const Frame X({Column::from_vector(c.train)}, {"x"});
    const Frame out = t.fit_transform(X);
    const std::vector<double> got = doubles(out, "x");
    // Only the gaps may change. A gap left unfilled also fails here, since NaN equals nothing.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::isnan(c.train[i]) ? c.fill : c.train[i]);
    EXPECT_EQ(out.column("x").stype(), framekit::SType::float64);
    EXPECT_TRUE(X.column("x").equals(Column::from_vector(c.train)));  // the caller's frame is unchanged
  }
  // Values seen only later are kept, however large; the fill is fixed at fit.
  OutOfRangeImputer t({"x"});
  t.fit(Frame({reals({1, 2})}, {"x"}));
  EXPECT_EQ(doubles(t.transform(Frame({reals({500, kNaN})}, {"x"})), "x"), (std::vector<double>{500, 102}));
}

TEST_F(TransformersTest, OutOfRangeKeepsColumnTypesOrderAndRows) {
  // Each numeric column has one gap and one present value, so the fills are 104 for i, 101.5 for r
  // and 100 for f.
  const Frame X({ints({4, 9}).with_value(1, Scalar::na()), reals({1.5, kNaN}),
                 reals({0, 0}).cast(framekit::SType::float32).with_value(0, Scalar::na()), texts({"a", "b"})},
                {"i", "r", "f", "t"});
  OutOfRangeImputer t({"f", "i", "r"}, false);
  const Frame out = t.fit_transform(X);
  // Output follows the order of the constructor's list, not that of X, and t, which is not listed,
  // is left out.
  EXPECT_EQ(out.names(), (Names{"f", "i", "r"}));
  EXPECT_EQ(out.nrows(), 2u);
  EXPECT_EQ(out.column("i").stype(), X.column("i").stype());
  EXPECT_EQ(out.column("i").get(1).as_int(), 104);
  EXPECT_EQ(out.column("f").stype(), framekit::SType::float32);
  EXPECT_EQ(doubles(out, "f")[0], 100);
  EXPECT_EQ(doubles(out, "r")[1], 101.5);
  EXPECT_TRUE(X.column("i").is_na(1));
  // The maxima are in list order, so index 1 is i and index 2 is r. The integer mark goes with a
  // column whose fill stays an integer.
  EXPECT_TRUE(t.maxes()[1].integer);
  EXPECT_FALSE(t.maxes()[2].integer);

  OutOfRangeImputer none(Names{});
  const Frame empty = none.fit_transform(X);
  // With no columns listed the row count still carries over, giving 2 rows by 0 columns.
  EXPECT_EQ(empty.ncols(), 0u);
  EXPECT_EQ(empty.nrows(), 2u);
}

TEST_F(TransformersTest, OutOfRangeRefusesWhatHasNoMaximum) {
  // No rows at all is an error, unlike a column holding only gaps, which fits and fills with 100.
  EXPECT_THROW(OutOfRangeImputer({"x"}).fit(Frame({Column::from_vector(std::vector<double>{})}, {"x"})),
               ValueError);
  EXPECT_THROW(OutOfRangeImputer({"t"}).fit(Frame({texts({"a"})}, {"t"})), TypeError);
  // Transforming before any fit is refused even though this frame has no gap to fill.
  EXPECT_THROW(OutOfRangeImputer({"x"}).transform(Frame({reals({1})}, {"x"})), ValueError);
  EXPECT_THROW(OutOfRangeImputer({"z"}).fit(Frame({reals({1})}, {"x"})), framekit::KeyError);
}

TEST_F(TransformersTest, OutOfRangeComesFromTheCatalogueAndSurvivesTheStoredForm) {
  core::ValueMap kw;
  kw.set(core::Value("num_cols"), core::Value::list({"x"}));
  const auto t = std::dynamic_pointer_cast<OutOfRangeImputer>(make_transformer("OutOfRangeImputer", kw));
  // The cast gives null if the catalogue builds another type, so this must stop the test before
  // the pointer is used.
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->copy());
  EXPECT_EQ(t->flags().interpretability, 12);
  t->fit(Frame({reals({3, kNaN})}, {"x"}));
  // The input has only a gap, so 103 can come only from the maximum 3 kept through the round trip.
  EXPECT_EQ(doubles(round_trip(t)->transform(Frame({reals({kNaN})}, {"x"})), "x")[0], 103);
}

TEST_F(TransformersTest, OutOfRangeExportFillsEachColumnWithTheValueTransformFillsWith) {
  const Frame X({reals({1.5, kNaN}), ints({4, 9}), reals({kNaN, kNaN})}, {"r", "i", "e"});
  OutOfRangeImputer t({"r", "i"});
  t.fit(X);
  vexo::VexoWriter writer;
  // The columns stand in another order than the transformer's list, and e is not in it, so the
  // export has to pick its inputs by name.
  const vexo::VexoFrame in{vexo::VexoColumn("i", "int64"), vexo::VexoColumn("r", "float64"),
                           vexo::VexoColumn("e", "float32")};
  const vexo::VexoFrame out = t.write_to_vexo(writer, in);
  EXPECT_EQ(out.names(), (Names{"r", "i"}));
  ASSERT_EQ(writer.ops().size(), 2u);
  // The fill keeps the column's kind: 1.5 + 100 as a real for r, 9 + 100 as an integer for i.
  const core::Value want[] = {core::Value(101.5), core::Value(std::int64_t{109})};
  for (size_t j = 0; j < 2; ++j) {
    const auto& op = *writer.ops()[j];
    SCOPED_TRACE(out.names()[j]);
    EXPECT_EQ(op.class_name(), "VqT_FillNa");
    EXPECT_EQ(op.iframe().get_column(0), in.select(out.names()[j]).get_column(0));
    EXPECT_EQ(op.oframe().get_column(0), out.get_column(j));
    EXPECT_NE(out.get_column(j), op.iframe().get_column(0));  // a new column, never the input
    const core::Value& repl = op.params().at(core::Value("repl"));
    // The kind is compared apart from the value, so an integer fill exported as a real is caught
    // even if the two compare equal.
    EXPECT_EQ(repl.kind(), want[j].kind());
    EXPECT_EQ(repl, want[j]);
  }
  writer.add_frame(in, "input");
  writer.add_frame(out, "output");
  EXPECT_NO_THROW(vexo::save_pipeline_archive(writer, dir_ / "fill.vexo"));
  EXPECT_TRUE(vexo::check_export(t, X, t.transform(X)));
  // The value the transform fills with, in both.
  EXPECT_EQ(doubles(t.transform(X), "r")[1], 101.5);
  // An unfitted transformer has no fill to write, so the export raises as transform does.
  EXPECT_THROW(OutOfRangeImputer({"x"}).write_to_vexo(writer, in), ValueError);

  // A column without a value at fit fills with the integer 100, which the
  // fill of a real column refuses.
  OutOfRangeImputer empty({"e"});
  empty.fit(X);
  EXPECT_EQ(doubles(empty.transform(X), "e")[0], 100.0);
  // The message is compared in full, which pins the integer 100 as the refused value; transform
  // has just filled the same column with it.
  try {
    empty.write_to_vexo(writer, in);
    ADD_FAILURE() << "exported";
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "Parameter repl=100 should have type <class 'float'>, but has type int");
  }
}

}  // namespace
}  // namespace vennelcore::transformers::testing
