// CVCatNumEncode: out-of-fold statistics by text categories, its transform
// and its pipeline form.
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cat_num_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace cat_num_encode_pd_test {

using namespace testing;
using CatNumPdTest = CatNumF64Test;

TEST_F(CatNumPdTest, ConstructionSortsChecksAndNamesItsOutputs) {
  const auto made = std::dynamic_pointer_cast<CVCatNumEncode>(make_transformer(
      "CVCatNumEncode", core::ValueMap{{core::Value("cat_cols"), core::Value::list({"b", "a"})},
                                       {core::Value("num_cols"), core::Value::list({"c", "a2"})}}));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->column_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(made->input_feature_names(), (std::vector<std::string>{"a", "a2", "b", "c"}));
  try {
    CVCatNumEncode({"a", "x"}, {"x"});
    ADD_FAILURE() << "no refusal";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "Same columns, can't groupby: ['x']");
  }
  EXPECT_THROW(CVCatNumEncode({"a"}, {"x"}, {"median"}), ValueError);
  EXPECT_THROW(made->transform(Frame{{"a", texts({"p"})}, {"b", texts({"q"})}}), AttributeError);

  // Numeric columns outer, functions inner; one description each; global
  // values matched by exact name (price.mean is inside unit_price.mean).
  CVCatNumEncode enc({"k"}, {"unit_price", "price"}, {"mean", "max"}, 2);
  const Frame X{{"k", texts({"a", "a", "b", "b"})},
                {"price", reals({1, 2, 3, 4})},
                {"unit_price", reals({10, 20, 30, 40})}};
  const Frame out = enc.fit_transform_folds(X, {{.train = {2, 3}, .test = {0, 1}}, {.train = {0, 1}, .test = {2, 3}}});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"CVCatNumEnc:k:price.mean", "CVCatNumEnc:k:price.max",
                                                   "CVCatNumEnc:k:unit_price.mean", "CVCatNumEnc:k:unit_price.max"}));
  EXPECT_EQ(enc.global_mean(), (std::vector<double>{2.5, 4, 25, 40}));
  EXPECT_EQ(enc.feature_desc()[2], "Out-of-fold mean of 'unit_price' grouped by: ['k'] using 2 folds");
  // Each fold's rows: its group is absent from the other fold, so they take
  // the other fold's whole statistics.
  EXPECT_EQ(doubles(out, 0), (std::vector<double>{3.5, 3.5, 1.5, 1.5}));
}

TEST_F(CatNumPdTest, MissingCategoriesReadAsTheirTextAndUnseenOnesTakeTheGlobalValue) {
  // A missing number is the category "nan", a missing text "None"; 1 and
  // 1.0 differ.
  const Frame X{{"n", reals({1, 1, kNaN, kNaN, 2, 2})},
                {"t", opt_texts({"p", "p", std::nullopt, std::nullopt, "q", "q"})},
                {"x", reals({1, 3, 5, 7, 9, 20})}};
  const utils::FoldSet folds{{.train = {1, 3, 5}, .test = {0, 2, 4}}, {.train = {0, 2, 4}, .test = {1, 3, 5}}};
  CVCatNumEncode enc({"n", "t"}, {"x"}, {"mean"}, 2);
  EXPECT_EQ(doubles(enc.fit_transform_folds(X, folds), 0), (std::vector<double>{3, 1, 7, 5, 20, 9}));
  std::vector<std::string> keys;
  for (const Scalar& s : values(enc.table(), "n")) keys.push_back(s.as_string());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"1.0", "2.0", "nan"}));
  const Frame T{{"n", reals({kNaN, 1, 1})}, {"t", opt_texts({std::nullopt, "q", "p"})}, {"x", reals({0, 0, 0})}};
  // The missing pair's group, an unseen combination (the global mean 7.5)
  // and a seen one.
  EXPECT_EQ(doubles(enc.transform(T), 0), (std::vector<double>{6, 7.5, 2}));
  const Frame Tint{{"n", ints({1})}, {"t", texts({"p"})}, {"x", reals({0})}};
  EXPECT_EQ(doubles(enc.transform(Tint), 0), (std::vector<double>{7.5}));
  // transform, unlike the fit, refuses a drop name that is no output.
  CVCatNumEncode strict({"n", "t"}, {"x"}, {"mean"}, 2, 42, "KFold", std::nullopt, {"7_nothing"});
  EXPECT_EQ(strict.fit_transform_folds(X, folds).ncols(), 1u);
  EXPECT_THROW(strict.transform(T), KeyError);
}

TEST_F(CatNumPdTest, ExportMatchesTransform) {
  std::vector<OptText> c1;
  std::vector<double> c2, price, unit;
  for (int i = 0; i < 60; ++i) {
    c1.push_back(i % 11 == 0 ? std::nullopt : OptText(std::string(1, char('a' + i % 4))));
    c2.push_back(i == 5 ? 9 : i % 7 == 0 ? kNaN : i % 3);
    price.push_back(i % 13 == 0 ? kNaN : i * 1.5);
    unit.push_back(i == 7 ? kInf : i % 5);
  }
  const Frame X{{"k", opt_texts(c1)}, {"j", Column::from_vector(c2)}, {"price", Column::from_vector(price)},
                {"unit", Column::from_vector(unit)}};
  const Frame S{{"price", reals({1, 2, 3, kNaN, 5, 6})},
                {"j", reals({0, kNaN, 9, 7, 2, 0})},
                {"unit", reals({1, 2, 3, 4, 5, 6})},
                {"k", opt_texts({"a", std::nullopt, "b", "q", "c", std::nullopt})}};
  for (const auto& min_rows : {std::optional<double>(), std::optional<double>(3)}) {
    SCOPED_TRACE(min_rows ? "with rare categories" : "without");
    CVCatNumEncode enc({"k", "j"}, {"unit", "price"}, {"mean", "std", "amin"}, 3, 42, "KFold", min_rows,
                       {"1_CVCatNumEnc:j:k:price.amin"});
    enc.fit_transform(X);
    const Frame want = enc.transform(S);
    EXPECT_EQ(want.ncols(), 5u);
    EXPECT_TRUE(vexo::check_export(enc, S, want));
    EXPECT_TRUE(vexo::check_export(enc, X, enc.transform(X)));
  }
}

// The pipeline steps in order: a text cast only for a key column that is not
// text, a missing-category fill for each, one lookup, then one fill per
// output, a missing global value included; a drop name without a gene id
// names no output.
TEST_F(CatNumPdTest, ExportWritesOneFillPerOutputEvenForAMissingGlobalValue) {
  const Frame X{{"k", texts({"a", "a", "b", "b"})},
                {"j", reals({1, 2, 1, 2})},
                {"price", reals({1, 2, 3, 4})},
                {"blank", reals({kNaN, kNaN, kNaN, kNaN})}};
  CVCatNumEncode enc({"k", "j"}, {"price", "blank"}, {"mean"}, 2, 42, "KFold", std::nullopt,
                     {"nogeneid", "3_CVCatNumEnc:j:k:price.mean"});
  enc.fit_transform(X);
  ASSERT_TRUE(std::isnan(enc.global_mean()[0]));
  vexo::VexoWriter w;
  const vexo::VexoFrame out =
      enc.write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("k", "str"), vexo::VexoColumn("j", "float64"),
                                           vexo::VexoColumn("price", "float64")});
  std::vector<std::string> ops;
  for (const auto& op : w.ops()) ops.emplace_back(op->class_name());
  EXPECT_EQ(ops, (std::vector<std::string>{"VqT_AsType", "VqT_FillNa", "VqT_FillNa", "VqT_Map", "VqT_FillNa",
                                           "VqT_FillNa"}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.get_column(0).name(), "CVCatNumEnc:j:k:blank.mean");
  const Frame S{
      {"k", texts({"a", "zz"})}, {"j", reals({1, 1})}, {"price", reals({0, 0})}, {"blank", reals({0, 0})}};
  // transform refuses the drop name without a gene id; the runtime agrees
  // with transform without it.
  EXPECT_THROW(enc.transform(S), KeyError);
  CVCatNumEncode plain({"k", "j"}, {"price", "blank"}, {"mean"}, 2, 42, "KFold", std::nullopt,
                       {"3_CVCatNumEnc:j:k:price.mean"});
  plain.fit_transform(X);
  EXPECT_TRUE(vexo::check_export(plain, S, plain.transform(S)));
}

}  // namespace cat_num_encode_pd_test

}  // namespace
}  // namespace vennelcore::transformers
