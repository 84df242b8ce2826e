/*
 * Runs the small adapter transformers on literal frames and arrays, then checks what each writes
 * when exported as scoring steps. The transform tests pin values, shapes and whether the caller's
 * data is copied, shared or changed. The export test compares step lists and column names, and for
 * the missing-value fill it also runs the steps against transform. Constructor parameters are
 * checked after a save and load for the fill and the padding.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/vexo_op_lines.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace helpers_test {

using framekit::DType;
using framekit::NdArray;
using namespace testing;

TEST_F(TransformersTest, NanReplaceFillsACopyOrTheCallersFrame) {
  const NanReplace defaults;
  EXPECT_EQ(py_repr(core::Value(defaults.get_params())), "{'copy': True, 'nan_replacement': ''}");

  Frame X({scalars({Scalar("a"), Scalar()}), reals({1.0, std::nan("")})}, {"s", "r"});
  NanReplace copying(Scalar("__NA__"));
  const Frame filled = copying.fit_transform(X, reals({1, 2}));
  EXPECT_EQ(values(filled, "s"), (std::vector<Scalar>{"a", "__NA__"}));
  // Text does not go into a numeric column.
  EXPECT_TRUE(filled.column("r").is_na(1));
  // Copying is the default, so the caller's frame keeps its missing text even though the returned
  // frame has it filled.
  EXPECT_TRUE(X.column("s").is_na(1));

  // With copying off, transform writes into X itself: its r column becomes 1.0, 0.0, and the
  // returned frame equals it. A caller that still needs the missing values must not use this form.
  NanReplace in_place(Scalar(0.0), false);
  const Frame same = in_place.transform(X);
  EXPECT_EQ(values(X, "r"), (std::vector<Scalar>{1.0, 0.0}));
  EXPECT_TRUE(same.equals(X));

  const auto loaded = round_trip(std::make_shared<NanReplace>(Scalar("__VAZ__NA__"), false));
  EXPECT_EQ(loaded->nan_replacement(), Scalar("__VAZ__NA__"));
  EXPECT_FALSE(loaded->copy());
}

TEST_F(TransformersTest, ToVectorFlattensRowByRow) {
  const toVector v;
  EXPECT_EQ(py_repr(core::Value(v.get_params(false))), "{'_vexo': True}");
  // A single column comes back one-dimensional, as (2,) and not (2, 1).
  const NdArray one = v.transform(Frame({texts({"x y", "z"})}, {"t"}));
  EXPECT_EQ(one.shape_str(), "(2,)");
  EXPECT_EQ(one.str_at(1), "z");
  // The columns (1, 2) and (3, 4) form the rows (1, 3) and (2, 4), so the flat result is 1, 3, 2,
  // 4.
  const NdArray flat = v.transform(Frame({reals({1, 2}), reals({3, 4})}, {"a", "b"}));
  EXPECT_EQ(flat.to_doubles(), (std::vector<double>{1, 3, 2, 4}));
}

TEST_F(TransformersTest, DenseTransformerFillsZeros) {
  // Row i owns the entries from indptr[i] up to indptr[i + 1]. Row 0 has entry 0, a 5 in column 2;
  // row 1 has entries 1 and 2, a 6 and a 7 in columns 0 and 1. The rest is filled with zeros.
  const SparseMatrix m{.rows = 2, .cols = 3, .indptr = {0, 1, 3}, .indices = {2, 0, 1}, .values = {5, 6, 7}};
  DenseTransformer d;
  const NdArray dense = d.fit_transform(m);
  EXPECT_EQ(dense.shape_str(), "(2, 3)");
  EXPECT_EQ(dense.to_doubles(), (std::vector<double>{0, 0, 5, 6, 7, 0}));
  SparseMatrix bad = m;
  // Valid columns are 0 to 2. Without the check, column 3 of row 0 would land at flat position 3,
  // which is the first cell of row 1.
  bad.indices[0] = 3;
  EXPECT_THROW(d.transform(bad), ValueError);
}

TEST_F(TransformersTest, ExpandTransformerPadsToMinDims) {
  const NdArray f32 = NdArray::from_vector(std::vector<float>{1, 2, 3, 4, 5}, 5, 1);
  const NdArray padded = ExpandTransformer(3).fit_transform(f32, reals({1, 2, 3, 4, 5}));
  EXPECT_EQ(padded.shape_str(), "(5, 3)");
  // Padding turns float32 into float64. The cases below that need no padding keep their type, so
  // the output type depends on the input's width.
  EXPECT_EQ(padded.dtype(), DType::float64);
  EXPECT_EQ(padded.get(4, 0), 5);
  EXPECT_EQ(padded.get(4, 2), 0);
  // Enough columns, or no minimum: the same array comes back.
  const NdArray wide = NdArray::zeros(DType::float32, {2, 3});
  EXPECT_EQ(ExpandTransformer(3).transform(wide).buffer(), wide.buffer());
  EXPECT_EQ(ExpandTransformer(std::nullopt).transform(f32).buffer(), f32.buffer());
  // No columns at all: zeros.
  EXPECT_EQ(ExpandTransformer(2).transform(NdArray::zeros(DType::float64, {3, 0})).shape_str(), "(3, 2)");
  // A one-dimensional array has no column count to pad, so it is refused rather than reshaped.
  EXPECT_THROW(ExpandTransformer(2).transform(NdArray::zeros(DType::float64, {3})), ValueError);

  for (int64_t bad : {0, -1}) {
    try {
      ExpandTransformer t(bad);
      ADD_FAILURE() << bad;
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), "ExpandTransformer: min_dims values should be > 0, got " + std::to_string(bad));
    }
  }
  EXPECT_EQ(round_trip(std::make_shared<ExpandTransformer>(4))->min_dims(), 4);
}

// The scoring-pipeline forms: the flat and dense steps write nothing, the
// fill writes one FillNa per column, the padding casts then adds zero
// columns named by the smallest free numbers.
TEST_F(TransformersTest, HelperExportsWriteTheirSteps) {
  using vexo::VexoColumn;
  using vexo::VexoFrame;
  // The int64 column shows that a step with nothing to pad also casts nothing:
  // ExpandTransformer(2) already has its two columns here and writes no ops.
  const VexoFrame ab{VexoColumn("a", "float64"), VexoColumn("b", "int64")};
  std::vector<std::unique_ptr<vexo::VexoExporter>> passing;
  passing.push_back(std::make_unique<toVector>());
  passing.push_back(std::make_unique<DenseTransformer>());
  passing.push_back(std::make_unique<ExpandTransformer>(2));
  passing.push_back(std::make_unique<ExpandTransformer>(std::nullopt));
  for (const auto& step : passing) {
    auto w = std::make_shared<vexo::VexoWriter>();
    EXPECT_EQ(step->write_to_vexo(*w, ab).names(), ab.names());
    EXPECT_TRUE(w->ops().empty());
  }

  auto w = std::make_shared<vexo::VexoWriter>();
  const VexoFrame texts{VexoColumn("s", "str"), VexoColumn("t", "str")};
  const VexoFrame filled = NanReplace(Scalar("__NA__")).write_to_vexo(*w, texts);
  EXPECT_EQ(filled.names(), (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(vexo_op_lines(*w), (std::vector<std::string>{"FillNa repl='__NA__'", "FillNa repl='__NA__'"}));
  // The empty default text is accepted here because there is no column whose type it could clash
  // with.
  EXPECT_EQ(NanReplace().write_to_vexo(*w, VexoFrame{}).size(), 0u);
  // The default replacement, the empty text, does not fit a number column.
  EXPECT_THROW(NanReplace().write_to_vexo(*w, VexoFrame{VexoColumn("r", "float64")}), AssertionError);
  Frame X({scalars({Scalar("a"), Scalar(), Scalar("c")})}, {"s"});
  NanReplace replace(Scalar("__NA__"));
  EXPECT_TRUE(vexo::check_export(replace, X, replace.transform(X)));

  // A new writer drops the fill steps, so the list below holds only what the padding wrote.
  w = std::make_shared<vexo::VexoWriter>();
  EXPECT_EQ(ExpandTransformer(4).write_to_vexo(*w, ab).names(),
            (std::vector<std::string>{"a", "b", "0", "1"}));
  // Only b needs the cast, since a is already float64. Going from two columns to four then takes
  // two new ones.
  EXPECT_EQ(vexo_op_lines(*w), (std::vector<std::string>{"AsType type='float64'", "NewColumn fill_value=0",
                                                         "NewColumn fill_value=0"}));
  const VexoFrame numbered{VexoColumn("0", "float64"), VexoColumn("2", "float64")};
  // 0 and 2 are taken, so the three added columns become 1, 3 and 4. Numbering by position instead
  // would start at 2 and repeat a name.
  EXPECT_EQ(ExpandTransformer(5).write_to_vexo(*w, numbered).names(),
            (std::vector<std::string>{"0", "2", "1", "3", "4"}));
  EXPECT_EQ(ExpandTransformer(2).write_to_vexo(*w, VexoFrame{}).names(),
            (std::vector<std::string>{"0", "1"}));
}

}  // namespace helpers_test

}  // namespace
}  // namespace vennelcore::transformers
