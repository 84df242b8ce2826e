#pragma once
// The scoring-pipeline exports of learnkit's estimators: each appends to
// `vexo` the ops that reproduce the fitted estimator's output on the columns
// of `iframe` and returns the frame of its output columns.
//  - count vectoriser: per input column a cast to text and one count op
//    ("<column>.countvec.<index>", int32);
//  - tf-idf weighting: cast to float64, 1 + ln c (ln 0 replaced by 0), the
//    idf product (columns "0", "1", ...), one row normalisation ("_norm");
//  - tf-idf vectoriser: the count export, then the weighting export;
//  - NB-SVM: each column times its log-count ratio, then the model's export;
//  - logistic regression: cast, one matrix product, the intercepts, the
//    sigmoid; two classes give [1 - p, p], one-vs-rest rows divided by their
//    sum;
//  - ridge: cast, one matrix product, the intercept added;
//  - one-hot encoder: per encoded column a cast to "int" and one lookup of
//    the codes 0 .. n-1 to n 0/1 columns "<column>_<code>" of the encoder's
//    type (any other value: all zeros); with automatic ranges only the
//    columns of the codes seen in fitting; the unselected columns after the
//    block, as they are;
//  - missing-value indicators: one IsNa per column into a bool column;
//  - imputer: cast to float64 (float32 kept), one FillNa per column with a
//    fitted statistic (a column without one leaves);
//  - normaliser: cast to float64, one Normalize over all columns;
//  - standard scaler: one Scale per column into float64;
//  - k-means: one KMeans op, labels (int32 "0") or distances (float64 "0",
//    "1", ...) as `vexo_predict` says;
//  - pipeline: its steps' exports in order;
//  - truncated SVD: the inputs of one float type (a mix, or integer or
//    boolean columns, cast to float64), then one matrix product with the
//    components into the columns "0" .. "k-1", of the wider of the inputs'
//    and the components' float type.
// Checks are assertions (AssertionError); ops appended before a failure
// stay in the writer.
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"
#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/estimators/one_hot.h"
#include "vennelcore/learnkit/estimators/pipeline.h"
#include "vennelcore/learnkit/estimators/preprocessing.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/learnkit/linear/logistic.h"
#include "vennelcore/learnkit/linear/ridge.h"
#include "vennelcore/learnkit/text/count_vectorizer.h"
#include "vennelcore/learnkit/text/nbsvm.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

vexo::VexoFrame export_count_vectorizer(const learnkit::CountVectorizer& v, vexo::VexoWriter& vexo,
                                        const vexo::VexoFrame& iframe);
vexo::VexoFrame export_tfidf_weighting(const learnkit::TfidfTransformer& t, vexo::VexoWriter& vexo,
                                       const vexo::VexoFrame& iframe);
vexo::VexoFrame export_tfidf_vectorizer(const learnkit::TfidfVectorizer& v, vexo::VexoWriter& vexo,
                                        const vexo::VexoFrame& iframe);
vexo::VexoFrame export_nbsvm(const learnkit::NbSvmClassifier& m, vexo::VexoWriter& vexo,
                             const vexo::VexoFrame& iframe);
vexo::VexoFrame export_logistic(const learnkit::LogisticRegression& m, vexo::VexoWriter& vexo,
                                const vexo::VexoFrame& iframe);
vexo::VexoFrame export_ridge(const learnkit::Ridge& m, vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
vexo::VexoFrame export_one_hot(const learnkit::OneHotEncoder& e, vexo::VexoWriter& vexo,
                               const vexo::VexoFrame& iframe);
// One encoded column's cast and lookup; the frame of its n output columns.
vexo::VexoFrame one_hot_encode_map(vexo::VexoWriter& vexo, const vexo::VexoColumn& icol, std::int64_t n_values,
                                   framekit::DType dtype);
vexo::VexoFrame export_is_null(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
vexo::VexoFrame export_imputer(const learnkit::Imputer& m, vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
vexo::VexoFrame export_normalizer(const learnkit::Normalizer& m, vexo::VexoWriter& vexo,
                                  const vexo::VexoFrame& iframe);
vexo::VexoFrame export_standard_scaler(const learnkit::StandardScaler& m, vexo::VexoWriter& vexo,
                                       const vexo::VexoFrame& iframe);
vexo::VexoFrame export_kmeans(const learnkit::CPUKMeans& m, vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
vexo::VexoFrame export_pipeline(const learnkit::Pipeline& p, vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
// `components`: k rows by the n input columns, in the order of `iframe`.
// AttributeError, writing nothing, for a model never fitted (no components).
vexo::VexoFrame export_truncated_svd(const Eigen::MatrixXd& components, vexo::VexoWriter& vexo,
                                     const vexo::VexoFrame& iframe);
vexo::VexoFrame export_truncated_svd(const learnkit::TruncatedSVD& m, vexo::VexoWriter& vexo,
                                     const vexo::VexoFrame& iframe);

// The export of any of the estimators above, by its class; NotImplementedError
// for one without an export.
vexo::VexoFrame export_estimator(const learnkit::Estimator& e, vexo::VexoWriter& vexo,
                                 const vexo::VexoFrame& iframe);

}  // namespace vennelcore::transformers
