#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "cat_num_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace cat_num_encode_test {

using namespace testing;

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "row " << i;
}

class CatNumTest : public TransformersTest {};

TEST_F(CatNumTest, NamesPlanAndDescriptions) {
  CVCatNumEncodeDT enc({"size", "colour"}, {"weight", "price"}, {"mean", "sd"});
  const Frame X{{"colour", texts({"r", "r", "g", "g"})},
                {"size", texts({"s", "s", "s", "l"})},
                {"price", reals({1, 2, 3, 4})},
                {"weight", reals({5, 6, 7, 8})}};
  const Frame out =
      enc.fit_transform_folds(X, {{.train = {2, 3}, .test = {0, 1}}, {.train = {0, 1}, .test = {2, 3}}});
  const std::string p = "CVCatNumEnc:colour:size:";
  EXPECT_EQ(enc.output_feature_names(),
            (std::vector<std::string>{p + "price.mean", p + "price.sd", p + "weight.mean", p + "weight.sd"}));
  EXPECT_EQ(out.names(), enc.output_feature_names());
  EXPECT_EQ(enc.col_list(),
            (std::vector<std::string>{p + "price.mean", p + "weight.mean", p + "price.sd", p + "weight.sd"}));
  EXPECT_EQ(enc.table().names()[0], "colour");
  EXPECT_EQ(enc.table().names()[1], "size");
  EXPECT_EQ(
      enc.feature_desc()[1],
      "Out-of-fold sd of 'price' grouped by: ['colour', 'size'] using 5 folds [internal:('mean', None)]");
  struct Case {
    std::vector<std::string> func, names;
  };
  for (const Case& c : {Case{{"mean", "sd", "mean", "mean"}, {"mean0", "sd", "mean1", "mean2"}},
                        Case{{"mean", "mean"}, {"mean0", "mean1"}}, Case{{"max"}, {"max"}}}) {
    EXPECT_EQ(CVCatNumEncodeDT::func_names(c.func), c.names);
  }
  // A statistic it does not compute fails the fit, naming it, after the
  // output names and descriptions are written.
  CVCatNumEncodeDT median({"a"}, {"x"}, {"mean", "median"}, 2);
  const Frame Y{{"a", texts({"u", "u", "v", "v"})}, {"x", reals({1, 2, 3, 4})}};
  const utils::FoldSet two{{.train = {0, 2}, .test = {1, 3}}, {.train = {1, 3}, .test = {0, 2}}};
  try {
    median.fit_transform_folds(Y, two);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("'median'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("'sd'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(median.output_feature_names(),
            (std::vector<std::string>{"CVCatNumEnc:a:x.mean", "CVCatNumEnc:a:x.median"}));
  EXPECT_TRUE(median.global_mean().empty());
}

// Every variant writes the numeric column between single quotes as it
// stands, and the key columns as a list literal.
TEST_F(CatNumTest, DescriptionsQuoteTheNumericColumnAsItStands) {
  const Frame X{{"k'", texts({"a", "a", "b", "b"})}, {"o'x", reals({1, 2, 3, 4})}};
  const utils::FoldSet folds{{.train = {0, 2}, .test = {1, 3}}, {.train = {1, 3}, .test = {0, 2}}};
  CVCatNumEncodeDT dt({"k'"}, {"o'x"}, {"mean"}, 2);
  CVCatNumEncodeF f({"k'"}, {"o'x"}, {{"mean"}}, 2);
  CVCatNumEncode pd({"k'"}, {"o'x"}, {"mean"}, 2);
  dt.fit_transform_folds(X, folds);
  f.fit_transform_folds(X, folds);
  pd.fit_transform_folds(X, folds);
  const std::string tail = " grouped by: [\"k'\"] using 2 folds";
  EXPECT_EQ(dt.feature_desc(),
            (std::vector<std::string>{"Out-of-fold mean of 'o'x'" + tail + " [internal:('mean', None)]"}));
  EXPECT_EQ(f.feature_desc(),
            (std::vector<std::string>{"Out-of-fold mean.0 of 'o'x'" + tail + " [internal:('mean', None)]"}));
  EXPECT_EQ(pd.feature_desc(), (std::vector<std::string>{"Out-of-fold mean of 'o'x'" + tail}));
}

// Two folds over a, a, b, b, a, b; x = 1, 2, 3, 4, 5, inf.
TEST_F(CatNumTest, OutOfFoldValuesFillsAndStoredTable) {
  const Frame X{{"c", texts({"a", "a", "b", "b", "a", "b"})}, {"x", reals({1, 2, 3, 4, 5, kInf})}};
  const utils::FoldSet folds{{.train = {1, 3, 5}, .test = {0, 2, 4}},
                             {.train = {0, 2, 4}, .test = {1, 3, 5}}};
  CVCatNumEncodeDT mean({"c"}, {"x"}, {"mean"});
  // Fold 0 learns a -> 2, b -> inf (its fallback, the fold mean, is inf too,
  // and an infinite fold fill stays); fold 1 learns a -> 3, b -> 3.
  std::vector<double> got = doubles(mean.fit_transform_folds(X, folds), 0);
  EXPECT_EQ(got[2], kInf);
  got[2] = 0;
  expect_near(got, {2, 3, 0, 3, 2, 3});
  expect_near(mean.global_mean(), {-9999});  // the mean over all rows is infinite
  {
    // The consistency checks refuse the infinity the fold fill let through;
    // without an infinite fill they have nothing to refuse.
    struct StrictChecks {
      core::Value saved = config::config().get("hard_asserts");
      StrictChecks() { config::config().set("hard_asserts", true); }
      ~StrictChecks() { config::config().set("hard_asserts", saved); }
    } strict;
    CVCatNumEncodeDT checked({"c"}, {"x"}, {"mean"});
    try {
      checked.fit_transform_folds(X, folds);
      ADD_FAILURE() << "an infinite output passed the checks";
    } catch (const AssertionError& e) {
      EXPECT_STREQ(e.what(), "Got inf in CVNCE");
    }
    const Frame finite{{"c", texts({"a", "a", "b", "b"})}, {"x", reals({1, 2, 3, 4})}};
    CVCatNumEncodeDT ok({"c"}, {"x"}, {"mean"});
    EXPECT_NO_THROW(ok.fit_transform_folds(
        finite, {{.train = {0, 2}, .test = {1, 3}}, {.train = {1, 3}, .test = {0, 2}}}));
  }
  CVCatNumEncodeDT sd({"c"}, {"x"}, {"sd"});
  // A one-row group's sd takes the fold's sd: fold 0 trains on 2, 4, inf.
  const Frame s =
      sd.fit_transform_folds(X.rows(std::vector<int64_t>{0, 1, 2, 3}), {{.train = {0, 1, 2}, .test = {3}},
                                                                        {.train = {1, 2, 3}, .test = {0}},
                                                                        {.train = {0, 3}, .test = {1, 2}}});
  // Fold 0: b holds the single value 3, so the fold sd of 1, 2, 3 (1.0);
  // fold 1: a holds the single value 2, so the sd of 2, 3, 4 (1.0); fold 2:
  // both groups hold one value, so the sd of 1, 4.
  expect_near(doubles(s, 0), {1.0, std::sqrt(4.5), std::sqrt(4.5), 1.0});
  // The stored table: a -> sd(1, 2), b -> sd(3, 4).
  expect_near(doubles(sd.table(), 1), {std::sqrt(0.5), std::sqrt(0.5)});
  // New rows: seen levels take the table, unseen ones the full-data value.
  const Frame t = mean.transform(Frame{{"c", texts({"b", "z"})}, {"x", reals({0, 0})}});
  expect_near(doubles(t, 0), {-9999, -9999});
  // A level whose full-data statistic is missing (the sd of one value) holds
  // the sentinel in the stored table, not the full-data sd of 1, 2, 3.
  CVCatNumEncodeDT single({"c"}, {"x"}, {"sd"});
  single.fit_transform_folds(Frame{{"c", texts({"a", "a", "b"})}, {"x", reals({1, 2, 3})}},
                             {{.train = {0, 2}, .test = {1}}, {.train = {1}, .test = {0, 2}}});
  expect_near(doubles(single.table(), 1), {std::sqrt(0.5), -9999});
  expect_near(single.global_mean(), {1.0});
  expect_near(doubles(single.transform(Frame{{"c", texts({"b", "z"})}, {"x", reals({0, 0})}}), 0),
              {-9999, 1.0});
}

TEST_F(CatNumTest, AFoldPlanThatFailsLeavesNoOutputNamesAndNoTables) {
  // Fewer rows than folds fail the fold plan, which comes after the output
  // names and tables are emptied: the earlier fit no longer serves.
  const Frame X{{"c", texts({"a", "a", "b", "b"})}, {"x", reals({1, 2, 3, 4})}};
  CVCatNumEncodeDT enc({"c"}, {"x"}, {"mean"}, 2);
  enc.fit_transform(X);
  ASSERT_EQ(enc.output_feature_names().size(), 1u);
  EXPECT_ANY_THROW(enc.fit_transform(X.rows(framekit::Slice{0, 1})));
  EXPECT_TRUE(enc.output_feature_names().empty());
  EXPECT_ANY_THROW(enc.transform(X));
  // A missing input column fails before that, and the fit stays as it was.
  enc.fit_transform(X);
  EXPECT_ANY_THROW(enc.fit_transform(Frame{{"c", texts({"a"})}}));
  EXPECT_EQ(enc.output_feature_names().size(), 1u);
  EXPECT_EQ(enc.transform(X).nrows(), 4u);
}

// A column that is both a category and a numeric column groups by its
// values and averages them: each held-out row reads its own value back
// where its category was seen in the other fold. The caller's frame stays.
TEST_F(CatNumTest, AColumnInBothListsGroupsAndAveragesItself) {
  const Frame X{{"k", reals({1, 1, 2, 2})}};
  CVCatNumEncodeDT enc({"k"}, {"k"}, {"mean"});
  const Frame out =
      enc.fit_transform_folds(X, {{.train = {0, 2}, .test = {1, 3}}, {.train = {1, 3}, .test = {0, 2}}});
  expect_near(doubles(out, 0), {1, 1, 2, 2});
  EXPECT_EQ(X.ncols(), 1u);
  EXPECT_EQ(X.names(), std::vector<std::string>{"k"});
}

TEST_F(CatNumTest, UnseenCategoryGetsTheGlobalStatisticNotTheMissingGroups) {
  std::vector<std::optional<std::string>> c;
  std::vector<double> v;
  const std::vector<std::optional<std::string>> levels = {"a", "b", "c", std::nullopt};
  const std::vector<double> values = {0, 1, 2, 100};
  for (int r = 0; r < 10; ++r) {
    for (size_t k = 0; k < levels.size(); ++k) {
      c.push_back(levels[k]);
      v.push_back(values[k]);
    }
  }
  const Frame X{{"c", Column::from_strings(c)}, {"v", Column::from_vector(v)}};
  const Frame S{{"c", Column::from_strings(std::vector<std::optional<std::string>>{"zz", std::nullopt, "a"})},
                {"v", reals({0, 0, 0})}};
  for (const std::optional<double> min_rows : {std::optional<double>(), std::optional<double>(2)}) {
    SCOPED_TRACE(min_rows ? "min_rows" : "no min_rows");
    auto enc =
        std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"c"}, std::vector<std::string>{"v"},
                                           std::vector<std::string>{"mean"}, 3, 42, "KFold", min_rows);
    enc->fit_transform(X);
    const Frame want = enc->transform(S);
    expect_near(doubles(want, 0), {25.75, 100, 0});
    EXPECT_TRUE(vexo::check_export(*enc, S, want));
  }
}

TEST_F(CatNumTest, ExportMatchesTransformWithRareMissingAndUnseenLevels) {
  std::vector<std::optional<std::string>> c1;
  std::vector<int64_t> c2;
  std::vector<double> price, unit_price;
  for (int i = 0; i < 60; ++i) {
    c1.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>(std::string(1, char('a' + i % 4))));
    c2.push_back(i % 3);
    price.push_back(i % 13 == 0 ? kNaN : i * 1.5);
    unit_price.push_back(i == 7 ? kInf : i % 5);
  }
  const Frame X{{"k", Column::from_strings(c1)},
                {"j", Column::from_vector(c2)},
                {"price", Column::from_vector(price)},
                {"unit_price", Column::from_vector(unit_price)}};
  auto enc = std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"k", "j"},
                                                std::vector<std::string>{"unit_price", "price"},
                                                std::vector<std::string>{"min", "max", "sd"}, 3, 42, "KFold",
                                                6, std::vector<std::string>{"1_CVCatNumEnc:j:k:price.max"});
  const Frame fitted = enc->fit_transform(X);
  EXPECT_EQ(fitted.ncols(), 5u);
  // No missing value is left; a fold whose training rows hold the infinite
  // unit price fills with its infinite statistic as it stands.
  for (size_t j = 0; j < fitted.ncols(); ++j) {
    for (const double v : doubles(fitted, j)) ASSERT_FALSE(std::isnan(v));
  }
  const Frame S{
      {"price", reals({1, kInf, -kInf, kNaN, 2})},
      {"j", ints({0, 1, 2, 7, 1})},
      {"unit_price", reals({1, 2, 3, 4, 5})},
      {"k", Column::from_strings(std::vector<std::optional<std::string>>{"a", std::nullopt, "q", "b", "c"})}};
  const Frame want = enc->transform(S);
  // Exact names: unit_price's outputs never stand in for price's.
  EXPECT_EQ(want.names(),
            (std::vector<std::string>{"CVCatNumEnc:j:k:price.min", "CVCatNumEnc:j:k:price.sd",
                                      "CVCatNumEnc:j:k:unit_price.min", "CVCatNumEnc:j:k:unit_price.max",
                                      "CVCatNumEnc:j:k:unit_price.sd"}));
  EXPECT_TRUE(vexo::check_export(*enc, S, want));
  EXPECT_TRUE(vexo::check_export(*enc, X, enc->transform(X)));
  EXPECT_TRUE(round_trip(enc)->transform(S).equals(want));
  // The fills come in output order (numeric column outer), not in the
  // table's statistic-major order.
  vexo::VexoWriter w;
  enc->write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("k", "str"), vexo::VexoColumn("j", "int64")});
  std::vector<std::string> filled;
  for (const auto& op : w.ops()) {
    if (op->class_name() == "VqT_FillNa") filled.push_back(op->oframe().names().at(0));
  }
  EXPECT_EQ(filled, enc->output_feature_names());
  const auto made = make_transformer("CVCatNumEncodeDT",
                                     core::ValueMap{{core::Value("cat_cols"), core::Value::list({"k"})},
                                                    {core::Value("num_cols"), core::Value::list({"price"})},
                                                    {core::Value("func"), core::Value("sd")}});
  EXPECT_EQ(made->pretty_name(), "NumEncoding");
}

// Under a float32 engine width transform casts its outputs; the pipeline's
// columns keep the lookup's float64 and agree with transform to float32
// precision, for the framekit, text-keyed and pandas-style encoders alike.
TEST_F(CatNumTest, ExportsKeepTheLookupsTypeUnderAFloat32Width) {
  ScopedPrecision f32(framekit::DType::float32);
  const Frame X{{"k", texts({"a", "a", "b", "b", "c", "c", "a", "b"})},
                {"price", reals({1.1, 2.3, 3.7, 4.1, 5.9, 6.3, 7.7, 8.9})}};
  const Frame S{{"k", texts({"a", "b", "c", "zz"})}, {"price", reals({0, 0, 0, 0})}};
  const std::vector<std::pair<const char*, std::shared_ptr<FrameTransformer>>> encoders = {
      {"framekit",
       std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"k"}, std::vector<std::string>{"price"},
                                          std::vector<std::string>{"mean", "sd"}, 2)},
      {"text-keyed",
       std::make_shared<CVCatNumEncodeF>(std::vector<std::string>{"k"}, std::vector<std::string>{"price"},
                                         std::vector<CatNumStat>{{"mean"}, {"std", true}}, 2)},
      {"pandas-style",
       std::make_shared<CVCatNumEncode>(std::vector<std::string>{"k"}, std::vector<std::string>{"price"},
                                        std::vector<std::string>{"mean", "max"}, 2)}};
  for (const auto& [what, enc] : encoders) {
    SCOPED_TRACE(what);
    enc->fit_transform(X);
    const Frame want = enc->transform(S);
    EXPECT_EQ(want.column(0).stype(), framekit::SType::float32);
    vexo::VexoWriter w;
    const vexo::VexoFrame out = enc->write_to_vexo(
        w, vexo::VexoFrame{vexo::VexoColumn("k", "str"), vexo::VexoColumn("price", "float64")});
    ASSERT_EQ(out.size(), 2u);
    for (const vexo::VexoColumn& c : out) EXPECT_EQ(c.type(), vexo::VexoType::FLOAT64) << c.name();
    EXPECT_TRUE(vexo::check_export(*enc, S, want));
  }
}

// Numeric columns given as lists are sorted as lists, then unrolled: the
// names inside a list keep their order. Plain names are sorted; a mix of
// plain names and lists is refused.
TEST_F(CatNumTest, NumericColumnListsAreSortedBeforeTheyAreUnrolled) {
  auto build = [](core::Value num_cols) {
    return std::dynamic_pointer_cast<CVCatNumEncodeDT>(make_transformer(
        "CVCatNumEncodeDT", core::ValueMap{{core::Value("cat_cols"), core::Value::list({"k"})},
                                           {core::Value("num_cols"), std::move(num_cols)}}));
  };
  const struct {
    core::Value num_cols;
    std::vector<std::string> want;
  } cases[] = {
      {.num_cols = core::Value::list({"y", "x"}), .want = {"x", "y"}},
      {.num_cols = core::Value::list({core::Value::list({"y", "x"})}), .want = {"y", "x"}},
      {.num_cols = core::Value::list({core::Value::list({"z", "b"}), core::Value::list({"a", "w"})}),
       .want = {"a", "w", "z", "b"}},
  };
  for (const auto& c : cases) {
    const auto enc = build(c.num_cols);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->numerical_cols(), c.want);
    // The text-keyed variants take their numeric columns the same way.
    const core::ValueMap args{{core::Value("cat_cols"), core::Value::list({"k"})},
                              {core::Value("num_cols"), c.num_cols}};
    const auto f = std::dynamic_pointer_cast<CVCatNumEncodeF>(make_transformer("CVCatNumEncodeF", args));
    const auto pd = std::dynamic_pointer_cast<CVCatNumEncode>(make_transformer("CVCatNumEncode", args));
    ASSERT_TRUE(f && pd);
    EXPECT_EQ(f->numerical_cols(), c.want);
    EXPECT_EQ(pd->numerical_cols(), c.want);
  }
  EXPECT_EQ(build(core::Value::list({core::Value::list({"y", "x"})}))->input_feature_names(),
            (std::vector<std::string>{"k", "x", "y"}));
  EXPECT_THROW(build(core::Value::list({core::Value("a"), core::Value::list({"y", "x"})})), TypeError);
  // Both variants name their outputs in that order.
  const Frame X{
      {"k", Column::from_strings(std::vector<std::optional<std::string>>{"a", "a", "b", "b", "a", "b"})},
      {"x", reals({1, 2, 3, 4, 5, 6})},
      {"y", reals({6, 5, 4, 3, 2, 1})}};
  const auto nested = core::Value::list({core::Value::list({"y", "x"})});
  EXPECT_EQ(build(nested)->fit_transform(X).names(),
            (std::vector<std::string>{"CVCatNumEnc:k:y.mean", "CVCatNumEnc:k:x.mean"}));
  const core::ValueMap pandas{{core::Value("use_pandas"), core::Value(true)}};
  EXPECT_EQ(build(nested)->fit_transform(X, std::nullopt, pandas).names(),
            (std::vector<std::string>{"CVCatNumEnc:k:y.mean.0", "CVCatNumEnc:k:x.mean.0"}));
}

// A missing category is rare like any other: one missing row among
// min_rows 3 shares the pooled group of the rare level "c", in the fitted
// table, out of fold and for new rows, in every variant of the encoder.
TEST_F(CatNumTest, ARareMissingCategoryIsPooledWithTheRareOnes) {
  const Frame X{{"k", Column::from_strings(std::vector<std::optional<std::string>>{
                          "a", "a", "a", "b", "b", "b", "c", std::nullopt, "a", "b"})},
                {"v", reals({1, 1, 1, 5, 5, 5, 20, 40, 1, 5})}};
  const utils::FoldSet folds{{.train = {2, 5, 7, 8}, .test = {0, 1, 3, 4, 6, 9}},
                             {.train = {0, 1, 3, 4, 6, 9}, .test = {2, 5, 7, 8}}};
  const Frame T{{"k", Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt, "c", "a"})},
                {"v", reals({0, 0, 0})}};
  struct Case {
    const char* variant;
    std::function<Frame()> fit;
    std::function<Frame()> apply;
    std::function<const Frame&()> table;
  };
  auto dt = std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"k"}, std::vector<std::string>{"v"},
                                               std::vector<std::string>{"mean"}, 3, 42, "KFold", 3);
  CVCatNumEncodeF f({"k"}, {"v"}, {{"mean"}}, 3, 42, "KFold", 3);
  CVCatNumEncode pd({"k"}, {"v"}, {"mean"}, 3, 42, "KFold", 3);
  for (const Case& c :
       {Case{"frames", [&] { return dt->fit_transform_folds(X, folds); }, [&] { return dt->transform(T); },
             [&]() -> const Frame& { return dt->table(); }},
        Case{"text keys", [&] { return f.fit_transform_folds(X, folds); }, [&] { return f.transform(T); },
             [&]() -> const Frame& { return f.table(); }},
        Case{"data-frame keys", [&] { return pd.fit_transform_folds(X, folds); },
             [&] { return pd.transform(T); }, [&]() -> const Frame& { return pd.table(); }}}) {
    SCOPED_TRACE(c.variant);
    const Frame out = c.fit();
    EXPECT_EQ(c.table().nrows(), 3u);
    // Out of fold, "c" takes the missing row's value and the missing row
    // that of "c".
    expect_near(doubles(out, 0), {1, 1, 1, 5, 5, 5, 40, 20, 1, 5});
    // New rows: missing and "c" alike take the pooled mean 30.
    expect_near(doubles(c.apply(), 0), {30, 30, 1});
  }
  // The pipeline and a stored encoder pool the missing category too.
  EXPECT_TRUE(vexo::check_export(*dt, T, dt->transform(T)));
  EXPECT_TRUE(round_trip(dt)->transform(T).equals(dt->transform(T)));
  // Integer codes: the pooled value is the lowest code training left free.
  const Frame N{{"k", Column::from_scalars({Scalar(1), Scalar(1), Scalar(1), Scalar(2), Scalar(2), Scalar(2),
                                            Scalar(3), Scalar::na(), Scalar(1), Scalar(2)},
                                           framekit::SType::int32)},
                {"v", X.column("v")}};
  const Frame NT{{"k", Column::from_scalars({Scalar::na(), Scalar(3), Scalar(1)}, framekit::SType::int32)},
                 {"v", reals({0, 0, 0})}};
  expect_near(doubles(dt->fit_transform_folds(N, folds), 0), {1, 1, 1, 5, 5, 5, 40, 20, 1, 5});
  expect_near(doubles(dt->transform(NT), 0), {30, 30, 1});
  EXPECT_TRUE(vexo::check_export(*dt, NT, dt->transform(NT)));
}

}  // namespace cat_num_encode_test

}  // namespace
}  // namespace vennelcore::transformers
