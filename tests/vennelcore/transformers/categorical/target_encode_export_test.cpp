// The target encoders in the scoring pipeline: the runtime on each export
// gives what transform gives, on frames with values never seen in fitting,
// missing values (a category of their own in fitting), rare categories and
// keys of another type.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/cluster_te.h"
#include "vennelcore/transformers/categorical/num_to_cat_te.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/text/text_cluster_te.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;
using core::ValueMap;
using OptText = std::optional<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Column opt_texts(std::vector<OptText> v) { return Column::from_strings(v); }

// The names of the columns the export of `object` returns for a pipeline
// whose input columns are those of `frame`.
std::vector<std::string> exported_names(const vexo::VexoExporter& object, const Frame& frame) {
  vexo::VexoWriter w;
  std::vector<vexo::VexoColumn> cols;
  for (size_t j = 0; j < frame.ncols(); ++j)
    cols.emplace_back(frame.names()[j], vexo::typemap(frame.columns()[j].stype()));
  return object.write_to_vexo(w, vexo::VexoFrame(cols)).names();
}

// 40 rows over a city (a frequent, b frequent, r rare, missing frequent)
// and a code (1, 2, 3 frequent; 4 rare), a binary and a three-class target.
struct Cities {
  Frame X;
  Column y;
  Column y3;
};
Cities cities() {
  std::vector<OptText> city;
  std::vector<int64_t> code, y, y3;
  for (int i = 0; i < 40; ++i) {
    city.push_back(i == 5 ? OptText("r") : i % 4 == 3 ? std::nullopt : OptText(i % 4 == 0 ? "a" : "b"));
    code.push_back(i == 6 ? 4 : 1 + i % 3);
    y.push_back((i % 4 == 3 || i % 5 == 0) ? 1 : 0);
    y3.push_back(i % 4 == 3 ? 2 : i % 3 == 0 ? 1 : 0);
  }
  return {Frame{{"city", opt_texts(city)}, {"code", Column::from_vector(code)}}, Column::from_vector(y),
          Column::from_vector(y3)};
}

// Seen, missing, rare and unseen cities; a real code that stands for an
// integer one, a fractional one, an unseen and a missing code. (zz, 3)
// must not find the training combination (missing, 3).
Frame city_scores() {
  return Frame{{"code", reals({1, 2.0, 3, 4, 2.5, 9, kNaN, 1, 3})},
               {"city", opt_texts({"a", std::nullopt, "r", "b", "zz", "a", "b", std::nullopt, "zz"})}};
}

TEST_F(TransformersTest, TargetEncodingExportMatchesTransform) {
  const Cities d = cities();
  const Frame S = city_scores();
  for (const auto dtype : {framekit::DType::float64, framekit::DType::float32}) {
    metrics::ScopedDtypeGlobal precision(dtype);
    for (const std::optional<double> min_rows : {std::optional<double>(3), std::optional<double>()}) {
      SCOPED_TRACE(min_rows ? "with rare categories" : "without");
      auto enc = std::make_shared<CVTargetEncodeDT>(
          TargetEncodeParams{.cat_cols = {"code", "city"}, .num_folds = 3, .min_rows = min_rows});
      enc->fit_transform(d.X, d.y);
      const Frame want = enc->transform(S);
      EXPECT_TRUE(vexo::check_export(*enc, S, want));
      EXPECT_TRUE(vexo::check_export(*enc, d.X, enc->transform(d.X)));
    }
  }
}

TEST_F(TransformersTest, TargetEncodingExportKeepsTheLookupsType) {
  // Under a float32 engine width transform casts; the pipeline's columns
  // keep the tables' float64 and agree with transform to float32 precision.
  metrics::ScopedDtypeGlobal precision(framekit::DType::float32);
  const Cities d = cities();
  for (const std::optional<double> min_rows : {std::optional<double>(3), std::optional<double>()}) {
    auto enc = std::make_shared<CVTargetEncodeDT>(
        TargetEncodeParams{.cat_cols = {"city"}, .num_folds = 3, .min_rows = min_rows, .multi_class = true});
    enc->fit_transform(d.X, d.y3);
    vexo::VexoWriter w;
    const vexo::VexoFrame out =
        enc->write_to_vexo(w, vexo::VexoFrame({vexo::VexoColumn("city", vexo::VexoType::STR),
                                               vexo::VexoColumn("code", vexo::VexoType::INT64)}));
    ASSERT_EQ(out.size(), 3u);
    for (const vexo::VexoColumn& c : out) EXPECT_EQ(c.type(), vexo::VexoType::FLOAT64) << c.name();
    EXPECT_TRUE(vexo::check_export(*enc, city_scores(), enc->transform(city_scores())));
  }
}

TEST_F(TransformersTest, TargetEncodingExportGivesUnseenTheEncodingOfMissing) {
  // A missing city is a category of training; the replacer makes a city
  // never seen (zz) missing, so both take that category's encoding, in the
  // pipeline as in transform.
  ScopedPrecision f64(framekit::DType::float64);
  auto enc = std::make_shared<CVTargetEncodeDT>(
      TargetEncodeParams{.cat_cols = {"city"}, .num_folds = 2, .min_rows = 2});
  const Frame X{{"city", opt_texts({"a", "b", "a", "a", "b", "c", std::nullopt, std::nullopt})}};
  enc->fit_transform(X, ints({1, 1, 0, 1, 0, 0, 1, 1}));
  const Frame S{{"city", opt_texts({"zz", std::nullopt, "c", "a"})}};
  const Frame want = enc->transform(S);
  const double prior = enc->nan_filler()[0].second;
  EXPECT_EQ(want.column(0).get(0).as_double(), want.column(0).get(1).as_double());
  EXPECT_NE(want.column(0).get(1).as_double(), prior);
  EXPECT_TRUE(vexo::check_export(*enc, S, want));
}

TEST_F(TransformersTest, TargetEncodingExportOfClassesReductionAndDrops) {
  ScopedPrecision f64(framekit::DType::float64);
  const Cities d = cities();
  const Frame S = city_scores();
  // Three classes, one column each, the second dropped; then reduced to
  // two latent columns.
  auto classes = std::make_shared<CVTargetEncodeDT>(TargetEncodeParams{
      .cat_cols = {"city"}, .num_folds = 3, .min_rows = 3, .multi_class = true,
      .output_features_to_drop = {"3_CVTE:city.1"}});
  classes->fit_transform(d.X, d.y3);
  const Frame want = classes->transform(S);
  EXPECT_EQ(want.names(), (std::vector<std::string>{"CVTE:city.0", "CVTE:city.2"}));
  EXPECT_EQ(exported_names(*classes, S), want.names());
  EXPECT_TRUE(vexo::check_export(*classes, S, want));

  auto reduced = std::make_shared<CVTargetEncodeDT>(TargetEncodeParams{
      .cat_cols = {"city", "code"}, .num_folds = 3, .min_rows = 3, .multi_class = true, .max_k = 2});
  reduced->fit_transform(d.X, d.y3);
  ASSERT_TRUE(reduced->fitted_k());
  EXPECT_TRUE(vexo::check_export(*reduced, S, reduced->transform(S)));
}

TEST_F(TransformersTest, TargetEncodingExportRefusals) {
  const Cities d = cities();
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("city", vexo::VexoType::STR),
                           vexo::VexoColumn("code", vexo::VexoType::INT64)};
  EXPECT_THROW(CVTargetEncodeDT(TargetEncodeParams{.cat_cols = {"city"}}).write_to_vexo(w, in), AssertionError);
  try {
    CVTargetEncodeF(TargetEncodeParams{.cat_cols = {"city"}}).write_to_vexo(w, in);
    ADD_FAILURE() << "no refusal";
  } catch (const DeprecationWarning& e) {
    EXPECT_STREQ(e.what(), "use CVTargetEncodeDT instead");
  }
  // The text-cluster encoder has no pipeline form, fitted or not.
  TextClustTETransformer text(TextClustTEParams{.txt_cols = {"city"}});
  for (int fitted = 0; fitted < 2; ++fitted) {
    try {
      text.write_to_vexo(w, in);
      ADD_FAILURE() << "no refusal";
    } catch (const NotImplementedError& e) {
      EXPECT_STREQ(e.what(), "Method write_to_vexo() is not implemented for TextClustTETransformer");
    }
    const Frame docs{{"city", texts({"red car", "blue car", "red bus", "blue bus", "red car", "blue car"})}};
    text.fit_transform(docs, ints({1, 0, 1, 0, 1, 0}));
  }
  EXPECT_TRUE(w.ops().empty());
}

// Two numeric columns with missing values and a category beside them; the
// target follows the first.
struct Numbers {
  Frame X;
  Column y;
};
Numbers numbers() {
  std::vector<double> income, age;
  std::vector<OptText> city;
  std::vector<int64_t> y;
  for (int i = 0; i < 60; ++i) {
    income.push_back(i % 17 == 0 ? kNaN : 1000.0 + 37.0 * ((i * 7) % 60));
    age.push_back(i % 13 == 0 ? kNaN : 18.0 + (i * 11) % 50);
    city.push_back(i == 4 ? OptText("r") : i % 5 == 0 ? std::nullopt : OptText(i % 2 ? "a" : "b"));
    y.push_back(income.back() > 2000 ? 1 : 0);
  }
  return {Frame{{"income", Column::from_vector(income)}, {"age", Column::from_vector(age)}, {"city", opt_texts(city)}},
          Column::from_vector(y)};
}

// Values on and beyond the training range, missing values, unseen cities.
Frame number_scores() {
  return Frame{{"income", reals({1000, 3183, 999, 5000, kNaN, 1592, kInf, 2000})},
               {"age", reals({18, 67, 17, kNaN, 40, 29, 30, -kInf})},
               {"city", opt_texts({"a", "b", std::nullopt, "zz", "r", "a", "b", "a"})}};
}

TEST_F(TransformersTest, BinnedTargetEncodingExportsMatchTransform) {
  const Numbers d = numbers();
  const Frame S = number_scores();
  for (const auto dtype : {framekit::DType::float64, framekit::DType::float32}) {
    metrics::ScopedDtypeGlobal precision(dtype);
    const Value drop = Value::list({"5_NumToCatTE:age:income.0"});
    auto num = std::dynamic_pointer_cast<NumToCatTETransformer>(make_transformer(
        "NumToCatTETransformer", ValueMap{{Value("num_cols"), Value::list({"income", "age"})},
                                          {Value("bins"), Value(4)},
                                          {Value("min_rows"), Value(4)},
                                          {Value("num_folds"), Value(3)}}));
    ASSERT_TRUE(num);
    num->fit_transform(d.X, d.y);
    EXPECT_TRUE(vexo::check_export(*num, S, num->transform(S)));
    EXPECT_TRUE(vexo::check_export(*num, d.X, num->transform(d.X)));

    // Numeric and categorical together; `age` listed in both is binned.
    auto both = std::dynamic_pointer_cast<NumCatTETransformer>(make_transformer(
        "NumCatTETransformer", ValueMap{{Value("num_cols"), Value::list({"income", "age"})},
                                        {Value("cat_cols"), Value::list({"city", "age"})},
                                        {Value("bins"), Value(3)},
                                        {Value("min_rows"), Value(3)},
                                        {Value("num_folds"), Value(3)}}));
    ASSERT_TRUE(both);
    both->fit_transform(d.X, d.y);
    EXPECT_TRUE(vexo::check_export(*both, S, both->transform(S)));
    EXPECT_EQ(exported_names(*both, S), both->transform(S).names());

    // A dropped output leaves the exported frame too.
    auto pruned = std::dynamic_pointer_cast<NumToCatTETransformer>(make_transformer(
        "NumToCatTETransformer", ValueMap{{Value("num_cols"), Value::list({"income", "age"})},
                                          {Value("output_features_to_drop"), drop}}));
    pruned->fit_transform(d.X, d.y);
    vexo::VexoWriter w;
    const vexo::VexoFrame in{vexo::VexoColumn("income", vexo::VexoType::FLOAT64),
                             vexo::VexoColumn("age", vexo::VexoType::FLOAT64)};
    EXPECT_EQ(pruned->write_to_vexo(w, in).size(), 0u);
  }
}

// An infinity is a value like any other: in training it takes the top bin
// (its own here), in new rows that bin, while a missing value is a category
// of its own that training never saw (the prior). The export agrees.
TEST_F(TransformersTest, BinnedTargetEncodingBinsInfinitiesAsValues) {
  ScopedPrecision f64(framekit::DType::float64);
  auto tr = std::dynamic_pointer_cast<NumCatTETransformer>(make_transformer(
      "NumCatTETransformer", ValueMap{{Value("num_cols"), Value::list({"x"})},
                                      {Value("cat_cols"), Value::list({"c"})},
                                      {Value("bins"), Value(2)},
                                      {Value("num_folds"), Value(2)}}));
  ASSERT_TRUE(tr);
  const Frame X{{"x", reals({1, 2, kInf, 1, 2, kInf})}, {"c", texts({"p", "p", "p", "p", "p", "p"})}};
  tr->fit_transform(X, ints({0, 0, 1, 0, 0, 1}));
  const Frame S{{"x", reals({1, kInf, kNaN, -kInf, 0})}, {"c", texts({"p", "p", "p", "p", "p"})}};
  const Frame out = tr->transform(S);
  const auto at = [&](size_t i) { return out.column(0).get(i).as_double(); };
  EXPECT_GT(at(1), at(0));
  EXPECT_DOUBLE_EQ(at(2), 1.0 / 3);  // the prior
  EXPECT_DOUBLE_EQ(at(3), 1.0 / 3);  // below the lowest cut point
  EXPECT_DOUBLE_EQ(at(4), 1.0 / 3);
  EXPECT_TRUE(vexo::check_export(*tr, S, out));
}

TEST_F(TransformersTest, ClusterTargetEncodingExportMatchesTransform) {
  std::vector<double> a, b;
  std::vector<int64_t> y;
  for (int i = 0; i < 40; ++i) {
    const bool high = i % 2 == 1;
    a.push_back((high ? 10.0 : 0.0) + 0.01 * i);
    b.push_back((high ? -5.0 : 5.0) - 0.02 * i);
    y.push_back(high ? (i % 5 != 1) : (i % 7 == 0));
  }
  a[2] = kNaN;
  b[3] = kNaN;
  const Frame X{{"b", Column::from_vector(b)}, {"a", Column::from_vector(a)}};
  const Frame S{{"a", reals({0, 10, kNaN, 5, 100})}, {"b", reals({5, -5, 0, kNaN, -100})}};
  for (const auto dtype : {framekit::DType::float64, framekit::DType::float32}) {
    metrics::ScopedDtypeGlobal precision(dtype);
    for (const Value& min_rows : {Value(), Value(3)}) {
      auto tr = std::dynamic_pointer_cast<ClusterTETransformer>(make_transformer(
          "ClusterTETransformer", ValueMap{{Value("num_cols"), Value::list({"b", "a"})},
                                           {Value("clust_num"), Value(4)},
                                           {Value("min_rows"), min_rows}}));
      ASSERT_TRUE(tr);
      tr->fit_transform(X, Column::from_vector(y));
      EXPECT_TRUE(vexo::check_export(*tr, S, tr->transform(S)));
      EXPECT_TRUE(vexo::check_export(*tr, X, tr->transform(X)));
      EXPECT_EQ(exported_names(*tr, S), (std::vector<std::string>{"ClusterTE:ClusterID4:a:b.0"}));
    }
  }
}

}  // namespace
}  // namespace vennelcore::transformers::testing
