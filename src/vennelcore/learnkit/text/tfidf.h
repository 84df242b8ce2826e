#pragma once
// Tf-idf weighting of term counts and the tf-idf vectoriser, as the
// toolkit's TfidfTransformer and TfidfVectorizer compute them: counts
// (1 + ln c with `sublinear_tf`), times the idf weight ln(n / df) + 1 (n and
// every df one more with `smooth_idf`), rows scaled to unit l2 or l1 norm.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/text/count_vectorizer.h"

namespace vennelcore::learnkit {

enum class RowNorm { None, L1, L2 };

// Rows of `x` divided by their norm (rows of norm 0 left as they are).
void normalize_rows(SparseRowMatrix& x, RowNorm norm);

struct TfidfWeighting {
  RowNorm norm = RowNorm::L2;
  bool use_idf = true;
  bool smooth_idf = true;
  bool sublinear_tf = false;
  bool operator==(const TfidfWeighting&) const = default;

  template <class A>
  void serialize(A& ar) {
    ar(norm, use_idf, smooth_idf, sublinear_tf);
  }
};

class TfidfTransformer {
 public:
  TfidfTransformer() = default;
  explicit TfidfTransformer(TfidfWeighting weighting) : weighting_(weighting) {}

  // The idf weights of the count matrix's columns (with `use_idf`).
  void fit(const SparseRowMatrix& counts);
  // ValueError when `use_idf` and not fitted, or for a width other than the
  // fitted one.
  SparseRowMatrix transform(SparseRowMatrix counts) const;
  SparseRowMatrix fit_transform(const SparseRowMatrix& counts) {
    fit(counts);
    return transform(counts);
  }

  TfidfWeighting& weighting() { return weighting_; }
  const TfidfWeighting& weighting() const { return weighting_; }
  const std::vector<double>& idf() const { return idf_; }
  // Weights of a fit made elsewhere (as the toolkit's `idf_` setter).
  void set_idf(std::vector<double> idf) {
    idf_ = std::move(idf);
    fitted_ = true;
  }
  bool fitted() const { return fitted_; }

  template <class A>
  void serialize(A& ar) {
    ar(weighting_, idf_, fitted_);
  }

 private:
  TfidfWeighting weighting_;
  std::vector<double> idf_;
  bool fitted_ = false;
};

struct TfidfParams {
  CountParams count = {};
  TfidfWeighting weighting = {};

  template <class A>
  void serialize(A& ar) {
    ar(count, weighting);
  }
};

class TfidfVectorizer : public Estimator {
 public:
  TfidfVectorizer() = default;
  explicit TfidfVectorizer(TfidfParams params)
      : counter_(std::move(params.count)), tfidf_(params.weighting) {}

  std::string_view class_name() const override { return "TfidfVectorizer"; }
  void fit(const Data& x, const std::vector<double>&) override { fit(documents_input(x, class_name())); }
  Data transform(const Data& x) const override { return transform(documents_input(x, class_name())); }
  Data fit_transform(const Data& x, const std::vector<double>&) override {
    return fit_transform(documents_input(x, class_name()));
  }
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override {
    return std::make_shared<TfidfVectorizer>(TfidfParams{.count = count_params(), .weighting = weighting()});
  }

  // The count vectoriser's ValueErrors.
  SparseRowMatrix fit_transform(const std::vector<std::string>& docs);
  void fit(const std::vector<std::string>& docs) { (void)fit_transform(docs); }
  // ValueError before a fit.
  SparseRowMatrix transform(const std::vector<std::string>& docs) const;

  CountParams& count_params() { return counter_.params(); }
  const CountParams& count_params() const { return counter_.params(); }
  TfidfWeighting& weighting() { return tfidf_.weighting(); }
  const TfidfWeighting& weighting() const { return tfidf_.weighting(); }
  const CountVectorizer& counter() const { return counter_; }
  const TfidfTransformer& tfidf() const { return tfidf_; }
  const std::map<std::string, std::int64_t>& vocabulary() const { return counter_.vocabulary(); }
  const std::vector<double>& idf() const { return tfidf_.idf(); }
  bool fitted() const { return counter_.fitted() && tfidf_.fitted(); }

  template <class A>
  void serialize(A& ar) {
    ar(counter_, tfidf_);
  }

 private:
  CountVectorizer counter_;
  TfidfTransformer tfidf_;
};

// The text transformers' retry ladder of document-frequency bounds: from
// (min_df documents, max_df of them), on the vectoriser's ValueError again
// with min_df - 1 (not below 1) and max_df + 0.05 (not above 1.0); the
// error of an attempt at (1, 1.0) passes on.
//
// One step down; false, bounds unchanged, at the foot (1, 1.0).
bool relax_df(std::int64_t& min_df, double& max_df);

// `fit(min_df, max_df)` down the ladder until it returns; the bounds that
// succeeded (or failed last) are left in min_df and max_df.
template <class Fit>
auto fit_widening(std::int64_t& min_df, double& max_df, Fit&& fit) -> decltype(fit(min_df, max_df)) {
  for (;;) {
    try {
      return fit(min_df, max_df);
    } catch (const ValueError&) {
      if (!relax_df(min_df, max_df)) throw;
    }
  }
}

// fit_widening of a tf-idf vectoriser's fit_transform; the bounds that
// succeeded stay on the vectoriser.
struct WideningFit {
  SparseRowMatrix X;
  std::int64_t min_df = 0;
  double max_df = 0;
};
WideningFit fit_transform_widening(TfidfVectorizer& v, const std::vector<std::string>& docs, std::int64_t min_df,
                                   double max_df);

}  // namespace vennelcore::learnkit
