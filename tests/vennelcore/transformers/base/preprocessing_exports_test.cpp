// The exports of the preprocessing estimators and k-means: pipelines of
// them run by the runtime equal learnkit's output, and the checks refuse
// before anything is appended.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/estimator_exports.h"
#include "vennelcore/vexo/base/exporter.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using learnkit::Data;
using learnkit::RowMatrix;

// Adapts an estimator to the exporter interface that check_export takes, by forwarding to
// export_estimator. Only a reference is held, so the estimator must outlive this object.
struct Exported : vexo::VexoExporter {
  const learnkit::Estimator& e;
  explicit Exported(const learnkit::Estimator& est) : e(est) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
    return export_estimator(e, vexo, iframe);
  }
};

// Turns a matrix of expected results into a float64 frame with columns C0, C1 and so on, the form
// in which check_export takes them.
framekit::Frame dense_frame(const RowMatrix& m) {
  framekit::Frame f;
  for (Eigen::Index j = 0; j < m.cols(); ++j) {
    std::vector<double> v(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i) v[static_cast<std::size_t>(i)] = m(i, j);
    f.set_column("C" + std::to_string(j), framekit::Column::from_vector(v));
  }
  return f;
}

// Three columns: float64 with missing values, int64, and one with no value
// in training (the imputer drops it).
const RowMatrix& train() {
  // Built once on first use and then shared read-only. The values are listed row by row, so the
  // first row is 1.5, 3 and a missing value.
  static const RowMatrix m = [] {
    RowMatrix x(8, 3);
    x << 1.5, 3, NAN, NAN, 1, NAN, -2, 4, NAN, 0.25, 9, NAN, 7, 1, NAN, 3, 3, NAN, -1, 2, NAN, 2, 8, NAN;
    return x;
  }();
  return m;
}

// Reads the first three columns of the matrix, giving the exporters mixed input types where
// learnkit works on doubles throughout.
framekit::Frame frame_of(const RowMatrix& x) {
  framekit::Frame f;
  std::vector<double> a, c;
  std::vector<std::int64_t> b;
  for (Eigen::Index i = 0; i < x.rows(); ++i) {
    a.push_back(x(i, 0));
    // The second column must be whole numbers without gaps, because converting NaN to an integer
    // is undefined in C++. The training and scoring matrices both keep to this.
    b.push_back(static_cast<std::int64_t>(x(i, 1)));
    c.push_back(x(i, 2));
  }
  f.set_column("a", framekit::Column::from_vector(a));
  f.set_column("b", framekit::Column::from_vector(b));
  f.set_column("c", framekit::Column::from_vector(c));
  return f;
}

// The flag picks what the export writes: cluster labels when true, distances to the centres when
// false. The fixed random state makes the fit repeatable, and the batch size is far above the
// eight training rows.
std::shared_ptr<learnkit::CPUKMeans> kmeans(bool labels) {
  auto km = std::make_shared<learnkit::CPUKMeans>(
      learnkit::MiniBatchKMeansParams{.n_clusters = 3, .batch_size = 10000, .random_state = 42});
  km->vexo_predict = labels;
  return km;
}

TEST(PreprocessingExports, PipelinesAgreeWithTheRuntime) {
  RowMatrix score(4, 3);
  // The third column has values here although it had none in training, so the export must drop it
  // by what was learned and not by what it sees. The other gaps and the 100, outside the training
  // range, exercise imputing and scaling.
  score << NAN, 2, 5, 100, -3, NAN, 0, 0, 1, 1.5, 3, NAN;
  struct Case {
    const char* what;
    std::vector<learnkit::Step> steps;
    // Must agree with the flag given to kmeans in the last step, since it decides how the expected
    // result is computed.
    bool labels;
  };
  const std::vector<Case> cases = {
      {"impute, scale, distances",
       {{"impute", std::make_shared<learnkit::Imputer>()},
        {"scale", std::make_shared<learnkit::StandardScaler>()},
        {"kmeans", kmeans(false)}},
       false},
      {"impute, l2 rows, labels",
       {{"impute", std::make_shared<learnkit::Imputer>()},
        {"norm", std::make_shared<learnkit::Normalizer>()},
        {"kmeans", kmeans(true)}},
       true},
      {"impute, max rows, scale without mean",
       {{"impute", std::make_shared<learnkit::Imputer>()},
        {"norm", std::make_shared<learnkit::Normalizer>(learnkit::NormalizerParams{.norm = "max"})},
        {"scale", std::make_shared<learnkit::StandardScaler>(learnkit::StandardScalerParams{.with_mean = false})}},
       false},
      {"impute, l1 rows, scale without std",
       {{"impute", std::make_shared<learnkit::Imputer>()},
        {"norm", std::make_shared<learnkit::Normalizer>(learnkit::NormalizerParams{.norm = "l1"})},
        {"scale", std::make_shared<learnkit::StandardScaler>(learnkit::StandardScalerParams{.with_std = false})}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    learnkit::Pipeline pipe(c.steps);
    // Fits the step objects themselves, which the pipeline shares with the case through pointers.
    // The label branch below relies on that when it calls the steps directly.
    pipe.fit(Data(train()), {});
    RowMatrix want;
    if (c.labels) {
      Data x = Data(score);
      // Runs all steps but the last, because the final k-means has to predict instead of
      // transform. Writing the bound as s + 1 avoids subtracting from an unsigned size.
      for (std::size_t s = 0; s + 1 < c.steps.size(); ++s) x = c.steps[s].second->transform(x);
      // The unchecked cast is valid only because a case with labels set ends in a CPUKMeans.
      const auto labels = std::static_pointer_cast<learnkit::CPUKMeans>(c.steps.back().second)->predict(x);
      want.resize(static_cast<Eigen::Index>(labels.size()), 1);
      for (std::size_t i = 0; i < labels.size(); ++i) want(static_cast<Eigen::Index>(i), 0) = labels[i];
    } else {
      // Expects a dense result; std::get throws if the variant holds another form.
      want = std::get<RowMatrix>(pipe.transform(Data(score)));
    }
    // The small tolerances allow for rounding, as the runtime and learnkit need not do their sums
    // in the same order.
    EXPECT_TRUE(vexo::check_export(Exported(pipe), frame_of(score), dense_frame(want), {.rtol = 1e-9, .atol = 1e-12}));
  }
}

TEST(PreprocessingExports, IndicatorsAndCastsMakeNewColumns) {
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "int64")};
  const vexo::VexoFrame flags = export_is_null(w, in);
  EXPECT_EQ(flags.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(flags.get_column(0).typestr(), "bool");
  // The flags keep the names of the inputs, so the comparison makes sure they are new columns and
  // not the inputs relabelled.
  EXPECT_FALSE(flags.get_column(0) == in.get_column(0));
  // One operation per input column.
  EXPECT_EQ(w.ops().size(), 2u);
  EXPECT_TRUE(export_is_null(w, vexo::VexoFrame{}).empty());

  struct IsNull : vexo::VexoExporter {
    vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
      return export_is_null(vexo, iframe);
    }
  };
  framekit::Frame f;
  f.set_column("a", framekit::Column::from_vector(std::vector<double>{1, NAN}));
  framekit::Frame want;
  // The value 1 is present and NaN is missing, hence false, then true.
  want.set_column("a", framekit::Column::from_scalars({false, true}));
  EXPECT_TRUE(vexo::check_export(IsNull(), f, want));

  // Three int64 columns: three casts, then one row normalisation over new columns.
  learnkit::Normalizer norm;
  vexo::VexoWriter w2;
  const vexo::VexoFrame ints{vexo::VexoColumn("x", "int64"), vexo::VexoColumn("y", "int64"),
                             vexo::VexoColumn("z", "int64")};
  const vexo::VexoFrame rows = export_normalizer(norm, w2, ints);
  // 3 casts + 1 normalisation = 4, so the normaliser handles a row as a whole, not column by
  // column.
  EXPECT_EQ(w2.ops().size(), 4u);
  EXPECT_EQ(rows.get_column(2).typestr(), "float64");
  // float32 columns stay float32 through the imputer only when all are float32.
  learnkit::Imputer imp;
  RowMatrix two(2, 2);
  // Filled row by row: the first column holds 1 and a gap, the second 2 and 4. Both have a value
  // in training, so the imputer keeps both.
  two << 1, 2, NAN, 4;
  imp.fit(Data(two), {});
  vexo::VexoWriter w3;
  const vexo::VexoFrame f32{vexo::VexoColumn("p", "float32"), vexo::VexoColumn("q", "float32")};
  EXPECT_EQ(export_imputer(imp, w3, f32).get_column(1).typestr(), "float32");
  EXPECT_EQ(w3.ops().size(), 2u);
  const vexo::VexoFrame mixed{vexo::VexoColumn("p", "float32"), vexo::VexoColumn("q", "int32")};
  EXPECT_EQ(export_imputer(imp, w3, mixed).get_column(0).typestr(), "float64");
  // The writer is shared with the call before, which added 2 operations. The mixed frame adds 4
  // for the same two columns, as both are converted to float64 before the imputing.
  EXPECT_EQ(w3.ops().size(), 2u + 2 + 2);
}

TEST(PreprocessingExports, ChecksRefuseBeforeAppending) {
  const vexo::VexoFrame three{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64"),
                              vexo::VexoColumn("c", "float64")};
  // A copy of its own, so that appending the fourth column leaves the three-column frame as it is
  // for the checks below.
  vexo::VexoFrame four = three.shallowcopy();
  four += vexo::VexoColumn("d", "float64");
  RowMatrix x(4, 3);
  // No value is missing, so the fitted imputer keeps all three columns and a frame of four is a
  // true mismatch.
  x << 1, 2, 3, 4, 5, 6, 7, 8, 10, 0, 1, 1;
  learnkit::StandardScaler scaler;
  scaler.fit(Data(x), {});
  learnkit::Imputer imputer;
  imputer.fit(Data(x), {});
  auto km = kmeans(false);
  km->fit(Data(x), {});
  // Returns the text of an AssertionError, or "no error" when the call goes through, so a check
  // that fails to fire shows up as a text mismatch. Other exception types are not caught and fail
  // the test.
  const auto message = [](auto&& f) {
    try {
      f();
    } catch (const AssertionError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Shared by all the refusals below, so the single check for an empty writer covers every one of
  // them.
  vexo::VexoWriter w;
  EXPECT_EQ(message([&] { export_standard_scaler(scaler, w, four); }), "inconsistency in means 3 vs scales 3 vs iframe 4");
  // Never fitted, yet the message is about copy, so this setting is looked at before the learned
  // means and scales.
  learnkit::StandardScaler no_copy({.copy = false});
  EXPECT_EQ(message([&] { export_standard_scaler(no_copy, w, three); }), "StandardScaler must have copy=True");
  EXPECT_EQ(message([&] { export_normalizer(learnkit::Normalizer({.copy = false}), w, three); }),
            "Normalizer must have copy=True");
  // Breaks two rules at once; the expected message shows that the axis is checked before copy.
  learnkit::Imputer rows({.axis = 1, .copy = false});
  EXPECT_EQ(message([&] { export_imputer(rows, w, three); }), "Imputer across rows is not implemented");
  learnkit::Imputer no_copy_imp({.copy = false});
  EXPECT_EQ(message([&] { export_imputer(no_copy_imp, w, three); }), "Imputer must have copy=True");
  EXPECT_THROW(export_imputer(imputer, w, four), AssertionError);
  EXPECT_THROW(export_kmeans(*km, w, four), AssertionError);
  auto unset = kmeans(false);
  unset->fit(Data(x), {});
  // An export needs the choice between labels and distances to be made. Leaving it unset is
  // reported as a missing attribute, not as a failed assertion.
  unset->vexo_predict.reset();
  EXPECT_THROW(export_kmeans(*unset, w, three), AttributeError);
  EXPECT_TRUE(w.ops().empty());

  // The distances form names one float64 column per centre left.
  const vexo::VexoFrame out = export_kmeans(*km, w, three);
  // Compared with the fitted count and not with the 3 asked for, because fitting can lower it by
  // merging identical centres.
  ASSERT_EQ(out.size(), static_cast<std::size_t>(km->n_clusters()));
  EXPECT_EQ(out.names().front(), "0");
  EXPECT_EQ(out.get_column(0).typestr(), "float64");
}

// Identical centres at 1 and 3 of four: the one at 3 goes, its count joins
// the one at 1; a k-means whose rows all sit on two points keeps two centres.
TEST(PreprocessingExports, KMeansCleanupLowersTheCentreCount) {
  learnkit::MiniBatchKMeans km({.n_clusters = 4});
  RowMatrix centres(4, 2);
  centres << 0, 0, 1, 1, 5, 5, 1, 1;
  km.set_cluster_centers(centres);
  km.set_counts({2, 3, 1, 4});
  const learnkit::CentreCleanup c = learnkit::clean_up_centres(km);
  // The surviving indices come highest first, while the counts further down stay in the original
  // order of the centres.
  EXPECT_EQ(c.keep, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(km.params().n_clusters, 3);
  // Centre 1 takes over the count of centre 3, 3 + 4 = 7, and the counts 2 and 1 of the others are
  // unchanged.
  EXPECT_EQ(km.counts(), (std::vector<double>{2, 7, 1}));

  RowMatrix x(6, 1);
  // Only the points 0 and 10 occur, so at most two of the four requested centres can differ.
  x << 0, 0, 0, 10, 10, 10;
  learnkit::CPUKMeans two({.n_clusters = 4, .random_state = 0});
  two.fit(Data(x), {});
  EXPECT_EQ(two.n_clusters(), 2);
  EXPECT_EQ(two.cluster_centers().rows(), 2);
  // The distances must shrink with the centres: one column per centre kept, not per centre
  // requested.
  EXPECT_EQ(std::get<RowMatrix>(two.transform(Data(x))).cols(), 2);
}

// A fitted truncated SVD as one matrix product: inputs of one float type
// pass, a mix or integers are cast to float64 first, and the outputs are
// "0" .. "k-1" of the wider float type; a model never fitted writes nothing.
TEST(PreprocessingExports, TruncatedSvdIsOneMatrixProductOverOneFloatType) {
  learnkit::TruncatedSVD svd(2, "arpack");
  Eigen::MatrixXd X(6, 3);
  X << 1, 2, 0, 3, 1, 4, 0, 5, 2, 7, 1, 1, 2, 2, 9, 4, 0, 3;
  // Called for its fitting alone; the transformed matrix is not needed. Two components are kept of
  // three input columns.
  svd.fit_transform(X);
  struct Case {
    std::vector<std::string> types;
    std::vector<std::string> cast;  // the columns cast to float64, in order
  };
  // A frame of float32 throughout is cast as well, giving 3 casts + 1 product = 4 operations,
  // while one of float64 throughout needs only the product. In a mixed frame the float64 column is
  // left alone.
  for (const Case& c : {Case{.types = {"float32", "float32", "float32"}, .cast = {"a", "b", "c"}},
                        Case{.types = {"float64", "float64", "float64"}, .cast = {}},
                        Case{.types = {"float32", "float64", "int32"}, .cast = {"a", "c"}},
                        Case{.types = {"int64", "bool", "float64"}, .cast = {"a", "b"}}}) {
    const vexo::VexoFrame in{vexo::VexoColumn("a", c.types[0]), vexo::VexoColumn("b", c.types[1]),
                             vexo::VexoColumn("c", c.types[2])};
    vexo::VexoWriter w;
    const vexo::VexoFrame out = export_truncated_svd(svd, w, in);
    // Stops the test on a wrong count, which keeps the indexing into the operations below within
    // range.
    ASSERT_EQ(w.ops().size(), c.cast.size() + 1);
    for (std::size_t i = 0; i < c.cast.size(); ++i) {
      EXPECT_EQ(w.ops()[i]->class_name(), "VqT_AsType");
      // Each cast takes a single column, and the casts follow the order of the input columns.
      EXPECT_EQ(w.ops()[i]->iframe().get_column(0).name(), c.cast[i]);
    }
    EXPECT_EQ(w.ops().back()->class_name(), "VqT_MatrixProduct");
    // Two components give the outputs "0" and "1", whatever the input columns were called.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"0", "1"}));
    for (const auto& col : out) EXPECT_EQ(col.type(), vexo::VexoType::FLOAT64);
    // The product reads float64 columns only.
    for (const auto& col : w.ops().back()->iframe()) EXPECT_EQ(col.type(), vexo::VexoType::FLOAT64);
  }
  vexo::VexoWriter w;
  // The missing fit is noticed before any operation is added, so the writer stays empty even
  // though the input needs no cast.
  EXPECT_THROW(export_truncated_svd(learnkit::TruncatedSVD(2, "arpack"), w, vexo::VexoFrame{vexo::VexoColumn("a", "float64")}),
               AttributeError);
  EXPECT_TRUE(w.ops().empty());
}

}  // namespace
}  // namespace vennelcore::transformers
