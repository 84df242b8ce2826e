/*
 * Holds exported scoring steps to the results of the fitted estimators they came from. An
 * estimator is fitted on small literal data and its own output, or a hand-worked matrix, becomes
 * the expected frame. check_export then takes the exporter, the input frame and that expected
 * frame. Separate exports into a bare VexoWriter pin what the comparison does not spell out:
 * output names, the number and order of ops, and what the writer holds after a refusal. The fit
 * has to come first except where the lack of one is the point.
 */
#include "vennelcore/transformers/base/estimator_exports.h"

#include <gtest/gtest.h>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/base/exporter.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace estimator_exports_test {

using learnkit::Data;
using learnkit::Documents;
using learnkit::RowMatrix;

// An estimator as the parity check sees an exporter.
struct Exported : vexo::VexoExporter {
  // Held by reference, so the estimator must outlive the wrapper. The tests build the wrapper
  // inside the check_export call, while the estimator is a local that lives on.
  const learnkit::Estimator& e;
  explicit Exported(const learnkit::Estimator& est) : e(est) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
    return export_estimator(e, vexo, iframe);
  }
};

// Turns a matrix into a frame column by column, since a frame stores columns while the matrix is
// laid out by rows. The names C0, C1 and so on are placeholders and differ from exported names
// such as 0_norm.
framekit::Frame dense_frame(const RowMatrix& m) {
  framekit::Frame f;
  for (Eigen::Index j = 0; j < m.cols(); ++j) {
    std::vector<double> v(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i) v[static_cast<std::size_t>(i)] = m(i, j);
    f.set_column("C" + std::to_string(j), framekit::Column::from_vector(v));
  }
  return f;
}

framekit::Frame text_frame(const Documents& docs) {
  framekit::Frame f;
  f.set_column("comment", framekit::Column::from_strings(docs));
  return f;
}

// Multi-letter and accented words (composed and decomposed), capitals,
// underscores, one-letter tokens: the stored pattern's prefix must not cut
// words into letters.
const Documents kTrain = {"Très bon café", "tre\u0300s mauvais cafe\u0301", "bon bon snake_case", "mauvais x y z",
                          "ÉCOLE bon", "école mauvaise", "fine ﬁne FINE", "pas bon du tout"};
// Targets pair with kTrain by position, so a document added there needs an entry here and in
// kThree. kThree has the labels 0, 1 and 2, and also serves as the numeric target of the ridge
// case.
const std::vector<double> kBinary = {1, 0, 1, 0, 1, 0, 1, 0};
const std::vector<double> kThree = {2, 0, 2, 1, 2, 0, 1, 0};
// "inconnu" occurs in no training document and "" has no tokens, so both rows reach the weighting
// with no counts at all. They cover the logarithm of a zero count and the norm of an all-zero row.
const Documents kScore = {"très bon", "CAFÉ mauvais", "inconnu", "", "snake_case école fine"};

// Each call makes a fresh, unfitted vectorizer, so no vocabulary leaks from one case into the
// next. The pattern accepts single letters, which keeps x, y and z of the training text as tokens,
// and with ngram_max 2 neighbours also count as pairs, such as "bon du".
std::shared_ptr<learnkit::TfidfVectorizer> text_vectorizer() {
  return std::make_shared<learnkit::TfidfVectorizer>(learnkit::TfidfParams{
      .count = {.strip_accents = framekit::text::StripAccents::Unicode, .token_pattern = "(?u)\\b\\w+\\b", .ngram_max = 2},
      .weighting = {.sublinear_tf = true}});
}

TEST(EstimatorExports, TfidfVectorizerAgreesWithTheRuntime) {
  const auto v = text_vectorizer();
  v->fit(kTrain);
  const RowMatrix want = RowMatrix(v->transform(kScore));
  EXPECT_TRUE(vexo::check_export(Exported(*v), text_frame(kScore), dense_frame(want), {.rtol = 1e-12, .atol = 1e-12}));
  // The second pass leaves out weighting and runs up to three tokens long, with the default token
  // pattern. Counts are small whole numbers, exact in a double, so no tolerance is passed.
  learnkit::CountVectorizer counts({.ngram_max = 3});
  counts.fit(kTrain);
  EXPECT_TRUE(vexo::check_export(Exported(counts), text_frame(kScore), dense_frame(RowMatrix(counts.transform(kScore)))));
}

// Counts (2, 0, 1), idf (1.5, 2.0, 1.0), sublinear tf, l2 and l1 rows.
TEST(EstimatorExports, TfidfWeightingWorkedExample) {
  framekit::Frame counts;
  for (const auto& [name, v] : std::vector<std::pair<std::string, double>>{{"a", 2}, {"b", 0}, {"c", 1}})
    counts.set_column(name, framekit::Column::from_vector(std::vector<double>{v}));
  // The sublinear step turns 2 into 1 + ln 2 = 1.693147, leaves 1 at 1 and must keep 0 at 0, where
  // a plain logarithm has no finite value. Times idf the row is (2.539721, 0, 1). Its L2 length is
  // 2.729502, giving 0.930470 and 0.366367; its L1 sum is 3.539721, giving 0.717492 and 0.282508.
  for (const auto& [norm, row] : std::vector<std::pair<learnkit::RowNorm, std::vector<double>>>{
           {learnkit::RowNorm::L2, {0.930470, 0.0, 0.366367}}, {learnkit::RowNorm::L1, {0.717492, 0.0, 0.282508}}}) {
    learnkit::TfidfTransformer t({.norm = norm, .sublinear_tf = true});
    t.set_idf({1.5, 2.0, 1.0});
    struct Weighting : vexo::VexoExporter {
      const learnkit::TfidfTransformer& t;
      explicit Weighting(const learnkit::TfidfTransformer& w) : t(w) {}
      vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
        return export_tfidf_weighting(t, vexo, iframe);
      }
    };
    RowMatrix want(1, 3);
    want << row[0], row[1], row[2];
    EXPECT_TRUE(vexo::check_export(Weighting(t), counts, dense_frame(want), {.rtol = 1e-6, .atol = 1e-6}));
    // A writer of its own, so the op count below covers this one export. The inputs are named w, x
    // and y to show that the output names come from positions, not from input names.
    vexo::VexoWriter w;
    const vexo::VexoFrame out = export_tfidf_weighting(
        t, w, vexo::VexoFrame{vexo::VexoColumn("w", "float64"), vexo::VexoColumn("x", "float64"),
                              vexo::VexoColumn("y", "float64")});
    EXPECT_EQ(out.names(), (std::vector<std::string>{"0_norm", "1_norm", "2_norm"}));
    EXPECT_EQ(w.ops().size(), 3u * 3 + 3 + 1);  // sublinear per column, idf per column, one norm
  }
}

// The text linear model's chain: counts, weighting, the NB-SVM ratios, then
// logistic regression (7 ops for two classes, 6k + 2 for one-vs-rest) or
// ridge (2 ops).
TEST(EstimatorExports, NbSvmPipelinesAgreeWithTheRuntime) {
  struct Case {
    std::vector<double> y;
    bool classification;
    // Steps the final model adds after the ratios. The ratio steps are left out because their
    // number depends on the vocabulary size.
    std::size_t model_ops;
  };
  // Three classes give 6 * 3 + 2 = 20 steps. Two classes do not follow that formula, which would
  // give 14, because they take the shorter 7-step form. The values 7, 20 and 2 differ, so the
  // trace below tells which case failed.
  for (const Case& c : std::vector<Case>{{kBinary, true, 7}, {kThree, true, 6 * 3 + 2}, {kThree, false, 2}}) {
    SCOPED_TRACE(c.model_ops);
    const auto tfidf = text_vectorizer();
    const auto model = std::make_shared<learnkit::NbSvmClassifier>(learnkit::NbSvmParams{.classification = c.classification});
    // The pipeline shares these two objects with the test. Fitting it therefore fits tfidf and
    // model too, and the lines below rely on that when they read the vocabulary and export the
    // model alone.
    learnkit::Pipeline pipe({{"tfidf", tfidf}, {"model", model}});
    pipe.fit(kTrain, c.y);
    EXPECT_TRUE(vexo::check_export(Exported(pipe), text_frame(kScore), dense_frame(pipe.predict_proba(kScore)),
                                   {.rtol = 1e-9, .atol = 1e-12}));
    vexo::VexoWriter w;
    const std::size_t m = tfidf->vocabulary().size();
    vexo::VexoFrame in;
    // The classifier is exported without the vectorizer, so it needs one input column per
    // vocabulary term; any other width is refused. Each column gets one ratio step, hence m plus
    // the model's own steps.
    for (std::size_t j = 0; j < m; ++j) in += vexo::VexoColumn("t" + std::to_string(j), "float64");
    export_nbsvm(*model, w, in);
    EXPECT_EQ(w.ops().size(), m + c.model_ops);
  }
}

TEST(EstimatorExports, RefusesMismatchedWidthsBeforeAppending) {
  learnkit::NbSvmClassifier m;
  // The identity block has two columns, so the fit leaves two ratios and a one-column frame cannot
  // match.
  m.fit(learnkit::SparseRowMatrix(RowMatrix::Identity(4, 2).sparseView()), {1, 0, 1, 0});
  vexo::VexoWriter w;
  EXPECT_THROW(export_nbsvm(m, w, vexo::VexoFrame{vexo::VexoColumn("a", "float64")}), AssertionError);
  learnkit::TfidfTransformer t;
  t.set_idf({1.0, 2.0, 3.0});
  EXPECT_THROW(export_tfidf_weighting(t, w, vexo::VexoFrame{vexo::VexoColumn("a", "float64")}), AssertionError);
  // Both refusals used the same writer, so a step left behind by either one would show here.
  EXPECT_TRUE(w.ops().empty());
  const vexo::VexoFrame pair{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64")};
  // Never fitted: no ratios, found before anything is appended.
  try {
    // Caught by hand because the message is checked as well as the type. ADD_FAILURE covers the
    // case where nothing is thrown, which would otherwise pass unnoticed.
    export_nbsvm(learnkit::NbSvmClassifier(), w, pair);
    ADD_FAILURE() << "an unfitted classifier exported";
  } catch (const AttributeError& e) {
    EXPECT_EQ(e.message(), "'NbSvmClassifier' object has no attribute '_r'");
  }
  EXPECT_TRUE(w.ops().empty());
  // A first fit whose model failed (one class) kept its ratios: they are
  // written, then the missing model is found.
  learnkit::NbSvmClassifier half;
  EXPECT_THROW(half.fit(learnkit::SparseRowMatrix(RowMatrix::Identity(4, 2).sparseView()), {1, 1, 1, 1}),
               ValueError);
  ASSERT_EQ(half.r().size(), 2u);
  EXPECT_THROW(export_nbsvm(half, w, pair), AttributeError);
  // The writer was empty before, so these two are the ratio steps, one per column. An export that
  // throws can thus leave steps behind, and its writer should not be taken as unchanged.
  EXPECT_EQ(w.ops().size(), 2u);
}

// Unfitted linear models: the logistic regression fails before any step,
// the ridge after its input casts. A fitted ridge without an intercept still
// adds its 0 after the product.
TEST(EstimatorExports, LinearModelsFindAMissingFitWhereTheirStepsSay) {
  // One int32 and one float64 column: only the first needs a cast, so the number of VqT_AsType
  // steps tells whether the casts ran and that they skip columns already in float64.
  const vexo::VexoFrame ints{vexo::VexoColumn("a", "int32"), vexo::VexoColumn("b", "float64")};
  vexo::VexoWriter w;
  EXPECT_THROW(export_logistic(learnkit::LogisticRegression(), w, ints), AttributeError);
  EXPECT_TRUE(w.ops().empty());
  EXPECT_THROW(export_ridge(learnkit::Ridge(), w, ints), AttributeError);
  ASSERT_EQ(w.ops().size(), 1u);
  EXPECT_EQ(w.ops()[0]->class_name(), "VqT_AsType");

  learnkit::Ridge plain({.fit_intercept = false});
  plain.fit(learnkit::SparseRowMatrix(RowMatrix::Identity(4, 2).sparseView()), {1, 2, 3, 4});
  vexo::VexoWriter fitted;
  const vexo::VexoFrame out = export_ridge(plain, fitted, ints);
  std::vector<std::string> ops;
  for (const auto& op : fitted.ops()) ops.emplace_back(op->class_name());
  EXPECT_EQ(ops, (std::vector<std::string>{"VqT_AsType", "VqT_MatrixProduct", "VqT_ConstBinaryOp"}));
  EXPECT_EQ(fitted.ops().back()->params().at(core::Value("pos")).as_string(), "right");
  EXPECT_EQ(out.names(), (std::vector<std::string>{"0"}));
}

// The one-hot export against the encoder's own transform: automatic ranges
// (a code in range that never occurred, a code at the range), fixed counts,
// a mask and a position list with columns passed through, the float32 type.
TEST(EstimatorExports, OneHotEncoderAgreesWithTheRuntime) {
  framekit::Frame train;
  train.set_column("x", framekit::Column::from_vector(std::vector<double>{0, 2, 2, 0}));
  train.set_column("y", framekit::Column::from_vector(std::vector<double>{1, 0, 2, 7}));
  train.set_column("z", framekit::Column::from_vector(std::vector<int64_t>{1, 0, 1, 1}));
  framekit::Frame score;
  // Training leaves x with codes 0 and 2 in a range of 3. Here 1 is in range but was never seen,
  // and 3 is the range itself. With all columns encoded, the row (1, 3, 0) sets only z_0, and the
  // row (3, 8, 2) sets nothing.
  score.set_column("x", framekit::Column::from_vector(std::vector<double>{1, 2, 3, 0}));
  score.set_column("y", framekit::Column::from_vector(std::vector<double>{3, 7, 8, 1}));
  score.set_column("z", framekit::Column::from_vector(std::vector<int64_t>{0, 1, 2, 1}));
  const auto matrix = [](const framekit::Frame& f) { return framekit::NdArray::from_frame(f); };
  struct Case {
    learnkit::OneHotParams params;
    std::vector<std::string> names;
  };
  // Encoded blocks come first, in column order, and the columns passed through follow. With
  // automatic ranges only codes seen in training get a column, so x gives x_0 and x_2. A fixed
  // count of 10 gives all ten, seen or not: 10 for x, 10 for z, then y makes 21.
  const std::vector<Case> cases = {
      {{.handle_unknown = "ignore"}, {"x_0", "x_2", "y_0", "y_1", "y_2", "y_7", "z_0", "z_1"}},
      {{.n_values = std::int64_t{10}, .categorical_features = std::vector<std::int64_t>{0, 2}, .handle_unknown = "ignore"},
       {"x_0", "x_1", "x_2", "x_3", "x_4", "x_5", "x_6", "x_7", "x_8", "x_9", "z_0", "z_1", "z_2", "z_3", "z_4", "z_5",
        "z_6", "z_7", "z_8", "z_9", "y"}},
      {{.categorical_features = std::vector<bool>{true, false, true}, .dtype = framekit::DType::float32,
        .handle_unknown = "ignore"},
       {"x_0", "x_2", "z_0", "z_1", "y"}},
      {{.categorical_features = std::vector<std::int64_t>{2}, .dtype = framekit::DType::int64, .handle_unknown = "ignore"},
       {"z_0", "z_1", "x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    learnkit::OneHotEncoder enc(c.params);
    enc.fit(matrix(train));
    const framekit::NdArray want = enc.transform(matrix(score));
    RowMatrix dense(static_cast<Eigen::Index>(want.rows()), static_cast<Eigen::Index>(want.cols()));
    // The encoder's result may be float32 or int64, so it is read value by value into doubles. The
    // index i * cols + j walks the array row by row.
    for (std::size_t i = 0; i < want.rows(); ++i)
      for (std::size_t j = 0; j < want.cols(); ++j)
        dense(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = want.get(i * want.cols() + j);
    EXPECT_TRUE(vexo::check_export(Exported(enc), score, dense_frame(dense)));
    vexo::VexoWriter w;
    const vexo::VexoFrame in{vexo::VexoColumn("x", "float64"), vexo::VexoColumn("y", "float64"),
                             vexo::VexoColumn("z", "int64")};
    const vexo::VexoFrame out = export_one_hot(enc, w, in);
    EXPECT_EQ(out.names(), c.names);
    // The integer column needs no cast: one lookup for it, a cast and a lookup for the others.
    const std::size_t encoded = enc.selected_().size();
    // Column 2 is z. Looking only at the last entry works because the selections here are in
    // ascending order.
    const bool z_encoded = enc.selected_().back() == 2;
    // With all three columns encoded this is 2 * 3 - 1 = 5 steps, with x and z it is 3, and with z
    // alone it is 1. Columns passed through add none.
    EXPECT_EQ(w.ops().size(), 2 * encoded - (z_encoded ? 1 : 0));
    if (out.names().back() == "y") {
      EXPECT_EQ(out.columns().back(), in.get_column(1));  // passed on as it is
    }
  }
}

TEST(EstimatorExports, OneHotExportGivesZerosOutsideTheCodesAndPassesAnEmptySelection) {
  learnkit::OneHotEncoder enc({.n_values = std::int64_t{3}, .dtype = framekit::DType::int64});
  enc.fit(framekit::NdArray::from_vector(std::vector<double>{0, 1}, 2, 1));
  framekit::Frame score;
  score.set_column("c", framekit::Column::from_vector(std::vector<double>{-1, 3, 2, NAN}));
  RowMatrix want(4, 3);
  // Written by hand rather than taken from transform. The codes are 0 to 2, so -1, 3 and NaN each
  // give a row of zeros, and only the third row, code 2, has a 1, in its last place.
  want << 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0;
  EXPECT_TRUE(vexo::check_export(Exported(enc), score, dense_frame(want)));

  learnkit::OneHotEncoder none({.categorical_features = std::vector<std::int64_t>{}});
  // 0.5 could not be a code, but with nothing selected no column is encoded. The export below then
  // returns the very same columns, which is why ids are compared and not just names.
  none.fit(framekit::NdArray::from_vector(std::vector<double>{0.5, 1}, 1, 2));
  vexo::VexoWriter w;
  const vexo::VexoFrame in{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64")};
  EXPECT_EQ(export_one_hot(none, w, in).ids(), in.ids());
  EXPECT_TRUE(w.ops().empty());
  EXPECT_THROW(export_one_hot(enc, w, in), AssertionError);  // fitted on one column
  // A narrower frame would otherwise export fewer blocks than transform gives.
  learnkit::OneHotEncoder pair({.n_values = std::int64_t{3}, .dtype = framekit::DType::int64});
  // Fitted on two columns with 3 codes each, so transform gives 6 columns where a one-column frame
  // would give 3.
  pair.fit(framekit::NdArray::from_vector(std::vector<double>{0, 1, 1, 0}, 2, 2));
  EXPECT_THROW(export_one_hot(pair, w, vexo::VexoFrame{vexo::VexoColumn("a", "float64")}), AssertionError);
  EXPECT_TRUE(w.ops().empty());
}

}  // namespace estimator_exports_test

}  // namespace
}  // namespace vennelcore::transformers
