// Random-projection features over standardised columns and their
// missing-value indicators.
#include "vennelcore/transformers/numeric/elm.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

constexpr double kElmNaN = std::numeric_limits<double>::quiet_NaN();
using core::Value;
using ElmNames = std::vector<std::string>;

// Parsed on the first call and kept for the life of the process. The projection cases are read
// from the "elm" entry of this document.
const nlohmann::json& elm_fixtures() {
  static const nlohmann::json doc = [] {
    std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/projections.json");
    return nlohmann::json::parse(in);
  }();
  return doc;
}

// The first row sets the number of columns, so an empty table throws at at(0). A null cell becomes
// NaN, which is how the fixtures express a missing value.
Frame elm_frame_of(const nlohmann::json& rows) {
  const size_t ncols = rows.at(0).size();
  std::vector<std::vector<double>> cols(ncols);
  for (const auto& r : rows)
    for (size_t j = 0; j < ncols; ++j) cols[j].push_back(r[j].is_null() ? kElmNaN : r[j].get<double>());
  std::vector<Column> out;
  ElmNames names;
  for (size_t j = 0; j < ncols; ++j) {
    out.push_back(Column::from_vector(cols[j]));
    names.push_back(std::string(1, static_cast<char>('a' + j)));
  }
  return Frame(std::move(out), std::move(names));
}

std::vector<double> elm_doubles(const Frame& f, size_t col) {
  const Column c = f.column(col).cast(framekit::SType::float64);
  return {c.span<double>().begin(), c.span<double>().end()};
}

// Wraps plain names in the list value that the constructor takes; that argument may also be a
// single string or a nested list, as the naming test shows.
Value names_value(const ElmNames& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

TEST_F(TransformersTest, ProjectionsEqualTheNumericLibrarysOnTheFixtures) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  for (const auto& c : elm_fixtures()["elm"]) {
    const Frame X = elm_frame_of(c["X"]);
    SCOPED_TRACE(std::to_string(X.ncols()) + " columns, " + c["k"].dump() + " outputs");
    ELMTransformer t(names_value(X.names()), c["k"].get<int>(), c["non_linear"].get<bool>(),
                     c["seed"].get<int64_t>());
    t.fit(X);
    const auto& m = c["m"];
    ASSERT_EQ(t.m().rows(), static_cast<Eigen::Index>(m.size()));
    ASSERT_EQ(t.m().cols(), c["k"].get<Eigen::Index>());
    // The weights are compared exactly, because they must be the same random draws. The outputs
    // further down get a tolerance of 1e-12, since summing products may round differently.
    for (Eigen::Index i = 0; i < t.m().rows(); ++i)
      for (Eigen::Index j = 0; j < t.m().cols(); ++j) EXPECT_EQ(t.m()(i, j), m[i][j].get<double>());
    const Frame out = t.transform(elm_frame_of(c["Z"]));
    ASSERT_EQ(out.ncols(), t.m().cols());
    for (size_t r = 0; r < out.nrows(); ++r)
      for (size_t k = 0; k < out.ncols(); ++k)
        EXPECT_NEAR(elm_doubles(out, k)[r], c["out"][r][k].get<double>(), 1e-12) << r << "," << k;
  }
}

TEST_F(TransformersTest, ProjectionNamesColumnsAndTheLogistic) {
  ELMTransformer one(Value("a"));
  one.fit(Frame({reals({1, 2, 3})}, {"a"}));
  EXPECT_EQ(one.output_feature_names(), (ElmNames{"ELM:a.0", "ELM:a.1", "ELM:a.2"}));
  // One input column needs two rows of weights, one for its value and one for its missing-value
  // indicator. The three output columns are the default count.
  EXPECT_EQ(one.m().rows(), 2);
  EXPECT_EQ(one.pretty_name(), "ELM");

  // The nested list is flattened in order into a, b and c. Asking for 0 outputs is allowed: the
  // result has no columns but keeps its 3 rows, and the weights still have 2 * 3 = 6 rows.
  ELMTransformer nested(Value::list({Value::list({"a", "b"}), Value("c")}), 0);
  EXPECT_EQ(nested.input_feature_names(), (ElmNames{"a", "b", "c"}));
  const Frame X({reals({1, 2, 3}), reals({4, 5, 7}), reals({0, 0, 1})}, {"a", "b", "c"});
  const Frame none = nested.fit_transform(X);
  EXPECT_EQ(none.ncols(), 0u);
  EXPECT_EQ(none.nrows(), 3u);
  EXPECT_EQ(nested.m().rows(), 6);

  EXPECT_EQ(ELMTransformer::sigmoid(0), 0.5);
  // The ends are exact values and not near misses. At 40, exp(-40) is about 4e-18, too small to
  // change 1 in a double. At -710, exp(710) is past the largest double, so 1 / (1 + exp(710))
  // becomes 1 / infinity = 0, although the true value is about 4.5e-309.
  EXPECT_EQ(ELMTransformer::sigmoid(40), 1.0);
  EXPECT_EQ(ELMTransformer::sigmoid(-710), 0.0);
  EXPECT_EQ(ELMTransformer::sigmoid(-1000), 0.0);
}

TEST_F(TransformersTest, ProjectionWeightsComeFromTheSeedAloneThroughTheProcessGenerator) {
  const Frame X({reals({1, 2, 3, 4}), reals({2, kElmNaN, 1, 0})}, {"a", "b"});
  const Frame Y({reals({-5, 0, 9, 1}), reals({7, 7, 8, kElmNaN})}, {"a", "b"});
  // The process's NumPy generator is reseeded and drawn from: the next draw
  // follows the weights of seed 3 (4 x 10 normals), whatever it held before.
  core::RandomState expect(3);
  const std::vector<double> weights = expect.standard_normal(40);
  const double next = expect.random_sample();
  // The process generator is put in an unrelated state first, to show that fit does not depend on
  // it.
  core::process_rng().seed(7);
  // The draw is made on a copy of the Python generator, so the original does not advance and must
  // still give this same number after the fit.
  const double python_next = core::PyRandom(core::process_rng().python()).random();
  ELMTransformer t(Value::list({"a", "b"}), 10, true, 3);
  t.fit(X);
  EXPECT_EQ(core::process_rng().numpy().random_sample(), next);
  EXPECT_EQ(core::process_rng().python().random(), python_next);  // only NumPy's is reseeded
  // Reading the weights in storage order must give the 40 draws in sequence, so the matrix is
  // filled row by row: the first 10 draws are the weights of the first input.
  EXPECT_EQ(std::vector<double>(t.m().data(), t.m().data() + t.m().size()), weights);
  // A copy is taken because the refit below draws the weights again. They come out equal for the
  // same seed, while the scaler follows the new data.
  const learnkit::RowMatrix m = t.m();
  EXPECT_EQ(m.rows(), 4);
  EXPECT_EQ(m.cols(), 10);
  const std::vector<double> mean_x = t.scaler().mean();
  t.fit(Y);
  EXPECT_EQ(t.m(), m);
  EXPECT_NE(t.scaler().mean(), mean_x);
  ELMTransformer other(Value::list({"a", "b"}), 10, true, 4);
  other.fit(X);
  EXPECT_NE(other.m(), m);
}

TEST_F(TransformersTest, ProjectionIndicatorsWeighMissingValuesAndEmptyColumnsKeepTheirPlace) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  // Linear outputs: a missing value is its column's fill value plus the
  // indicator's weight.
  const Frame X({reals({1, 2, 3, 6}), reals({2, 4, 1, 0})}, {"a", "b"});
  // The logistic is switched off because the relation tested is additive and would not survive it.
  ELMTransformer t(Value::list({"a", "b"}), 2, false, 42);
  t.fit(X);
  // The training mean of a is (1 + 2 + 3 + 6) / 4 = 3, so the 3 in row 0 stands for the value that
  // a missing entry is filled with. Weight rows 0 and 1 belong to the values of a and b, and row 2
  // to the indicator of a, hence the index 2 in the check below.
  const Frame filled = t.transform(Frame({reals({3, 5}), reals({4, 4})}, {"a", "b"}));
  const Frame missing = t.transform(Frame({reals({kElmNaN, kElmNaN}), reals({4, 4})}, {"a", "b"}));
  for (size_t j = 0; j < 2; ++j) {
    EXPECT_NEAR(elm_doubles(missing, j)[0],
                elm_doubles(filled, j)[0] + t.m()(2, static_cast<Eigen::Index>(j)), 1e-12);
  }

  // A column without training values is imputed 0: the fit succeeds and
  // transform sees the width the weights expect.
  const Frame E({reals({1, 2, 3}), reals({kElmNaN, kElmNaN, kElmNaN})}, {"a", "e"});
  ELMTransformer e(Value::list({"a", "e"}), 3, true, 1);
  const Frame out = e.fit_transform(E);
  EXPECT_EQ(e.fill_values()[1], 0);
  EXPECT_EQ(out.nrows(), 3u);
  for (size_t j = 0; j < 3; ++j)
    for (double v : elm_doubles(out, j)) EXPECT_TRUE(v > 0 && v < 1);
}

TEST_F(TransformersTest, ProjectionDropsPrunedOutputsAndRefusesBadInput) {
  const Frame X({reals({1, 2, 3}), reals({4, 5, 6})}, {"a", "b"});
  // The first entry prunes output 1, matched by the name after the underscore; the second names no
  // output of this transformer and changes nothing.
  ELMTransformer t(Value::list({"a", "b"}), 3, true, 42, {"7_ELM:a:b.1", "8_ELM:x.0"});
  const Frame out = t.fit_transform(X);
  EXPECT_EQ(out.names(), (ElmNames{"ELM:a:b.0", "ELM:a:b.2"}));
  EXPECT_EQ(t.feature_desc().size(), 2u);
  EXPECT_EQ(out.stypes(), (std::vector<framekit::SType>(2, framekit::SType::float32)));
  EXPECT_EQ(t.feature_desc()[0],
            "Random projection #0 of the standardised columns ['a', 'b'] and their missing-value indicators "
            "(seed 42, through the logistic function)");

  // Unfitted: the imputation refuses, in transform and, after the
  // indicators, in the export.
  try {
    ELMTransformer(Value("a")).transform(X);
    ADD_FAILURE() << "transformed";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "This SimpleImputer instance is not fitted yet.");
  }
  vexo::VexoWriter unfitted;
  EXPECT_THROW(ELMTransformer(Value("a")).write_to_vexo(unfitted, vexo::VexoFrame{vexo::VexoColumn("a", "float64")}),
               AssertionError);
  // The two indicator operations for a are already in the writer when the export throws, so a
  // failed export leaves its writer partly filled.
  ASSERT_EQ(unfitted.ops().size(), 2u);
  EXPECT_EQ(unfitted.ops()[0]->class_name(), "VqT_IsNa");
  EXPECT_EQ(unfitted.ops()[1]->class_name(), "VqT_AsType");
  EXPECT_THROW(ELMTransformer(Value("z")).fit(X), framekit::KeyError);
  EXPECT_THROW(ELMTransformer(Value("t")).fit(Frame({texts({"x", "y"})}, {"t"})), TypeError);
}

TEST_F(TransformersTest, ProjectionComesFromTheCatalogueAndSurvivesTheStoredForm) {
  core::ValueMap kw;
  kw.set(Value("num_cols"), Value::list({"a", "b"}));
  kw.set(Value("non_linear"), Value(false));
  const auto t = std::dynamic_pointer_cast<ELMTransformer>(make_transformer("ELMTransformer", kw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->out_features(), 3);
  EXPECT_EQ(t->random_state(), 42);
  // The NaN in a makes the comparison after the stored form depend on the fill value and on the
  // indicator's weights, besides the scaling.
  const Frame X({reals({1, 2, 3, kElmNaN}), reals({4, 5, 6, 1})}, {"a", "b"});
  const Frame out = t->fit_transform(X);
  const auto back = round_trip(t);
  const Frame again = back->transform(X);
  ASSERT_EQ(again.names(), out.names());
  for (size_t k = 0; k < out.ncols(); ++k) EXPECT_EQ(elm_doubles(again, k), elm_doubles(out, k));
}

// The ops of an export, one line each: name, inputs and outputs.
ElmNames elm_op_lines(const vexo::VexoWriter& w) {
  ElmNames out;
  for (const auto& op : w.ops()) {
    std::string line(op->name());
    for (const auto& c : op->iframe()) line += " " + c.name();
    line += " ->";
    for (const auto& c : op->oframe()) line += " " + c.name() + ":" + std::string(c.typestr());
    out.push_back(line);
  }
  return out;
}

TEST_F(TransformersTest, ProjectionExportChainsIndicatorsScalingProductAndLogistic) {
  // The columns cover three cases at once: a is already float64, b holds integers, and e has no
  // training values at all.
  const Frame X({reals({1, 2, 3, 6}), ints({2, 4, 1, 0}), reals({kElmNaN, kElmNaN, kElmNaN, kElmNaN})},
                {"a", "b", "e"});
  ELMTransformer t(Value::list({"a", "b", "e"}), 2, true, 42, {"7_ELM:a:b:e.0"});
  const Frame result = t.fit_transform(X);
  vexo::VexoWriter writer;
  const vexo::VexoFrame in{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "int64"),
                           vexo::VexoColumn("e", "float32")};
  const vexo::VexoFrame out = t.write_to_vexo(writer, in);
  EXPECT_EQ(out.names(), result.names());
  // Each column first yields its indicator, cast to float64. Then b and e are cast, a already
  // having the right type, and all three are filled and scaled. The product takes the three values
  // before the three indicators, in the order of the weight rows. Both outputs pass the logistic
  // even though output 0 is pruned from the returned frame.
  EXPECT_EQ(
      elm_op_lines(writer),
      (ElmNames{"IsNa a -> a:bool", "AsType a -> a:float64", "IsNa b -> b:bool", "AsType b -> b:float64",
                "IsNa e -> e:bool", "AsType e -> e:float64", "AsType b -> b:float64", "AsType e -> e:float64",
                "FillNa a -> a:float64", "FillNa b -> b:float64", "FillNa e -> e:float64",
                "Scale a -> a:float64", "Scale b -> b:float64", "Scale e -> e:float64",
                "MatrixProduct a b e a b e -> 0:float64 1:float64", "Sigmoid 0 -> ELM:a:b:e.0:float64",
                "Sigmoid 1 -> ELM:a:b:e.1:float64"}));
  // The column without training values fills 0, as transform imputes it.
  EXPECT_EQ(writer.ops()[10]->params().at(Value("repl")), Value(0.0));
  // Operations 0 to 5 are the indicators, 6 and 7 the casts, 8 to 10 the fills and 11 to 13 the
  // scalings, so 11 is the scaling of a and 14 the product.
  EXPECT_EQ(writer.ops()[11]->params().at(Value("mean")), Value(t.scaler().mean()[0]));
  // Row j of the matrix is column j of the weights.
  const auto& matrix = writer.ops()[14]->params().at(Value("matrix")).as_list();
  ASSERT_EQ(matrix.size(), 2u);
  // Six weights per output, three for values and three for indicators; the check covers the row of
  // output 1.
  for (Eigen::Index i = 0; i < 6; ++i)
    EXPECT_EQ(matrix[1].as_list()[static_cast<size_t>(i)], Value(t.m()(i, 1)));
  writer.add_frame(in, "input");
  writer.add_frame(out, "output");
  EXPECT_NO_THROW(vexo::save_pipeline_archive(writer, dir_ / "elm.vexo"));
  EXPECT_TRUE(vexo::check_export(t, X, t.transform(X)));

  ELMTransformer linear(Value("a"), 3, false);
  linear.fit(X);
  vexo::VexoWriter w2;
  EXPECT_EQ(linear.write_to_vexo(w2, in).names(), (ElmNames{"ELM:a.0", "ELM:a.1", "ELM:a.2"}));
  // Without the logistic the product is the last operation and its columns carry the final names.
  // The input a appears twice because the value and its indicator share the name.
  EXPECT_EQ(elm_op_lines(w2).back(), "MatrixProduct a a -> ELM:a.0:float64 ELM:a.1:float64 ELM:a.2:float64");
  EXPECT_TRUE(vexo::check_export(linear, X, linear.transform(X)));
}

}  // namespace
}  // namespace vennelcore::transformers::testing
