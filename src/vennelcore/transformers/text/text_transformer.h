#pragma once
// Word n-gram features of text columns. Per column: the cells in their one
// text form (text_documents.h), a tf-idf or count vectoriser (token pattern
// \b\w+\b, n-grams 1 to max_ngram, document-frequency thresholds retried
// down the ladder while the column keeps no term), then a truncated SVD to
// `dims` components or, where it cannot reduce the column, the dense term
// weights, padded with zero columns on the right up to `dims`. Outputs are
// "Txt:<column>.<i>".
//
// The SVD runs on the sparse term matrix (vocabularies without a
// max_features cap reach 10^5 terms), stops at tolerance 0.05 from a start
// drawn from `random_state`, and is fitted on the term matrix at the working
// precision (dtype_global). A GPU solver is asked for first where
// the class may use one; this build has none, so the CPU solver serves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/learnkit/text/count_vectorizer.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

struct TextTransformerParams {
  core::Value txt_cols;
  std::optional<int> max_features = 100;
  bool tf_idf = true;
  int max_ngram = 1;
  std::optional<std::int64_t> dim_reduction = 3;
  std::int64_t random_state = 42;
  std::string algorithm = "arpack";
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

// The fitted steps of one text column.
struct TextColumnPipe {
  std::string column;
  bool tf_idf = true;
  learnkit::TfidfVectorizer tfidf;
  learnkit::CountVectorizer count;
  bool svd = false;  // else the dense term weights
  learnkit::TruncatedSVD truncated_svd;
  std::optional<std::int64_t> min_dims;  // the padding width
  std::int64_t min_df = 0;
  double max_df = 0;

  learnkit::SparseRowMatrix vectorize(const std::vector<std::string>& docs) const;
  std::size_t n_terms() const;

  template <class A>
  void serialize(A& ar) {
    ar(column, tf_idf, tfidf, count, svd, truncated_svd, min_dims, min_df, max_df);
  }
};

class TextTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TextTransformer";
  TextTransformer() = default;
  explicit TextTransformer(TextTransformerParams params);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // "Txt:<col>.0" .. "Txt:<col>.<l-1>" and their descriptions.
  std::vector<std::string> get_names(const std::string& col, std::size_t l) const;
  std::vector<std::string> get_verbose_names(const std::string& col, std::size_t l) const;

  // KeyError for a column X lacks; the vectoriser's ValueError, naming the
  // column, when it keeps no term at the foot of the ladder; AssertionError
  // for dims <= 0.
  TextTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                       const FitParams& fit_params = {}) override;
  // KeyError naming a column without fitted steps (before fit); X is only read.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // One VqT_ExecPipe running a nested pipeline of every column's steps.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const TextTransformerParams& params() const { return params_; }
  const std::optional<std::string>& algotype() const { return algotype_; }
  bool svd_configured() const { return svd_configured_; }
  const std::string& uuid() const { return uuid_; }
  const std::vector<TextColumnPipe>& pipes() const { return pipes_; }
  std::int64_t min_df() const { return min_df_; }
  double max_df() const { return max_df_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.max_features, params_.tf_idf, params_.max_ngram,
       params_.dim_reduction, params_.random_state, params_.algorithm, params_.copy, algotype_, svd_configured_,
       uuid_, pipes_, min_df_, max_df_);
  }

 private:
  const TextColumnPipe& pipe_of(const std::string& col) const;

  TextTransformerParams params_;
  std::optional<std::string> algotype_;
  bool svd_configured_ = false;
  std::string uuid_;
  std::vector<TextColumnPipe> pipes_;
  std::int64_t min_df_ = 0;
  double max_df_ = 0;
};

// The construction attempt of the GPU truncated SVD. This build links no GPU
// solver, so it always fails and the CPU solver is built.
void make_gpu_truncated_svd(std::int64_t n_components, int n_gpus, int gpu_id, std::int64_t random_state,
                            bool verbose);

}  // namespace vennelcore::transformers
