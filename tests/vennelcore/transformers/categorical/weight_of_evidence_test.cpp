#include "vennelcore/transformers/categorical/weight_of_evidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/error_message.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

constexpr double kWoeInf = std::numeric_limits<double>::infinity();

std::vector<double> doubles(const Frame& f, size_t j) {
  const Column d = f.column(j).cast(framekit::SType::float64);
  return {d.span<double>().begin(), d.span<double>().end()};
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "row " << i;
}

class WoETest : public TransformersTest {};

TEST_F(WoETest, StatisticPerGroupAndColumnName) {
  // Groups: n = 3, s = 0; n = 3, s = 3; n = 4, s = 1; n = 2, s = 1.
  const Frame X{{"k", texts({"a", "a", "a", "b", "b", "b", "c", "c", "c", "c", "d", "d"})},
                {"t", reals({0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0})}};
  const Frame t = WeightOfEvidenceTransformer::get_woe_dt(X, {"k"}, "t");
  ASSERT_EQ(t.names(), (std::vector<std::string>{"k", "woe"}));
  ASSERT_EQ(t.nrows(), 4u);
  expect_near(doubles(t, 1), {std::log(7.0), std::log(1.0 / 7), std::log(3.5 / 1.5), 0.0});
  EXPECT_EQ(WeightOfEvidenceTransformer::get_woe_dt(X, {"k"}, "t", "WoE:k.0").names()[1], "WoE:k.0");
}

TEST_F(WoETest, FitThenTransformCodesSeenAndUnseenLevels) {
  WeightOfEvidenceTransformer tr({"a"});
  tr.fit(Frame{{"a", texts({"p", "p", "p", "p", "q", "q", "q"})}}, ints({1, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(tr.woes().size(), 1u);
  EXPECT_NEAR(tr.woes()[0], std::log(8 / 1.5 - 1), 1e-9);
  EXPECT_FALSE(tr.reduced());
  const Frame out = tr.transform(Frame{{"x", reals({1, 2, 3})}, {"a", texts({"q", "p", "r"})}});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"WoE:a.0"}));
  EXPECT_EQ(out.column(0).stype(), dtype_global());
  expect_near(doubles(out, 0), {1.945910, 0.847298, 1.466337});
  // An input without rows keeps the output column.
  const Frame none = tr.transform(Frame{{"a", texts({})}});
  EXPECT_EQ(none.nrows(), 0u);
  EXPECT_EQ(none.names(), out.names());
}

// The transformer keeps its table keyed from one transform to the next: a
// refit codes from its new table, and a copy refitted apart from its
// original leaves the original's codes alone.
TEST_F(WoETest, TransformCodesFromTheCurrentTable) {
  const Frame X{{"a", texts({"p", "p", "p", "p", "q", "q", "q"})}};
  const Frame rows{{"a", texts({"q", "p", "r"})}};
  const Column flipped = ints({0, 1, 1, 1, 1, 0, 0});
  WeightOfEvidenceTransformer tr({"a"});
  tr.fit(X, ints({1, 0, 0, 0, 0, 0, 0}));
  const Frame first = tr.transform(rows);
  WeightOfEvidenceTransformer copy = tr;
  copy.fit(X, flipped);
  expect_near(doubles(tr.transform(rows), 0), doubles(first, 0));
  WeightOfEvidenceTransformer fresh({"a"});
  fresh.fit(X, flipped);
  const std::vector<double> want = doubles(fresh.transform(rows), 0);
  EXPECT_NE(want, doubles(first, 0));
  EXPECT_EQ(doubles(copy.transform(rows), 0), want);
  tr.fit(X, flipped);
  EXPECT_EQ(doubles(tr.transform(rows), 0), want);
}

// Fitting on all rows: one prior and one table per class column; a column
// named like the working target column changes nothing.
TEST_F(WoETest, FitOnAllRowsPriorsAndClassTables) {
  const Frame probe{{"c", texts({"a", "b"})}};
  WeightOfEvidenceTransformer two({"c"});
  two.fit(Frame{{"c", texts({"a", "a", "a", "b", "b"})}, {"__VAZ__TARGET__", reals({9, 9, 9, 9, 9})}},
          ints({1, 0, 0, 1, 1}));
  EXPECT_EQ(two.output_feature_names(), std::vector<std::string>{"WoE:c.0"});
  expect_near(two.woes(), {-0.336472});
  expect_near(doubles(two.transform(probe), 0), {0.510826, -1.609438});

  WeightOfEvidenceTransformer three({"c"});
  three.fit(Frame{{"c", texts({"a", "a", "a", "b", "b", "b"})}}, ints({0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(three.output_feature_names(), (std::vector<std::string>{"WoE:c.0", "WoE:c.1", "WoE:c.2"}));
  expect_near(three.woes(), {0.587787, 1.299283, 0.0});
  const Frame out = three.transform(probe);
  expect_near(doubles(out, 0), {-0.510826, 1.945910});
  expect_near(doubles(out, 1), {0.510826, 1.945910});
  expect_near(doubles(out, 2), {1.945910, -1.945910});
  EXPECT_FALSE(three.reduced());

  // A target of one value: finite priors of either sign.
  for (const auto& [v, prior] : {std::pair{0, std::log(9.0)}, std::pair{1, -std::log(9.0)}}) {
    WeightOfEvidenceTransformer one({"c"});
    one.fit(Frame{{"c", texts({"a", "a", "b", "b"})}}, ints({v, v, v, v}));
    expect_near(one.woes(), {prior});
  }
}

// Two folds given by their held-out rows {0, 2, 4} and {1, 3, 5}.
TEST_F(WoETest, OutOfFoldCodesInInputOrderAndFullDataState) {
  const utils::FoldSet folds{{.train = {1, 3, 5}, .test = {0, 2, 4}},
                             {.train = {0, 2, 4}, .test = {1, 3, 5}}};
  const Column y = ints({1, 0, 1, 0, 0, 1});
  WeightOfEvidenceTransformer tr({"c"});
  const Frame out = tr.fit_transform_folds(Frame{{"c", texts({"a", "a", "b", "b", "a", "b"})}}, y, folds);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"WoE:c.0"}));
  expect_near(doubles(out, 0), {1.098612, 0, 0, -1.098612, 1.098612, -1.098612});
  expect_near(tr.woes(), {0.0});
  const Frame& g = tr.joint_table();
  EXPECT_EQ(g.column(0).to_scalars(), (std::vector<Scalar>{Scalar("a"), Scalar("b")}));
  expect_near(doubles(g, 1), {0.510826, -0.510826});

  // A level the fold's fitting rows lack takes that fold's prior.
  WeightOfEvidenceTransformer tr2({"c"});
  const Frame out2 = tr2.fit_transform_folds(Frame{{"c", texts({"a", "a", "b", "b", "d", "b"})}}, y, folds);
  EXPECT_NEAR(doubles(out2, 0)[4], 0.510826, 1e-6);

  // A fit_transform starts over before its folds are made: when the fold
  // maker refuses, the transformer fitted before is unfitted.
  WeightOfEvidenceTransformer bad({"c"}, 2, 42, "ShuffleSplit");
  const Frame X{{"c", texts({"a", "a", "b", "b", "a", "b"})}};
  bad.fit(X, y);
  EXPECT_ANY_THROW(bad.fit_transform(X, y));
  EXPECT_TRUE(bad.output_feature_names().empty());
  EXPECT_THROW(bad.transform(X), AttributeError);
}

TEST_F(WoETest, NamesDescriptionsAndBadInput) {
  WeightOfEvidenceTransformer tr({"b", "a"});
  EXPECT_EQ(tr.get_name(), "WoE:a:b");
  try {
    WeightOfEvidenceTransformer bad({"a"}, 5, 42, "KFold", 0);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "max_k must be > 0, got 0 instead.");
  }
  const Frame X{{"a", texts({"x", "y", "x", "y"})}, {"b", texts({"u", "u", "v", "v"})}};
  try {
    tr.fit(X, texts({"1", "0", "1", "0"}));
    FAIL();
  } catch (const TypeError& e) {
    // No internal working name reaches the user.
    EXPECT_STREQ(e.what(), "the target of WeightOfEvidenceTransformer must be numeric, got str32");
  }
  // A missing or infinite target value is refused, in fit and in
  // fit_transform: counted, a missing row would enter the group's size but
  // not its events ({1, NaN} would code as one event and one non-event).
  for (const double bad : {std::nan(""), kWoeInf}) {
    for (const bool folds : {false, true}) {
      SCOPED_TRACE(::testing::Message() << bad << (folds ? " fit_transform" : " fit"));
      WeightOfEvidenceTransformer w(std::vector<std::string>{"a"}, 2, 42, "KFold");
      try {
        if (folds) {
          w.fit_transform(X, reals({1, bad, 1, 0}));
        } else {
          w.fit(X, reals({1, bad, 1, 0}));
        }
        FAIL();
      } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "the target of WeightOfEvidenceTransformer holds a missing or infinite value");
      }
    }
  }
  // A target of another length: the fold maker's check and its text.
  try {
    WeightOfEvidenceTransformer(std::vector<std::string>{"a"}, 2, 42, "KFold")
        .fit_transform(X, ints({1, 0, 1}));
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "wrong length of y. must be 4, but is 3");
  }
  // Fewer rows than folds: the fold maker's error.
  WeightOfEvidenceTransformer kf({"a"}, 5, 42, "KFold");
  EXPECT_THROW(kf.fit_transform(X, ints({1, 0, 1, 0})), ValueError);
  WeightOfEvidenceTransformer cv({"a"}, 2, 42, "GroupKFold");
  EXPECT_THROW(cv.fit_transform(X, ints({1, 0, 1, 0})), AssertionError);
  EXPECT_TRUE(cv.joint_table().ncols() == 0);  // nothing committed

  tr.fit(X, ints({0, 1, 2, 2}));
  EXPECT_EQ(tr.output_feature_names(), (std::vector<std::string>{"WoE:a:b.0", "WoE:a:b.1", "WoE:a:b.2"}));
  EXPECT_EQ(tr.feature_desc()[2], "Weight of Evidence for columns ['a', 'b'] column #2");
}

TEST_F(WoETest, JointLevelsUnseenCombinationsMissingKeysAndDrops) {
  const Frame X{
      {"a", scalars({Scalar("x"), Scalar("x"), Scalar("y"), Scalar("y"), Scalar::na(), Scalar::na()})},
      {"b", texts({"u", "u", "v", "v", "v", "v"})}};
  WeightOfEvidenceTransformer tr({"a", "b"}, 2, 42, "KFold", 5, "arpack", {"12_WoE:a:b.1", "nounderscore"});
  tr.fit(X, ints({0, 1, 2, 0, 1, 1}));
  const Frame Y{{"b", texts({"v", "u", "v"})}, {"a", scalars({Scalar("x"), Scalar("x"), Scalar::na()})}};
  const Frame out = tr.transform(Y);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"WoE:a:b.0", "WoE:a:b.2"}));
  // (x, v) was never seen together: every output takes its fill.
  EXPECT_NEAR(doubles(out, 0)[0], tr.woes()[0], 1e-6);
  EXPECT_NEAR(doubles(out, 1)[0], tr.woes()[2], 1e-6);
  // (NA, v) is a level of its own: n = 2 with two rows of class 1.
  EXPECT_NEAR(doubles(out, 0)[2], std::log(3 / 0.5 - 1), 1e-6);
  EXPECT_NEAR(doubles(out, 1)[2], std::log(3 / 0.5 - 1), 1e-6);
  // A key column of another type is cast to the fitted one; what does not
  // convert is unseen.
  WeightOfEvidenceTransformer num({"k"});
  num.fit(Frame{{"k", ints({1, 1, 2, 2})}}, ints({1, 0, 0, 0}));
  const Frame cast = num.transform(Frame{{"k", reals({2.0, 1.5, 1.0})}});
  expect_near(doubles(cast, 0), {std::log(5.0), num.woes()[0], std::log(3 / 1.5 - 1)});
  EXPECT_TRUE(vexo::check_export(num, Frame{{"k", reals({2.0, 1.5, 1.0, kWoeInf, std::nan("")})}},
                                 num.transform(Frame{{"k", reals({2.0, 1.5, 1.0, kWoeInf, std::nan("")})}})));
}

TEST_F(WoETest, MultiClassReductionPerFold) {
  // 8 classes over 40 levels: max_k components.
  std::vector<std::string> keys;
  std::vector<int64_t> y;
  for (int i = 0; i < 400; ++i) {
    keys.push_back("k" + std::to_string(i % 40));
    y.push_back((i * 7 + i / 40) % 8);
  }
  const Frame X{{"a", Column::from_strings(keys)}};
  WeightOfEvidenceTransformer tr({"a"}, 3, 42, "KFold", 5);
  // With DEBUGQiro4GPU set the debug output names the solver, once a fold.
  Frame out;
  const SolverDebug said =
      solver_debug("woe_reduction", [&] { out = tr.fit_transform(X, Column::from_vector(y)); });
  EXPECT_EQ(said.cpu_lines, 3u) << said.said;
  EXPECT_TRUE(tr.reduced());
  EXPECT_EQ(tr.min_learned_k(), 5);
  EXPECT_EQ(tr.algotype(), "cpu");
  EXPECT_EQ(out.ncols(), 5u);
  EXPECT_EQ(out.nrows(), 400u);
  EXPECT_EQ(tr.woes().size(), 5u);
  EXPECT_EQ(tr.joint_table().ncols(), 6u);
  EXPECT_EQ(tr.feature_desc()[0],
            "Weight of Evidence for columns ['a']. Dim reduction into 5-D space applied, latent feature #0");
  for (size_t j = 0; j < out.ncols(); ++j) {
    for (const double v : doubles(out, j)) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_TRUE(vexo::check_export(tr, X, tr.transform(X)));
  // A fit on all rows never reduces, and leaves the record of the last
  // reduction as it was.
  tr.fit(X, Column::from_vector(y));
  EXPECT_FALSE(tr.reduced());
  EXPECT_EQ(tr.output_feature_names().size(), 8u);
  EXPECT_EQ(tr.min_learned_k(), 5);
  EXPECT_EQ(tr.algotype(), "cpu");

  // The same instance on a two-class target: the class encoder still holds
  // the 8 classes, so the single class column takes the reduced path
  // unchanged, its table averaged over the folds.
  std::vector<int64_t> y2;
  for (int i = 0; i < 400; ++i) y2.push_back(i % 3 == 0);
  const Frame two = tr.fit_transform(X, Column::from_vector(y2));
  EXPECT_TRUE(tr.reduced());
  EXPECT_EQ(tr.algotype(), "identity");
  EXPECT_EQ(tr.min_learned_k(), 1);
  EXPECT_EQ(tr.output_feature_names(), (std::vector<std::string>{"WoE:a.0"}));
  WeightOfEvidenceTransformer fresh({"a"}, 3, 42, "KFold", 5);
  EXPECT_TRUE(fresh.fit_transform(X, Column::from_vector(y2)).equals(two));
  EXPECT_FALSE(fresh.reduced());
  // The state travels with the stored transformer.
  EXPECT_TRUE(round_trip(std::make_shared<WeightOfEvidenceTransformer>(tr))->transform(X).equals(tr.transform(X)));

  // A single level: nothing to reduce, every class kept.
  WeightOfEvidenceTransformer one({"a"}, 2, 42, "KFold", 5);
  std::vector<std::string> same(40, "z");
  std::vector<int64_t> y8;
  for (int i = 0; i < 40; ++i) y8.push_back(i % 8);
  const Frame o = one.fit_transform(Frame{{"a", Column::from_strings(same)}}, Column::from_vector(y8));
  EXPECT_EQ(one.algotype(), "identity");
  EXPECT_TRUE(one.reduced());
  EXPECT_EQ(o.ncols(), 8u);
}

TEST_F(WoETest, ExportMatchesTransformAndSurvivesStorage) {
  const Frame X{{"a", scalars({Scalar("x"), Scalar("x"), Scalar("y"), Scalar("y"), Scalar::na(), Scalar::na(),
                               Scalar("x"), Scalar("y")})},
                {"n", reals({1, 2, kWoeInf, -kWoeInf, std::nan(""), 1, kWoeInf, 2})}};
  const Column y = ints({0, 1, 1, 0, 1, 1, 0, 2});
  auto tr =
      std::make_shared<WeightOfEvidenceTransformer>(std::vector<std::string>{"a", "n"}, 2, 42, "KFold", 5,
                                                    "arpack", std::vector<std::string>{"3_WoE:a:n.1"});
  tr->fit_transform(X, y);
  const Frame S{{"a", scalars({Scalar("x"), Scalar::na(), Scalar("y"), Scalar("z"), Scalar("x")})},
                {"n", reals({kWoeInf, std::nan(""), -kWoeInf, 1, 2})},
                {"other", reals({0, 0, 0, 0, 0})}};
  const Frame want = tr->transform(S);
  EXPECT_EQ(want.ncols(), 2u);
  EXPECT_TRUE(vexo::check_export(*tr, S, want));
  const auto back = round_trip(tr);
  EXPECT_TRUE(back->transform(S).equals(want));
  // The catalogue builds the class from its default parameters.
  const auto made = make_transformer("WeightOfEvidenceTransformer",
                                     core::ValueMap{{core::Value("cat_cols"), core::Value::list({"a"})}});
  EXPECT_EQ(made->class_name(), "WeightOfEvidenceTransformer");
  EXPECT_TRUE(made->flags().vexo);
}

TEST_F(WoETest, ExportIsOneLookupThenAFillPerOutputThenThePrecision) {
  const Frame X{{"a", texts({"x", "x", "y", "y", "z", "z", "x", "y"})}};
  const Column y = ints({0, 1, 1, 0, 1, 2, 0, 2});
  const vexo::VexoFrame in{vexo::VexoColumn("other", "float64"), vexo::VexoColumn("a", "str")};
  auto ops_of = [](const vexo::VexoWriter& w) {
    std::vector<std::string> out;
    for (const auto& op : w.ops()) out.emplace_back(op->class_name());
    return out;
  };
  const std::vector<std::string> three_fills = {"VqT_Map", "VqT_FillNa", "VqT_FillNa", "VqT_FillNa"};
  struct Case {
    framekit::DType precision;
    std::vector<std::string> drop;
    std::size_t kept, casts;
  };
  for (const Case& c :
       {Case{.precision = framekit::DType::float64, .drop = {}, .kept = 3, .casts = 0},
        Case{.precision = framekit::DType::float32, .drop = {"3_WoE:a.1"}, .kept = 2, .casts = 2},
        Case{.precision = framekit::DType::float32,
        .drop = {"3_WoE:a.0", "3_WoE:a.1", "3_WoE:a.2"},
        .kept = 0,
        .casts = 0}}) {
    metrics::ScopedDtypeGlobal scoped(c.precision);
    WeightOfEvidenceTransformer tr({"a"}, 2, 42, "KFold", 5, "arpack", c.drop);
    tr.fit_transform(X, y);
    vexo::VexoWriter w;
    const vexo::VexoFrame out = tr.write_to_vexo(w, in);
    std::vector<std::string> want = three_fills;
    want.insert(want.end(), c.casts, "VqT_AsType");
    EXPECT_EQ(ops_of(w), want);
    EXPECT_EQ(w.ops()[0]->iframe().names(), std::vector<std::string>{"a"});
    ASSERT_EQ(out.size(), c.kept);
    for (const auto& col : out)
      EXPECT_EQ(col.type(),
                c.precision == framekit::DType::float32 ? vexo::VexoType::FLOAT32 : vexo::VexoType::FLOAT64);
    const Frame S{{"a", texts({"x", "q", "z"})}, {"other", reals({0, 0, 0})}};
    EXPECT_TRUE(vexo::check_export(tr, S, tr.transform(S)));
    // Fitted on all rows alone, it exports the tables of that fit.
    WeightOfEvidenceTransformer all_rows({"a"}, 2, 42, "KFold", 5, "arpack", c.drop);
    all_rows.fit(X, y);
    EXPECT_TRUE(vexo::check_export(all_rows, S, all_rows.transform(S)));
  }
}

// The lookup's keys are taken in the pipeline column's type when they
// convert to it exactly; a fitted key that does not is refused by the lookup,
// and one that cannot be converted raises the conversion's error.
TEST_F(WoETest, ExportKeysConvertExactlyOrTheLookupRefusesThem) {
  const Column y = ints({0, 1, 1, 0});
  const vexo::VexoFrame in{vexo::VexoColumn("a", "int64")};
  WeightOfEvidenceTransformer whole({"a"}, 2, 42, "KFold", 5, "arpack", {});
  whole.fit(Frame{{"a", reals({2.0, 3.0, 2.0, 3.0})}}, y);
  vexo::VexoWriter w;
  whole.write_to_vexo(w, in);
  const std::string map = core::py_repr(*w.ops()[0]->params().find(core::Value("map")));
  EXPECT_EQ(map.rfind("[[[2], [", 0), 0u) << map;
  EXPECT_NE(map.find("], [[3], ["), std::string::npos) << map;
  WeightOfEvidenceTransformer half({"a"}, 2, 42, "KFold", 5, "arpack", {});
  half.fit(Frame{{"a", reals({2.5, 3.0, 2.5, 3.0})}}, y);
  vexo::VexoWriter refused;
  EXPECT_EQ(test_support::message_of<AssertionError>([&] { half.write_to_vexo(refused, in); }),
            "Type mismatch: [<class 'float'>] v. [<class 'int'>]");
  // A text key has no integer form at all: the conversion's error.
  WeightOfEvidenceTransformer text({"a"}, 2, 42, "KFold", 5, "arpack", {});
  text.fit(Frame{{"a", texts({"p", "q", "p", "q"})}}, y);
  EXPECT_EQ(test_support::message_of<ValueError>([&] { text.write_to_vexo(refused, in); }),
            "invalid literal for int() with base 10: 'p'");
}

// A reduced fit: each fold's key-by-class table through its own truncated
// SVD, the reduced tables averaged per level over the folds that saw it, the
// fold-averaged priors of the first classes as fill values (reference:
// tests/tools/woe_reduction_fixture.py).
TEST_F(WoETest, ReducedFoldTablesAveragedWithTheClassPriorsAsFills) {
  std::vector<std::string> keys;
  std::vector<int64_t> y;
  for (int i = 0; i < 102; ++i) {
    keys.push_back(i >= 96 && i % 3 == 0 ? "k8" : "k" + std::to_string(i % 8));
    y.push_back((i * 7 + (i / 8) * (i % 8) + (i % 5)) % 6);
  }
  utils::FoldSet folds;
  for (int64_t f = 0; f < 3; ++f) {
    utils::Fold fold;
    for (int64_t i = 0; i < 102; ++i) (i % 3 == f ? fold.test : fold.train).push_back(i);
    folds.push_back(fold);
  }
  WeightOfEvidenceTransformer tr({"a"}, 3, 42, "KFold", 2);
  const Frame out =
      tr.fit_transform_folds(Frame{{"a", Column::from_strings(keys)}}, Column::from_vector(y), folds);
  const double want[9][2] = {{3.622153835616, -0.304492606474}, {3.582884983835, 0.287813555664},
                             {3.554968363751, -0.602420709325}, {3.638489728620, -0.274495554348},
                             {3.737149326266, -0.520079633813}, {3.677650840399, 0.299992341268},
                             {3.567670408655, -0.520576888463}, {3.550574796870, 0.287362375446},
                             {2.587513027787, 2.765461924587}};
  const Frame& g = tr.joint_table();
  ASSERT_EQ(g.ncols(), 3u);
  ASSERT_EQ(g.nrows(), 9u);
  EXPECT_EQ(g.column(0).to_scalars()[8], Scalar("k8"));
  for (size_t j = 0; j < 2; ++j) expect_near(doubles(g, j + 1), {want[0][j], want[1][j], want[2][j], want[3][j],
                                                                 want[4][j], want[5][j], want[6][j], want[7][j],
                                                                 want[8][j]});
  expect_near(tr.woes(), {1.586451682130, 1.811222132308});
  // Held-out rows of fold 0 at k8, a level its fitting rows lack: the
  // fold's priors of classes 0 and 1.
  EXPECT_NEAR(doubles(out, 0)[96], 1.717651497074, 1e-6);
  EXPECT_NEAR(doubles(out, 1)[96], 1.962577201541, 1e-6);
  const double oof[6][2] = {{3.762392862851, 0.794249700947}, {3.454539521313, -0.024044459632},
                            {3.363453848738, -0.667206009254}, {3.729293958338, 0.908168523807},
                            {3.828117363056, 0.106759135405}, {3.709459574508, 0.978842131893}};
  for (size_t r = 0; r < 6; ++r)
    for (size_t j = 0; j < 2; ++j) EXPECT_NEAR(doubles(out, j)[r], oof[r][j], 1e-6) << r << "," << j;
  // An unseen level takes the fill values.
  expect_near(doubles(tr.transform(Frame{{"a", texts({"zz"})}}), 0), {1.586451682130});
}

}  // namespace
}  // namespace vennelcore::transformers
