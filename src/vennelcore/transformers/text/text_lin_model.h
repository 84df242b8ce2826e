#pragma once
// Predictions of the NB-SVM linear model on tf-idf features of one text
// column, as features: class probabilities (two classes: the probability of
// the larger label) or predicted values. fit_transform gives out-of-fold
// predictions (the vectoriser fitted once on all rows, the model per fold,
// then once more on all rows); fit and transform fit on all rows and apply.
//
// Every operation reads the text column by one rule: a missing cell becomes
// " VAZEmptyString ", any other value its Python text form. The caller's
// frame is never written. Tokens are words and single punctuation marks.
// The vectoriser's bounds widen (min_df 3, 2, 1; max_df 0.9, 0.95, 1.0)
// while it finds no term. Out-of-fold columns are laid out by class over
// the whole target, a class a fold's model did not see giving 0.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/pipeline.h"
#include "vennelcore/learnkit/text/nbsvm.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// 32 lowercase hexadecimal digits in groups of 8, 4, 4, 4 and 12, joined by
// hyphens.
bool is_canonical_uuid(const std::string& text);

struct TextLinModelParams {
  std::vector<std::string> txt_cols = {};  // sorted; only the first is read
  int cv_folds = 5;
  std::optional<std::int64_t> random_state = 42;
  std::string cv_type = "StratifiedKFold";
  int max_ngram = 1;
  core::Value C = core::Value(1.0);  // as given, for the descriptions
  bool dual = false;
  bool classification = true;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class TextLinModelTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TextLinModelTransformer";
  static constexpr std::string_view kNan = " VAZEmptyString ";
  static constexpr std::int64_t kDefaultMinDf = 3;
  static constexpr double kDefaultMaxDf = 0.9;

  TextLinModelTransformer() = default;
  explicit TextLinModelTransformer(TextLinModelParams params);
  // A copy holds steps of its own (the pipeline shares them with the
  // vectoriser and model fields, never with another transformer).
  TextLinModelTransformer(const TextLinModelTransformer& other);
  TextLinModelTransformer& operator=(const TextLinModelTransformer& other);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // The regular-expression class of the punctuation tokens, and the token
  // pattern: a word or one punctuation mark.
  static const std::string& punc_token();
  static const std::string& token_pattern();
  // Words and punctuation marks of `x`, split at white space.
  static std::vector<std::string> tokenizer(const std::string& x);

  // ValueError naming the target for a classification target of one class,
  // before any fit.
  TextLinModelTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                               const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The nested pipeline in the scoring pipeline (text cast, then one
  // ExecPipe: the fill of missing texts, the vectoriser, the model); the
  // columns transform gives, under its names. ValueError for a stored
  // identifier that is not a canonical UUID (before any op), and before a fit
  // (after the text cast).
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  std::vector<std::string> get_names(const std::string& col, std::size_t l) const;
  // The documents of the text column: missing cells as " VAZEmptyString ".
  static std::vector<std::string> documents(const framekit::Column& col);

  const TextLinModelParams& params() const { return params_; }
  const learnkit::TfidfVectorizer& vectorizer() const { return *vectorizer_; }
  const learnkit::NbSvmClassifier& model() const { return *model_; }
  const learnkit::Pipeline& pipe() const { return *pipe_; }
  int classes() const { return classes_; }
  std::int64_t min_df() const { return min_df_; }
  double max_df() const { return max_df_; }
  const std::string& uuid() const { return uuid_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.txt_cols, params_.cv_folds, params_.random_state,
       params_.cv_type, params_.max_ngram, params_.C, params_.dual, params_.classification,
       params_.output_features_to_drop, params_.copy, classes_, min_df_, max_df_, uuid_, class_labels_,
       *vectorizer_, *model_);
  }

 private:
  const std::string& text_column() const;
  std::vector<double> target(const Target& y) const;
  framekit::Frame finish(const learnkit::RowMatrix& p);

  TextLinModelParams params_;
  std::shared_ptr<learnkit::TfidfVectorizer> vectorizer_ = std::make_shared<learnkit::TfidfVectorizer>();
  std::shared_ptr<learnkit::NbSvmClassifier> model_ = std::make_shared<learnkit::NbSvmClassifier>();
  // The pipeline of the two steps above (the same objects).
  std::shared_ptr<learnkit::Pipeline> pipe_ = std::make_shared<learnkit::Pipeline>(
      std::vector<learnkit::Step>{{"vectorize", vectorizer_}, {"model", model_}});
  int classes_ = 0;
  std::int64_t min_df_ = kDefaultMinDf;
  double max_df_ = kDefaultMaxDf;
  std::string uuid_;
  std::vector<double> class_labels_;
};

}  // namespace vennelcore::transformers
