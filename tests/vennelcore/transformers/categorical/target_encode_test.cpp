#include "vennelcore/transformers/categorical/target_encode.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "vennelcore/config/config.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {
namespace {

using framekit::SType;

std::vector<double> doubles(const Frame& f, std::string_view name) {
  std::vector<double> out;
  for (const Scalar& s : f.column(name).to_scalars()) out.push_back(s.as_double());
  return out;
}

// Two folds seeded with 42 put rows 0, 1, 5 in fold 0 and rows 2, 3, 4 in
// fold 1. The rows are laid out so that fold 0 holds (a, 1), (b, 1),
// (c, 0) and fold 1 holds (a, 0), (a, 1), (b, 0); the prior is 0.5.
Frame worked_frame() {
  return Frame{{"city", texts({"a", "b", "a", "a", "b", "c"})}, {"noise", ints({1, 2, 3, 4, 5, 6})}};
}
Column worked_target() {
  return ints({1, 1, 0, 1, 0, 0});
}
TargetEncodeParams worked_params() {
  return {.cat_cols = {"city"}, .num_folds = 2};
}

TEST_F(TransformersTest, TargetEncodingWorkedExample) {
  ScopedPrecision f64(framekit::DType::float64);
  auto enc = std::make_shared<CVTargetEncodeDT>(worked_params());
  const Frame X = worked_frame();
  const Frame out = enc->fit_transform(X, worked_target());
  ASSERT_EQ(out.names(), (std::vector<std::string>{"CVTE:city.0"}));
  EXPECT_EQ(out.column(0).stype(), SType::float64);
  // Out-of-fold: (fold 0, a) 0.5, (fold 0, b) alpha(1) blend of 0 towards
  // 0.5, (fold 0, c) has no rows outside its fold and takes the fold prior
  // 1/3; (fold 1, a) and (fold 1, b) the alpha(1) blend of 1.
  EXPECT_EQ(doubles(out, "CVTE:city.0"),
            (std::vector<double>{0.5, 0.30531961697461096, 0.694680383025389, 0.694680383025389,
                                 0.694680383025389, 0.3333333333333333}));
  EXPECT_EQ(enc->biases(), (std::vector<double>{0.5}));
  ASSERT_EQ(enc->nan_filler().size(), 1u);
  EXPECT_EQ(enc->nan_filler()[0], (std::pair<std::string, double>{"CVTE:city.0", 0.5}));

  // The table keeps the full-data blend; unseen and missing cities get the
  // prior; other columns of X are not read.
  ASSERT_EQ(enc->results_list().size(), 1u);
  ASSERT_EQ(enc->results_list()[0].size(), 1u);
  EXPECT_EQ(enc->results_list()[0][0].first, (std::vector<std::string>{"city"}));
  Frame fresh{{"city", Column::from_strings(
                           std::vector<std::optional<std::string>>{"c", "a", "zz", std::nullopt, "b"})}};
  const Frame applied = enc->transform(fresh, ints({9, 9, 9, 9, 9}));
  EXPECT_EQ(doubles(applied, "CVTE:city.0"),
            (std::vector<double>{0.30531961697461096, 0.568897070180445, 0.5, 0.5, 0.5}));

  EXPECT_EQ(enc->feature_desc(),
            (std::vector<std::string>{"Out-of-fold mean of the response grouped by: ['city'] "
                                      "using 2 folds [internal:(10.0, 20.0, None)]"}));
  // A boolean target is its share of true values, the same encoding.
  CVTargetEncodeDT as_bool(worked_params());
  EXPECT_TRUE(
      as_bool.fit_transform(X, Column::from_scalars({true, true, false, true, false, false})).equals(out));
  // The stored form encodes the same; the caller's frame is unchanged.
  EXPECT_TRUE(round_trip(enc)->transform(fresh).equals(applied));
  EXPECT_TRUE(X.equals(worked_frame()));
}

// The encoder keeps its tables keyed from one transform to the next: a refit
// codes from its new tables, and a copy refitted apart from its original
// leaves the original's codes alone.
TEST_F(TransformersTest, TargetEncodingTransformsFromItsCurrentTables) {
  ScopedPrecision f64(framekit::DType::float64);
  const Frame rows{{"city", texts({"a", "b", "c", "z"})}};
  const Column flipped = ints({0, 0, 1, 0, 1, 1});
  CVTargetEncodeDT enc(worked_params());
  enc.fit_transform(worked_frame(), worked_target());
  const Frame first = enc.transform(rows);
  CVTargetEncodeDT copy = enc;
  copy.fit_transform(worked_frame(), flipped);
  EXPECT_TRUE(enc.transform(rows).equals(first));
  CVTargetEncodeDT fresh(worked_params());
  fresh.fit_transform(worked_frame(), flipped);
  const Frame want = fresh.transform(rows);
  EXPECT_FALSE(want.equals(first));
  EXPECT_TRUE(copy.transform(rows).equals(want));
  enc.fit_transform(worked_frame(), flipped);
  EXPECT_TRUE(enc.transform(rows).equals(want));
}

TEST_F(TransformersTest, TargetEncodingSigmoidWeights) {
  const std::pair<double, double> cases[] = {{0, 0.3775406687981454},  {1, 0.389360766050778},
                                             {5, 0.43782349911420193}, {10, 0.5},
                                             {30, 0.7310585786300049}, {100, 0.9890130573694068}};
  for (const auto& [n, w] : cases) EXPECT_EQ(target_encode_weight(n, 10, 20), w) << n;
  // The encoder's frame form reads the counts from the first column, whatever
  // its name and type, and gives the same weights in row order.
  const CVTargetEncodeDT enc(worked_params());
  const Frame weights =
      enc.lambda_func_sigmoid(Frame{{"counts", ints({0, 1, 5, 10, 30, 100})}, {"other", ints({7, 7, 7, 7, 7, 7})}},
                              10, 20);
  ASSERT_EQ(weights.ncols(), 1u);
  EXPECT_EQ(weights.column(0).stype(), SType::float64);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(weights.column(0).get(i).as_double(), cases[i].second) << i;
}

TEST_F(TransformersTest, TargetEncodingFailures) {
  try {
    CVTargetEncodeDT bad({.cat_cols = {"a"}, .max_k = 0});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "max_k should be more than zero, passed value: 0");
  }
  CVTargetEncodeDT enc(worked_params());
  EXPECT_THROW(enc.transform(worked_frame()), AssertionError);
  EXPECT_THROW(enc.fit_transform(worked_frame(), texts({"p", "q", "p", "q", "p", "q"})), AssertionError);
  EXPECT_THROW(enc.fit_transform(worked_frame()), AssertionError);
  try {
    enc.fit(worked_frame(), worked_target());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "must not be called");
  }
  // A missing input column is the frame library's error.
  EXPECT_THROW(enc.fit_transform(Frame{{"town", texts({"a", "b"})}}, ints({1, 0})), std::exception);
}

// The shared base: the parameters and their group, the weight functions,
// and its refusal to encode anything itself.
TEST_F(TransformersTest, TargetEncoderBaseHoldsParametersAndRefusesToEncode) {
  const auto t = make_transformer("CVTargetEncodeF",
                                  core::ValueMap{{core::Value("cat_cols"), core::Value::list({"b", "a", "c", "a"})}});
  auto base = std::dynamic_pointer_cast<CVTargetEncodeF>(t);
  ASSERT_TRUE(base);
  EXPECT_EQ(base->class_name(), "CVTargetEncodeF");
  EXPECT_EQ(base->pretty_name(), "TargetEncoding");
  EXPECT_FALSE(base->flags().dt_in_out);
  EXPECT_TRUE(transformer_class("CVTargetEncodeDT").flags.dt_in_out);
  // One group, sorted, duplicates kept.
  EXPECT_EQ(base->column_names(), (std::vector<std::vector<std::string>>{{"a", "a", "b", "c"}}));
  EXPECT_EQ(base->input_feature_names(), (std::vector<std::string>{"a", "a", "b", "c"}));
  const TargetEncodeParams& p = base->params();
  EXPECT_EQ(p.num_folds, 5);
  EXPECT_EQ(p.random_state, 42);
  EXPECT_EQ(p.cv_type, "KFold");
  EXPECT_EQ(p.inflection_point, 10.0);
  EXPECT_EQ(p.steepness, 20.0);
  EXPECT_FALSE(p.min_rows.has_value());
  EXPECT_EQ(p.max_k, 5);
  EXPECT_EQ(p.algorithm, "arpack");
  EXPECT_TRUE(p.copy);
  EXPECT_TRUE(CVTargetEncodeF({.cat_cols = {}}).input_feature_names().empty());
  EXPECT_NO_THROW(CVTargetEncodeF({.cat_cols = {"a"}, .max_k = 1}));
  try {
    CVTargetEncodeF bad({.cat_cols = {"a"}, .max_k = -3});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "max_k should be more than zero, passed value: -3");
  }

  // The array form of the sigmoid weight writes over its argument.
  std::vector<double> n = {0, 1, 5, 10, 30, 100};
  std::vector<double>& same = base->lambda_func_sigmoid(n, 10, 20);
  EXPECT_EQ(&same, &n);
  const std::vector<double> want = {0.3775406687981454, 0.389360766050778, 0.43782349911420193, 0.5,
                                    0.7310585786300049, 0.9890130573694068};
  for (size_t i = 0; i < n.size(); ++i) EXPECT_NEAR(n[i], want[i], 1e-15) << i;
  EXPECT_EQ(CVTargetEncodeF::lambda_func_simple(3, 1), 0.75);
  // 30 values of mean 0.8 towards a prior of 0.5.
  std::vector<double> x(30, 0.0);
  std::fill(x.begin(), x.begin() + 24, 1.0);
  EXPECT_THROW(base->smooth_mean(x), AttributeError);
  base->bias = 0.5;
  EXPECT_NEAR(base->smooth_mean(x), 0.7193175735890014, 1e-15);

  struct Refused {
    const char* what;
    std::function<void()> call;
  };
  const Refused refused[] = {
      {"fit_transform", [&] { base->fit_transform(worked_frame(), worked_target()); }},
      {"transform", [&] { base->transform(worked_frame()); }},
  };
  for (const Refused& r : refused) {
    try {
      r.call();
      ADD_FAILURE() << r.what;
    } catch (const DeprecationWarning& e) {
      EXPECT_STREQ(e.what(), "use CVTargetEncodeDT instead") << r.what;
    }
  }
  try {
    base->fit(worked_frame(), worked_target());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "must not be called");
  }
  // It comes back from its stored form with its parameters.
  const auto loaded = round_trip(base);
  EXPECT_EQ(loaded->column_names(), base->column_names());
  EXPECT_EQ(loaded->params().max_k, 5);
}

TEST_F(TransformersTest, TargetEncodingFromParametersDropsGeneTaggedOutputs) {
  const auto t = make_transformer("CVTargetEncodeDT",
                                  core::ValueMap{{core::Value("cat_cols"), core::Value::list({"city"})},
                                                 {core::Value("num_folds"), core::Value(2)},
                                                 {core::Value("output_features_to_drop"),
                                                  core::Value::list({"12_CVTE:city.0", "3_nothing"})}});
  auto enc = std::dynamic_pointer_cast<CVTargetEncodeDT>(t);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->pretty_name(), "TargetEncoding");
  EXPECT_TRUE(enc->flags().target_encoding_based);
  const Frame out = enc->fit_transform(worked_frame(), worked_target());
  EXPECT_EQ(out.ncols(), 0u);
  EXPECT_EQ(enc->output_feature_names(), (std::vector<std::string>{"CVTE:city.0"}));
  EXPECT_EQ(enc->transform(worked_frame()).ncols(), 0u);
  // Built by name, the parameters show in the descriptions as given.
  const auto plain = make_transformer("CVTargetEncodeDT",
                                      core::ValueMap{{core::Value("cat_cols"), core::Value::list({"city"})},
                                                     {core::Value("num_folds"), core::Value(2)}});
  std::dynamic_pointer_cast<CVTargetEncodeDT>(plain)->fit_transform(worked_frame(), worked_target());
  EXPECT_TRUE(plain->feature_desc()[0].ends_with(" [internal:(10, 20, None)]")) << plain->feature_desc()[0];
}

TEST_F(TransformersTest, TargetEncodingFitFollowsTheSettingAndTransformTheStartUpWidth) {
  metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
  CVTargetEncodeDT enc(worked_params());
  EXPECT_EQ(enc.fit_transform(worked_frame(), worked_target()).column(0).stype(), SType::float32);
  EXPECT_EQ(enc.transform(worked_frame()).column(0).stype(), SType::float32);
  // The fit takes a width the setting names at that call ("auto": the
  // start-up one); the transform keeps the start-up width.
  config::config().set("transformer_precision", core::Value("float64"));
  EXPECT_EQ(enc.fit_transform(worked_frame(), worked_target()).column(0).stype(), SType::float64);
  EXPECT_EQ(enc.transform(worked_frame()).column(0).stype(), SType::float32);
  config::config().set("transformer_precision", core::Value("auto"));
  EXPECT_EQ(enc.fit_transform(worked_frame(), worked_target()).column(0).stype(), SType::float32);
}

TEST_F(TransformersTest, TargetEncodingRareCategories) {
  ScopedPrecision f64(framekit::DType::float64);
  // With min_rows 2, c (one row) becomes the rare category; new values
  // never seen find no row at all.
  // A missing city in training is a category of its own; the replacer turns
  // an unseen city into a missing one, so it takes that encoding.
  TargetEncodeParams p = worked_params();
  p.min_rows = 2;
  CVTargetEncodeDT enc(p);
  const Frame X{{"city", Column::from_strings(std::vector<std::optional<std::string>>{
                             "a", "b", "a", "a", "b", "c", std::nullopt, std::nullopt})}};
  enc.fit_transform(X, ints({1, 1, 0, 1, 0, 0, 1, 1}));
  ASSERT_TRUE(enc.unfreq_replacer_tr());
  const Frame& table = enc.results_list()[0][0].second;
  EXPECT_EQ(values(table, "city"), (std::vector<Scalar>{"____UNFREQ-CAT___", "a", "b", Scalar()}));
  const std::vector<double> encoded = doubles(table, "CVTE:city.0");
  const Frame applied = enc.transform(Frame{
      {"city", Column::from_strings(std::vector<std::optional<std::string>>{"c", "zz", std::nullopt})}});
  EXPECT_EQ(doubles(applied, "CVTE:city.0"), (std::vector<double>{encoded[0], encoded[3], encoded[3]}));
  EXPECT_NE(encoded[3], 0.625);
  // Without a missing city in training, an unseen one finds no row: the prior.
  CVTargetEncodeDT seen_only(p);
  seen_only.fit_transform(Frame{{"city", texts({"a", "b", "a", "a", "b", "c"})}}, ints({1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(doubles(seen_only.transform(Frame{{"city", texts({"zz"})}}), "CVTE:city.0"),
            std::vector<double>{seen_only.nan_filler()[0].second});
  EXPECT_FALSE(CVTargetEncodeDT(worked_params()).unfreq_replacer_tr());
}

TEST_F(TransformersTest, TargetEncodingStratifiedFoldsAndKeysOfAnotherType) {
  ScopedPrecision f64(framekit::DType::float64);
  CVTargetEncodeDT enc({.cat_cols = {"code"}, .num_folds = 2, .cv_type = "StratifiedKFold"});
  const Frame X{{"code", ints({1, 1, 2, 2, 1, 2, 1, 2})}};
  const Frame out = enc.fit_transform(X, ints({1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(out.nrows(), 8u);
  const Frame& table = enc.results_list()[0][0].second;
  // 1.0 finds the integer category 1; 1.5 can be no category and gets the
  // prior, as does a missing code (no training row was missing).
  const Frame applied = enc.transform(Frame{{"code", reals({1.0, 1.5, NAN})}});
  EXPECT_EQ(doubles(applied, "CVTE:code.0"),
            (std::vector<double>{doubles(table, "CVTE:code.0")[0], 0.5, 0.5}));
}

// Class k of row i: 12 rows over four cities, four classes.
Frame class_frame() {
  return Frame{{"response_time", texts({"a", "b", "c", "d", "a", "b", "c", "d", "a", "b", "c", "a"})}};
}
Column class_target() {
  return ints({0, 1, 2, 3, 1, 1, 2, 0, 0, 3, 2, 0});
}

TEST_F(TransformersTest, TargetEncodingMultiClassWithoutReduction) {
  ScopedPrecision f64(framekit::DType::float64);
  CVTargetEncodeDT enc({.cat_cols = {"response_time"}, .num_folds = 2, .multi_class = true});
  const Frame out = enc.fit_transform(class_frame(), class_target());
  EXPECT_EQ(out.names(), (std::vector<std::string>{"CVTE:response_time.0", "CVTE:response_time.1",
                                                   "CVTE:response_time.2", "CVTE:response_time.3"}));
  EXPECT_EQ(enc.biases(), (std::vector<double>{4.0 / 12, 3.0 / 12, 3.0 / 12, 2.0 / 12}));
  EXPECT_EQ(enc.results_list().size(), 4u);
  // The class number follows every "response" of the text, inside the
  // column's name too.
  EXPECT_EQ(enc.feature_desc()[2],
            "Out-of-fold mean of the response (class 2) grouped by: ['response (class 2)_time'] using 2 folds "
            "[internal:(10.0, 20.0, None)]");
  const Frame applied = enc.transform(Frame{{"response_time", texts({"zz"})}});
  for (size_t j = 0; j < 4; ++j) EXPECT_EQ(applied.column(j).get(0).as_double(), enc.biases()[j]);
  // Stratified folds follow the response columns, here the class indicators,
  // on which the splitter refuses to stratify.
  CVTargetEncodeDT strat(
      {.cat_cols = {"response_time"}, .num_folds = 2, .cv_type = "StratifiedKFold", .multi_class = true});
  try {
    strat.fit_transform(class_frame(), class_target());
    ADD_FAILURE() << "a stratified multi-class fit passed";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Supported target types are: ('binary', 'multiclass'). Got 'multilabel-indicator' instead.");
  }
}

// Each fold's out-of-fold class encodings are decomposed on their own: a
// training row's latent values are those of a reducer fitted on its fold's
// combinations alone, never on encodings drawn from the row's own target.
// The tables hold each city's latent values averaged over the folds it
// occurs in, and a city never seen falls back on the first classes' priors.
TEST_F(TransformersTest, TargetEncodingMultiClassReductionFoldByFold) {
  ScopedPrecision f64(framekit::DType::float64);
  const std::vector<std::string> city = {"a", "b", "c", "d", "a", "b", "c", "d", "a", "b", "c", "a"};
  CVTargetEncodeDT full({.cat_cols = {"response_time"}, .num_folds = 2, .multi_class = true});
  const Frame encodings = full.fit_transform(class_frame(), class_target());
  auto enc = std::make_shared<CVTargetEncodeDT>(
      TargetEncodeParams{.cat_cols = {"response_time"}, .num_folds = 2, .multi_class = true, .max_k = 2});
  Frame out;
  const SolverDebug said =
      solver_debug("te_fold_reduction", [&] { out = enc->fit_transform(class_frame(), class_target()); });

  // The same folds as the encoder's; per fold, its cities in sorted order.
  const utils::FoldSet folds = utils::get_folds(int64_t{12}, std::nullopt, 2, 42, "KFold");
  std::map<std::string, std::vector<Eigen::RowVectorXd>> latent_of;
  int kept = 2;
  std::vector<std::map<std::string, Eigen::RowVectorXd>> fold_latent;
  for (const utils::Fold& fold : folds) {
    std::map<std::string, Eigen::RowVectorXd> rows;
    for (const int64_t r : fold.test) {
      Eigen::RowVectorXd v(4);
      for (int j = 0; j < 4; ++j) v(j) = encodings.column(static_cast<size_t>(j)).get(static_cast<size_t>(r)).as_double();
      rows[city[static_cast<size_t>(r)]] = v;
    }
    Eigen::MatrixXd m(static_cast<Eigen::Index>(rows.size()), 4);
    Eigen::Index i = 0;
    for (const auto& [c, v] : rows) m.row(i++) = v;
    learnkit::TruncatedSVD svd(std::min<int>(2, static_cast<int>(m.rows()) - 1), "arpack", learnkit::kReducerTol, 42);
    const Eigen::MatrixXd z = svd.fit_transform(m);
    kept = std::min(kept, static_cast<int>(z.cols()));
    i = 0;
    std::map<std::string, Eigen::RowVectorXd> lat;
    for (const auto& [c, v] : rows) lat[c] = z.row(i++);
    fold_latent.push_back(std::move(lat));
  }
  ASSERT_EQ(out.ncols(), static_cast<size_t>(kept));
  EXPECT_EQ(enc->params().max_k, kept);
  for (size_t f = 0; f < folds.size(); ++f) {
    for (const int64_t r : folds[f].test) {
      const Eigen::RowVectorXd& want = fold_latent[f].at(city[static_cast<size_t>(r)]);
      for (int j = 0; j < kept; ++j) {
        EXPECT_NEAR(out.column(static_cast<size_t>(j)).get(static_cast<size_t>(r)).as_double(), want(j), 1e-9)
            << "row " << r << " latent " << j;
      }
    }
  }
  for (int j = 0; j < kept; ++j) {
    const Frame& table = enc->results_list()[static_cast<size_t>(j)][0].second;
    const std::vector<double> v = doubles(table, "CVTE:response_time." + std::to_string(j));
    const std::vector<std::string> cities = {"a", "b", "c", "d"};
    ASSERT_EQ(v.size(), cities.size());
    for (size_t c = 0; c < cities.size(); ++c) {
      double sum = 0;
      int n = 0;
      for (const auto& lat : fold_latent) {
        if (lat.contains(cities[c])) {
          sum += lat.at(cities[c])(j);
          ++n;
        }
      }
      EXPECT_NEAR(v[c], sum / n, 1e-9) << cities[c];
    }
    EXPECT_EQ(enc->nan_filler()[static_cast<size_t>(j)].second, enc->biases()[static_cast<size_t>(j)]);
  }
  // One debug line per reduced fold.
  EXPECT_EQ(said.cpu_lines, 2u) << said.said;
  EXPECT_EQ(enc->feature_desc().size(), static_cast<size_t>(kept));
  const Frame again = enc->fit_transform(class_frame(), class_target());
  EXPECT_TRUE(again.equals(out));
}

// One city, so every fold holds a single combination: no fold is reduced,
// the bound stays, the first classes' out-of-fold encodings are kept as
// they are and nothing is said about a solver. With two cities a fold can
// give "arpack" one component where three were allowed: the bound stays
// lowered to it, and with DEBUGQiro4GPU set the debug output names the CPU.
TEST_F(TransformersTest, TargetEncodingReductionLowersItsBoundAndNamesItsSolver) {
  ScopedPrecision f64(framekit::DType::float64);
  const Frame one{{"city", texts({"a", "a", "a", "a", "a", "a"})}};
  const Column y = ints({0, 1, 2, 3, 0, 1});
  CVTargetEncodeDT single({.cat_cols = {"city"}, .num_folds = 2, .multi_class = true, .max_k = 3});
  CVTargetEncodeDT full({.cat_cols = {"city"}, .num_folds = 2, .multi_class = true});
  const Frame classes = full.fit_transform(one, y);
  Frame out;
  SolverDebug said = solver_debug("te_reduction", [&] { out = single.fit_transform(one, y); });
  EXPECT_EQ(out.names(), (std::vector<std::string>{"CVTE:city.0", "CVTE:city.1", "CVTE:city.2"}));
  for (size_t j = 0; j < 3; ++j) EXPECT_TRUE(out.column(j).equals(classes.column(j))) << j;
  EXPECT_EQ(single.params().max_k, 3);
  EXPECT_EQ(single.algotype(), "");
  EXPECT_EQ(said.cpu_lines, 0u) << said.said;

  const Frame two{{"city", texts({"a", "b", "a", "b", "a", "b", "a", "b"})}};
  const Column y2 = ints({0, 1, 2, 3, 0, 1, 2, 3});
  CVTargetEncodeDT enc({.cat_cols = {"city"}, .num_folds = 2, .multi_class = true, .max_k = 3});
  EXPECT_EQ(enc.algotype(), "");
  said = solver_debug("te_reduction", [&] { out = enc.fit_transform(two, y2); });
  EXPECT_EQ(out.names(), std::vector<std::string>{"CVTE:city.0"});
  EXPECT_EQ(enc.fitted_k(), std::optional<int>(1));
  EXPECT_EQ(enc.params().max_k, 1);
  EXPECT_EQ(enc.algotype(), "cpu");
  EXPECT_GE(said.cpu_lines, 1u) << said.said;
  // Without the variable nothing is said; a refit keeps the lowered bound.
  EXPECT_EQ(solver_debug("te_reduction", [&] { enc.fit_transform(two, y2); }, false).cpu_lines, 0u);
  EXPECT_EQ(enc.params().max_k, 1);
  EXPECT_EQ(round_trip(std::make_shared<CVTargetEncodeDT>(enc))->algotype(), "cpu");
}

}  // namespace
}  // namespace vennelcore::transformers::testing
