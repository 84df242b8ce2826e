#include "vennelcore/transformers/numeric/trunc_svd_num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Columns "c0", "c1", ... of a fixture matrix ("inf", "-inf" and null included).
Frame frame_of(const nlohmann::json& rows) {
  const std::size_t k = rows.at(0).size();
  std::vector<Column> cols;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < k; ++j) {
    std::vector<double> v;
    for (const auto& r : rows) {
      const auto& x = r.at(j);
      v.push_back(x.is_null()     ? std::nan("")
                  : x.is_string() ? (x.get<std::string>() == "inf" ? kInf : -kInf)
                                  : x.get<double>());
    }
    cols.push_back(Column::from_vector(v));
    names.push_back("c" + std::to_string(j));
  }
  return Frame(std::move(cols), std::move(names));
}

TEST_F(TransformersTest, TruncSvdNumMatchesTheReferenceOnMissingAndInfiniteValues) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/trunc_svd_num.json");
  ASSERT_TRUE(in);
  for (const auto& c : nlohmann::json::parse(in)) {
    const Frame X = frame_of(c.at("X")), T = frame_of(c.at("T"));
    const int k = c.at("k").get<int>();
    SCOPED_TRACE(std::to_string(X.ncols()) + " columns, " + std::to_string(k) + " components");
    // Given in reverse: the model works on the sorted columns.
    std::vector<std::string> cols(X.names().rbegin(), X.names().rend());
    auto t = std::make_shared<TruncSVDNumTransformer>(TruncSVDNumParams{.num_cols = cols, .n_components = k});
    EXPECT_EQ(t->input_feature_names(), X.names());
    std::vector<std::string> nas;
    for (const auto& j : c.at("nas_columns")) nas.push_back("c" + std::to_string(j.get<int>()));
    const Frame train = t->fit_transform(X);
    EXPECT_EQ(t->nas_columns(), nas);
    ASSERT_EQ(train.ncols(), static_cast<std::size_t>(k));
    const Frame test = round_trip(t)->transform(T);
    for (const auto& [out, ref] : {std::pair{&train, &c.at("train")}, std::pair{&test, &c.at("test")}}) {
      for (std::size_t i = 0; i < out->nrows(); ++i)
        for (int j = 0; j < k; ++j)
          EXPECT_NEAR(out->column(j).get(i).as_double(), ref->at(i).at(j).get<double>(), 1e-6) << i << "," << j;
    }
  }
}

TEST_F(TransformersTest, TruncSvdNumNamesCapsAndTinyData) {
  // Two inputs and three components asked: one component.
  TruncSVDNumTransformer two({.num_cols = {"b", "a"}, .n_components = 3});
  EXPECT_EQ(two.n_components(), 1);
  EXPECT_EQ(two.algotype(), "cpu");
  TruncSVDNumTransformer t({.num_cols = {"c", "a", "b"},
                            .n_components = 2,
                            .output_features_to_drop = {"12_TruncSVD:a:b:c.1", "12_other"}});
  EXPECT_EQ(t.names(), (std::vector<std::string>{"TruncSVD:a:b:c.0", "TruncSVD:a:b:c.1"}));
  EXPECT_THROW(t.transform(Frame()), ValueError);

  const Frame X({reals({1, 2, 3, 4}), reals({2, 1, 0, 1}), reals({5, 3, 4, 1}), texts({"x", "y", "z", "w"})},
                {"a", "b", "c", "extra"});
  Frame out = t.fit_transform(X);
  // The packaged precision is float32; the dropped component stays among the output names.
  EXPECT_EQ(out.names(), std::vector<std::string>{"TruncSVD:a:b:c.0"});
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);
  EXPECT_EQ(t.output_feature_names(), t.names());
  EXPECT_EQ(t.feature_desc(),
            std::vector<std::string>{"Component #1 of truncated SVD of ['a', 'b', 'c'] into 2 components"});

  // No more rows than components: no decomposition, zeros under the same names.
  TruncSVDNumTransformer tiny({.num_cols = {"a", "b", "c"}, .n_components = 2});
  out = tiny.fit_transform(X.rows(framekit::Slice{0, 2}));
  EXPECT_FALSE(tiny.decomposed());
  ASSERT_EQ(out.names(), tiny.names());
  EXPECT_EQ(out.column(1).get(1).as_double(), 0.0);
  // The identity stays for the life of the object, whatever a later fit sees.
  tiny.fit(X);
  EXPECT_FALSE(tiny.decomposed());
  EXPECT_EQ(tiny.transform(X).column(0).get(3).as_double(), 0.0);
  // A matrix of zeros has no direction to find: every score is 0, none NaN.
  const Frame zeros({reals({0, 0, 0, 0}), reals({0, 0, 0, 0}), reals({0, 0, 0, 0})}, {"a", "b", "c"});
  for (const Scalar& v : values(tiny.fit_transform(zeros), "TruncSVD:a:b:c.0")) EXPECT_EQ(v, Scalar(0.0));
  // No rows: every column counts as entirely missing.
  tiny.fit(X.rows(framekit::Slice{0, 0}));
  EXPECT_EQ(tiny.nas_columns(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tiny.transform(X).nrows(), 4u);
}

TEST_F(TransformersTest, TruncSvdNumFillsAsTheFitDecided) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  // b is entirely missing (zeros), c entirely infinite (no finite mean: zeros),
  // a has one missing value (its mean, 2.5 over 1, 2, 3, 4... of the finite ones).
  const double nan = std::nan("");
  const Frame X({reals({1, 2, nan, 4, 3}), reals({nan, nan, nan, nan, nan}), reals({kInf, -kInf, kInf, kInf, kInf}),
                 reals({2, 0, 1, 5, 3})},
                {"a", "b", "c", "d"});
  TruncSVDNumTransformer t({.num_cols = {"a", "b", "c", "d"}, .n_components = 2});
  const Frame out = t.fit_transform(X);
  EXPECT_EQ(t.nas_columns(), std::vector<std::string>{"b"});
  EXPECT_EQ(t.fills(), (std::vector<double>{2.5, 0.0, 0.0, 2.2}));
  // A row of a missing a and an infinite d scores as a row of their fills.
  const Frame T({reals({nan, 2.5}), reals({7, 0}), reals({1, 0}), reals({-kInf, 2.2})}, {"a", "b", "c", "d"});
  const Frame s = t.transform(T);
  // b and c carry no weight: their training values were all zeros.
  for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(s.column(j).get(0).as_double(), s.column(j).get(1).as_double(), 1e-12);
  EXPECT_EQ(X.column("a").get(2).is_na(), true);  // the caller's frame is unchanged
  EXPECT_EQ(out.nrows(), 5u);
}

// The export: per input its float64 form with infinities read as missing and
// the fit's fill, one matrix product renamed to the output names, the kept
// outputs cast to the engine's precision.
TEST_F(TransformersTest, TruncSvdNumExportOpsInOrder) {
  const Frame X({reals({1, 2, 3, 4, 6}), reals({2, 1, 0, 1, 5}), reals({5, 3, 4, 1, 0})}, {"a", "b", "c"});
  const vexo::VexoFrame in{vexo::VexoColumn("c", "float64"), vexo::VexoColumn("b", "int64"),
                           vexo::VexoColumn("a", "float64")};
  for (const auto precision : {framekit::DType::float32, framekit::DType::float64}) {
    metrics::ScopedDtypeGlobal scoped(precision);
    TruncSVDNumTransformer t({.num_cols = {"c", "a", "b"}, .n_components = 2,
                              .output_features_to_drop = {"12_TruncSVD:a:b:c.1"}});
    t.fit(X);
    vexo::VexoWriter w;
    const vexo::VexoFrame out = t.write_to_vexo(w, in);
    std::vector<std::string> ops;
    for (const auto& op : w.ops()) ops.emplace_back(op->class_name());
    std::vector<std::string> want = {"VqT_AsType", "VqT_Replace", "VqT_FillNa", "VqT_Replace", "VqT_FillNa",
                                     "VqT_Replace", "VqT_FillNa", "VqT_MatrixProduct"};
    if (precision == framekit::DType::float32) want.push_back("VqT_AsType");
    EXPECT_EQ(ops, want);
    EXPECT_EQ(w.ops()[0]->iframe().get_column(0).name(), "b");
    // The product's outputs carry the output names.
    EXPECT_EQ(w.ops()[7]->oframe().names(), t.names());
    EXPECT_EQ(out.names(), std::vector<std::string>{"TruncSVD:a:b:c.0"});
    EXPECT_EQ(out.types(0), precision == framekit::DType::float32 ? vexo::VexoType::FLOAT32 : vexo::VexoType::FLOAT64);
  }
}

// DEBUGQiro4GPU set (the empty value counts) names the solver once per fit,
// when debug printing is on.
TEST_F(TransformersTest, TruncSvdNumFitNamesItsSolverUnderTheDebugVariable) {
  const Frame X({reals({1, 2, 3, 4}), reals({2, 1, 0, 1}), reals({5, 3, 4, 1})}, {"a", "b", "c"});
  TruncSVDNumTransformer t({.num_cols = {"a", "b", "c"}, .n_components = 1});
  ::setenv("DEBUGQiro4GPU", "", 1);
  for (const bool debug : {true, false}) {
    const auto dir = logging::testing::fresh_dir("trunc_svd_debug");
    auto s = logging::testing::settings_in(dir);
    s.debug_print = debug;
    logging::ScopedLoggingSettings scope(s);
    const std::string said = logging::testing::capture_output(dir, [&] { t.fit(X); }).first;
    const std::size_t at = said.find("Using CPU SVD");
    EXPECT_EQ(at != std::string::npos, debug) << said;
    if (debug) {
      EXPECT_EQ(said.find("Using CPU SVD", at + 1), std::string::npos) << said;
    }
  }
  ::unsetenv("DEBUGQiro4GPU");
}

}  // namespace
}  // namespace vennelcore::transformers
