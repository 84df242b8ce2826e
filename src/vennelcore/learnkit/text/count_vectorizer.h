#pragma once
// Term counts of text documents, as the toolkit's CountVectorizer makes
// them: the terms of the shared text analyzer (framekit/text/text_analyzer.h),
// a vocabulary of the terms whose document count lies within the
// document-frequency bounds, cut to the `max_features` most frequent (ties
// in NumPy's quicksort order), indexed in code-point order.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framekit/text/text_analyzer.h"
#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

// A document-frequency bound, as the toolkit reads it: an integer is a
// count of documents, a float a fraction of them.
class DfBound {
 public:
  DfBound() = default;
  template <std::integral T>
  DfBound(T count) : value_(static_cast<double>(count)), count_(true) {}  // NOLINT(runtime/explicit)
  template <std::floating_point T>
  DfBound(T fraction) : value_(static_cast<double>(fraction)), count_(false) {}  // NOLINT(runtime/explicit)

  bool is_count() const { return count_; }
  double value() const { return value_; }
  // The bound in documents, for a corpus of `n_docs`.
  double documents(std::size_t n_docs) const { return count_ ? value_ : value_ * static_cast<double>(n_docs); }
  bool operator==(const DfBound&) const = default;

  template <class A>
  void serialize(A& ar) {
    ar(value_, count_);
  }

 private:
  double value_ = 1.0;
  bool count_ = false;
};

// The toolkit's constructor arguments, in its order.
struct CountParams {
  framekit::text::StripAccents strip_accents = framekit::text::StripAccents::None;
  bool lowercase = true;
  std::vector<std::string> stop_words = {};
  std::string token_pattern = std::string(framekit::text::kDefaultTokenPattern);
  int ngram_min = 1;
  int ngram_max = 1;
  framekit::text::Analyzer analyzer = framekit::text::Analyzer::Word;
  DfBound max_df = 1.0;
  DfBound min_df = 1;
  std::optional<int> max_features = std::nullopt;
  bool binary = false;

  framekit::text::AnalyzerOptions analyzer_options() const;
  bool operator==(const CountParams&) const = default;

  template <class A>
  void serialize(A& ar) {
    ar(strip_accents, lowercase, stop_words, token_pattern, ngram_min, ngram_max, analyzer, max_df, min_df,
       max_features, binary);
  }
};

class CountVectorizer : public Estimator {
 public:
  CountVectorizer() = default;
  explicit CountVectorizer(CountParams params) : params_(std::move(params)) {}

  std::string_view class_name() const override { return "CountVectorizer"; }
  void fit(const Data& x, const std::vector<double>&) override { fit(documents_input(x, class_name())); }
  Data transform(const Data& x) const override { return transform(documents_input(x, class_name())); }
  Data fit_transform(const Data& x, const std::vector<double>&) override {
    return fit_transform(documents_input(x, class_name()));
  }
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<CountVectorizer>(params_); }

  // ValueError (the toolkit's texts) when the documents hold no term, when
  // max_df leaves fewer documents than min_df, or when no term is left; also
  // for an invalid n-gram range or token pattern.
  SparseRowMatrix fit_transform(const std::vector<std::string>& docs);
  void fit(const std::vector<std::string>& docs) { (void)fit_transform(docs); }
  // Terms outside the vocabulary are ignored. ValueError before a fit.
  SparseRowMatrix transform(const std::vector<std::string>& docs) const;

  CountParams& params() { return params_; }
  const CountParams& params() const { return params_; }
  bool fitted() const { return !vocabulary_.empty(); }
  const std::map<std::string, std::int64_t>& vocabulary() const { return vocabulary_; }
  // The terms in index order.
  std::vector<std::string> feature_names() const;

  template <class A>
  void serialize(A& ar) {
    ar(params_, vocabulary_);
  }

 private:
  CountParams params_;
  std::map<std::string, std::int64_t> vocabulary_;
};

// The toolkit's parameter names and values of the count settings
// ("ngram_range" a tuple, "strip_accents" and "stop_words" None when unset).
void put_count_params(const CountParams& p, core::ValueMap& out);
// False when `key` is not a count setting; ValueError naming `who` for a
// value of the wrong kind.
bool set_count_param(CountParams& p, const std::string& key, const core::Value& v, std::string_view who);

// The analyzer of `params`, with its errors as the engine's ValueError.
framekit::text::TextAnalyzer make_analyzer(const CountParams& params);

}  // namespace vennelcore::learnkit
