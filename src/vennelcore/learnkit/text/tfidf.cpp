/*
 * Weighs term counts by tf-idf and chains a counter with that weighting into one vectoriser. A fit
 * takes the idf weights from the very counts the counter has just produced, so a matrix column,
 * its vocabulary index and its place in idf_ mean the same term. Later transforms reuse both. The
 * settings of the two parts are read and written as one flat map, and the last functions retry a
 * failed fit with looser document-frequency bounds.
 */
#include "vennelcore/learnkit/text/tfidf.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

void normalize_rows(SparseRowMatrix& x, RowNorm norm) {
  if (norm == RowNorm::None) return;
  for (Eigen::Index r = 0; r < x.outerSize(); ++r) {
    double s = 0;
    for (SparseRowMatrix::InnerIterator it(x, r); it; ++it) s += norm == RowNorm::L2 ? it.value() * it.value() : std::abs(it.value());
    // A row without weight would divide 0 by 0 and turn its stored entries into NaN.
    if (s == 0) continue;
    if (norm == RowNorm::L2) s = std::sqrt(s);
    for (SparseRowMatrix::InnerIterator it(x, r); it; ++it) it.valueRef() /= s;
  }
}

void TfidfTransformer::fit(const SparseRowMatrix& counts) {
  idf_.clear();
  if (weighting_.use_idf) {
    const double smooth = weighting_.smooth_idf ? 1.0 : 0.0;
    std::vector<double> df(static_cast<std::size_t>(counts.cols()), 0.0);
    // Each stored entry adds one document whatever its count, so a count of 7 weighs the same as a
    // count of 1.
    for (Eigen::Index r = 0; r < counts.outerSize(); ++r)
      for (SparseRowMatrix::InnerIterator it(counts, r); it; ++it) df[static_cast<std::size_t>(it.col())] += 1;
    const double n = static_cast<double>(counts.rows()) + smooth;
    idf_.resize(df.size());
    // With 4 documents and df 1, smoothing gives ln(5 / 2) + 1 = 1.92, and none gives ln(4 / 1) +
    // 1 = 2.39.
    for (std::size_t j = 0; j < df.size(); ++j) idf_[j] = std::log(n / (df[j] + smooth)) + 1;
  }
  // Set without use_idf too, while idf_ stays empty: turning use_idf on later needs a new fit, or
  // transform fails on the width.
  fitted_ = true;
}

SparseRowMatrix TfidfTransformer::transform(SparseRowMatrix x) const {
  if (weighting_.use_idf) {
    if (!fitted_) throw ValueError(std::string(messages::kTfidfNotFitted));
    if (static_cast<std::size_t>(x.cols()) != idf_.size())
      throw ValueError(core::pyformat(messages::kTfidfWidth, static_cast<std::int64_t>(x.cols()),
                                static_cast<std::int64_t>(idf_.size())));
  }
  x.makeCompressed();
  for (Eigen::Index r = 0; r < x.outerSize(); ++r) {
    for (SparseRowMatrix::InnerIterator it(x, r); it; ++it) {
      double v = it.value();
      // Only stored entries are visited, so absent terms stay 0 and never reach the logarithm. A
      // count of 1 stays 1, and 3 becomes 2.10.
      if (weighting_.sublinear_tf) v = std::log(v) + 1;
      if (weighting_.use_idf) v *= idf_[static_cast<std::size_t>(it.col())];
      it.valueRef() = v;
    }
  }
  // Comes last, because the idf factors would change the length of a row already normalised.
  normalize_rows(x, weighting_.norm);
  return x;
}

SparseRowMatrix TfidfVectorizer::fit_transform(const std::vector<std::string>& docs) {
  SparseRowMatrix counts = counter_.fit_transform(docs);
  tfidf_.fit(counts);
  return tfidf_.transform(std::move(counts));
}

SparseRowMatrix TfidfVectorizer::transform(const std::vector<std::string>& docs) const {
  if (!fitted()) throw ValueError(std::string(messages::kVocabularyNotFitted));
  return tfidf_.transform(counter_.transform(docs));
}

}  // namespace vennelcore::learnkit

namespace vennelcore::learnkit {

core::ValueMap TfidfVectorizer::get_params() const {
  using core::Value;
  core::ValueMap out;
  put_count_params(count_params(), out);
  const TfidfWeighting& w = weighting();
  out.set(Value("norm"), w.norm == RowNorm::None ? Value() : Value(w.norm == RowNorm::L1 ? "l1" : "l2"));
  out.set(Value("smooth_idf"), Value(w.smooth_idf));
  out.set(Value("sublinear_tf"), Value(w.sublinear_tf));
  out.set(Value("use_idf"), Value(w.use_idf));
  return out;
}

void TfidfVectorizer::set_params(const core::ValueMap& values) {
  // Edits go to copies that are stored after the loop, so a bad value that throws leaves the
  // settings untouched.
  CountParams p = count_params();
  TfidfWeighting w = weighting();
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "norm") {
      const std::string n = v.is_null() ? std::string() : params::text(v, key, class_name());
      if (!n.empty() && n != "l1" && n != "l2") params::text(core::Value(), key, class_name());
      w.norm = n.empty() ? RowNorm::None : n == "l1" ? RowNorm::L1 : RowNorm::L2;
    } else if (key == "smooth_idf") {
      w.smooth_idf = params::flag(v, key, class_name());
    } else if (key == "sublinear_tf") {
      w.sublinear_tf = params::flag(v, key, class_name());
    } else if (key == "use_idf") {
      // Names not handled above are offered to the count settings, and what those refuse too is
      // unknown.
      w.use_idf = params::flag(v, key, class_name());
    } else if (!set_count_param(p, key, v, class_name())) {
      params::unknown(k, class_name());
    }
  }
  count_params() = std::move(p);
  weighting() = w;
}

}  // namespace vennelcore::learnkit

namespace vennelcore::learnkit {

bool relax_df(std::int64_t& min_df, double& max_df) {
  // The exact comparison with 1.0 works because the clamp below yields exactly 1.0, whatever the
  // rounding of the sums. From (3, 0.9) the steps are (2, 0.95) and (1, 1.0), then false.
  if (min_df == 1 && max_df == 1.0) return false;
  max_df = std::min(max_df + 0.05, 1.0);
  min_df = std::max<std::int64_t>(min_df - 1, 1);
  return true;
}

WideningFit fit_transform_widening(TfidfVectorizer& v, const std::vector<std::string>& docs, std::int64_t min_df,
                                   double max_df) {
  return fit_widening(min_df, max_df, [&](std::int64_t lo, double hi) {
    // The argument types matter: the integer is stored as a count of documents, the double as a
    // fraction of them.
    v.count_params().min_df = lo;
    v.count_params().max_df = hi;
    return WideningFit{.X = v.fit_transform(docs), .min_df = lo, .max_df = hi};
  });
}

}  // namespace vennelcore::learnkit
