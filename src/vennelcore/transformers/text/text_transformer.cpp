/*
 * Learns word n-gram weights for text columns and turns the columns into dense, named numeric
 * features. The constructor settles whether an SVD may be used at all; fit then builds a pipe per
 * column, holding its vectoriser, optional SVD and padding width, and records the output names.
 * transform replays the pipes on new rows and picks the result columns by those recorded names, so
 * fit must run first. Both build names through get_names, which is what ties a computed column to
 * its recorded name. Values stay in double until the final cast to the working precision.
 */
#include "vennelcore/transformers/text/text_transformer.h"

#include <unistd.h>

#include <chrono>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_documents.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

std::optional<std::int64_t> optional_int(const core::Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_int();
}

// Columns of a dense block, then zero columns up to `width`.
void append_block(const Eigen::MatrixXd& block, std::size_t width, std::vector<framekit::Column>& out) {
  const auto rows = static_cast<std::size_t>(block.rows());
  for (Eigen::Index j = 0; j < block.cols(); ++j) {
    // An Eigen MatrixXd is stored column by column, so one column is a contiguous range that two
    // pointers can delimit.
    std::vector<double> v(block.col(j).data(), block.col(j).data() + rows);
    out.push_back(framekit::Column::from_vector(v));
  }
  // A block already as wide as `width` or wider gets no zero columns and is not cut.
  for (auto j = static_cast<std::size_t>(block.cols()); j < width; ++j) {
    out.push_back(framekit::Column::from_vector(std::vector<double>(rows, 0.0)));
  }
}

}  // namespace

// Throws on every call; the constructor catches this and settles on the CPU solver.
void make_gpu_truncated_svd(std::int64_t /*n_components*/, int /*n_gpus*/, int /*gpu_id*/,
                            std::int64_t /*random_state*/, bool /*verbose*/) {
  throw NotImplementedError(std::string(kNoGpuSvd));
}

// Must branch on the same flag as fit, which fits just one of the two vectorisers and leaves the
// other without a vocabulary.
learnkit::SparseRowMatrix TextColumnPipe::vectorize(const std::vector<std::string>& docs) const {
  return tf_idf ? tfidf.transform(docs) : count.transform(docs);
}

std::size_t TextColumnPipe::n_terms() const {
  return (tf_idf ? tfidf.vocabulary() : count.vocabulary()).size();
}

TextTransformer::TextTransformer(TextTransformerParams params) : params_(std::move(params)) {
  const core::Value& cols = params_.txt_cols;
  // A lone column name is wrapped in a list first, so both forms of txt_cols take the same path.
  input_feature_names_ = list_of_strings(utils::unroll_list(cols.is_list() ? cols : core::Value::list({cols})), "txt_cols");
  f_desc_ = std::vector<std::string>{};
  output_feature_names_ = std::vector<std::string>{};
  output_features_to_drop_ = params_.output_features_to_drop;
  const std::optional<std::int64_t>& dims = params_.dim_reduction;
  // An SVD is considered only if it would shrink the widest possible vocabulary: the defaults 3
  // and 100 qualify, 3 and 3 do not, and with no max_features any given dims does. fit decides
  // again per column from the real matrix size.
  svd_configured_ = dims && (!params_.max_features || *dims < *params_.max_features);
  if (svd_configured_) {
    if (flags().can_use_gpu) {
      try {
        const int per_experiment = gpu::get_num_gpus_per_experiment();
        const int visible = gpu::ngpus_vis();
        // Both counts are divisors below, and integer modulo by zero is undefined in C++, so it is
        // raised as an exception that the catch can handle.
        if (per_experiment == 0 || visible == 0) throw ZeroDivisionError(std::string(kIntegerModuloByZero));
        // Spreads processes over the devices by process id: base id 0, pid 1001, 2 per experiment
        // and 4 visible give (0 + 1001 % 2) % 4 = 1.
        const int gpu_id = (gpu::get_gpu_id() + static_cast<int>(getpid()) % per_experiment) % visible;
        make_gpu_truncated_svd(*dims, per_experiment, gpu_id, params_.random_state,
                               config::config().get_int("debug_qiro4gpu_level") > 0);
        algotype_ = "gpu";
      } catch (...) {
        algotype_.reset();
      }
    }
    if (!algotype_) algotype_ = "cpu";
  }
  uuid_ = logging::uuid4_text();
  f_desc_extra_ = core::Value::tuple(
      {core::Value(params_.tf_idf), core::Value(static_cast<std::int64_t>(params_.max_ngram)),
       dims ? core::Value(*dims) : core::Value()});
}

std::shared_ptr<Transformer> TextTransformer::make(const core::ValueMap& bound) {
  const auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TextTransformerParams p;
  p.txt_cols = at("txt_cols");
  const std::optional<std::int64_t> mf = optional_int(at("max_features"));
  // A null max_features stays empty, meaning no cap on the vocabulary, and does not fall back to
  // the struct's default of 100.
  p.max_features = mf ? std::optional<int>(static_cast<int>(*mf)) : std::nullopt;
  p.tf_idf = at("tf_idf").truthy();
  p.max_ngram = static_cast<int>(at("max_ngram").as_int());
  p.dim_reduction = optional_int(at("dim_reduction"));
  // A null seed becomes the fixed 42, so the SVD start remains reproducible.
  p.random_state = at("random_state").is_null() ? 42 : at("random_state").as_int();
  p.algorithm = at("algorithm").as_string();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return std::make_shared<TextTransformer>(std::move(p));
}

const TransformerClassInfo& TextTransformer::class_info() const { return transformer_class(kClassName); }

// fit, transform and the export all name columns through this, so a format change affects them
// together. Column "body" with l = 2 gives "Txt:body.0" and "Txt:body.1".
std::vector<std::string> TextTransformer::get_names(const std::string& col, std::size_t l) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < l; ++i) {
    out.push_back("Txt" + std::string(1, utils::orig_feat_prefix) + col + std::string(1, utils::extra_prefix) +
                  std::to_string(i));
  }
  return out;
}

std::vector<std::string> TextTransformer::get_verbose_names(const std::string& col, std::size_t l) const {
  const std::optional<std::int64_t>& dims = params_.dim_reduction;
  const std::string reduction =
      dims ? " (followed by dimensionality reduction to " + std::to_string(*dims) + " dimensions)" : "";
  const std::string kind = params_.tf_idf ? "tf-idf" : "count";
  std::vector<std::string> out;
  // Descriptions count from 1 while names count from 0, so "Feature #1" describes the column
  // ending in ".0".
  for (std::size_t n = 1; n <= l; ++n) {
    std::string d = "Feature #" + std::to_string(n) + " of " + kind + "-based word embedding ";
    if (params_.max_features) d += "into " + std::to_string(*params_.max_features) + " components";
    out.push_back(d + reduction + " of '" + col + "'");
  }
  return out;
}

TextTransformer& TextTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                      const FitParams& /*fit_params*/) {
  const auto t0 = std::chrono::steady_clock::now();
  system::printusage(core::Value(kStartTextFit));
  // A new id for each fit; the export puts it in the directory name of its nested pipeline.
  uuid_ = logging::uuid4_text();
  for (const std::string& col : *input_feature_names_) (void)X.column(col);  // every column, before any state
  pipes_.clear();
  // The names and descriptions grow column by column: a fit that fails
  // leaves those of the columns fitted before it, beside their steps.
  output_feature_names_ = std::vector<std::string>{};
  f_desc_ = std::vector<std::string>{};
  std::vector<std::string>& names = *output_feature_names_;
  std::vector<std::string>& desc = *f_desc_;
  const std::optional<std::int64_t>& dims = params_.dim_reduction;
  for (const std::string& col : *input_feature_names_) {
    TextColumnPipe pipe;
    pipe.column = col;
    pipe.tf_idf = params_.tf_idf;
    const learnkit::CountParams count{.token_pattern = std::string(kTextTokenPattern),
                                      .ngram_max = params_.max_ngram,
                                      .max_features = params_.max_features};
    pipe.tfidf = learnkit::TfidfVectorizer({.count = count});
    pipe.count = learnkit::CountVectorizer(count);
    const std::vector<std::string> docs = text_documents(X.column(col));
    // Reset for each column, so thresholds widened for one column do not carry over to the next.
    // After fit the two members describe the last column, while the pipes keep their own values.
    min_df_ = kTextDefaultMinDf;
    max_df_ = kTextDefaultMaxDf;
    // The last attempt's error reaches the caller as the vectoriser raised it.
    const learnkit::SparseRowMatrix terms =
        learnkit::fit_widening(min_df_, max_df_, [&](std::int64_t lo, double hi) {
          // A reference into the vectoriser that is fitted just below: the thresholds of this
          // attempt must be in place before fit_transform reads them.
          learnkit::CountParams& cp = pipe.tf_idf ? pipe.tfidf.count_params() : pipe.count.params();
          cp.min_df = lo;
          cp.max_df = hi;
          return pipe.tf_idf ? pipe.tfidf.fit_transform(docs) : pipe.count.fit_transform(docs);
        });
    pipe.min_df = min_df_;
    pipe.max_df = max_df_;
    // The matrix must exceed dims in both directions. 200 texts by 50 terms with dims 3 gets an
    // SVD; 2 texts by 50 terms does not and keeps its 50 dense term weights. svd_configured_ is
    // tested first because it implies that dims holds a value.
    pipe.svd = svd_configured_ && std::min(terms.rows(), terms.cols()) > *dims;
    // Fails with the padding step's own message for dims <= 0.
    const ExpandTransformer padding(dims);
    pipe.min_dims = padding.min_dims();
    std::size_t k = pipe.n_terms();
    if (pipe.svd) {
      pipe.truncated_svd = learnkit::TruncatedSVD(static_cast<int>(*dims), params_.algorithm, kTextSvdTol,
                                                  params_.random_state);
      // The sparse products share the task's thread budget.
      pipe.truncated_svd.set_n_threads(framekit::get_nthreads());
      // Fitted on the term matrix at the working precision; transform
      // projects the term matrix as the vectoriser gives it.
      if (dtype_global() == framekit::SType::float32) {
        pipe.truncated_svd.fit_transform(Eigen::SparseMatrix<float, Eigen::RowMajor>(terms.cast<float>()));
      } else {
        pipe.truncated_svd.fit_transform(terms);
      }
      // The width is taken from the components actually found, not from the number requested.
      k = static_cast<std::size_t>(pipe.truncated_svd.n_components_found());
    }
    // Counts the zero columns that transform will append: 2 terms with dims 3 still need three
    // names. Names beyond the width transform produces would make it raise a KeyError.
    if (dims && static_cast<std::int64_t>(k) < *dims) k = static_cast<std::size_t>(*dims);
    for (std::string& n : get_names(col, k)) names.push_back(std::move(n));
    for (std::string& d : get_verbose_names(col, k)) desc.push_back(std::move(d));
    pipes_.push_back(std::move(pipe));
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  system::printusage(core::Value(pyformat(kEndTextFit, secs)));
  return *this;
}

// Returns the first pipe with that name. The reference points into pipes_, so it is invalid once
// fit clears the vector.
const TextColumnPipe& TextTransformer::pipe_of(const std::string& col) const {
  for (const TextColumnPipe& p : pipes_) {
    if (p.column == col) return p;
  }
  throw KeyError(py_repr(core::Value(col)));
}

framekit::Frame TextTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                           const FitParams& /*fit_params*/) {
  const auto t0 = std::chrono::steady_clock::now();
  system::printusage(core::Value(kStartTextTransform));
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (const std::string& col : *input_feature_names_) {
    const TextColumnPipe& pipe = pipe_of(col);
    const learnkit::SparseRowMatrix terms = pipe.vectorize(text_documents(X.column(col)));
    // Without an SVD the sparse weights are expanded in full, so memory grows with rows times
    // vocabulary size.
    const Eigen::MatrixXd block = pipe.svd ? pipe.truncated_svd.transform(terms) : Eigen::MatrixXd(terms);
    // An absent min_dims counts as 0 and leaves the block's own width. A 2-column block with
    // min_dims 3 becomes 3 wide, a 50-column one stays at 50.
    const auto width = static_cast<std::size_t>(std::max<std::int64_t>(block.cols(), pipe.min_dims.value_or(0)));
    append_block(block, width, columns);
    for (std::string& n : get_names(col, width)) names.push_back(std::move(n));
  }
  // Having no text columns is an error here, not an empty result.
  if (input_feature_names_->empty()) throw ValueError(std::string(kNoObjectsToConcatenate));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  system::printusage(core::Value(pyformat(kEndTextTransform, secs)));
  const std::vector<std::string> dropped = dropped_names();
  const std::unordered_set<std::string> drop(dropped.begin(), dropped.end());
  const framekit::SType dtype = dtype_global();
  std::unordered_map<std::string, std::size_t> at;
  // Maps a name to its position in `columns`, which was filled in the same order as `names`. A
  // repeated name keeps its first position.
  for (std::size_t j = 0; j < names.size(); ++j) at.try_emplace(names[j], j);
  // Starts from X with none of its columns selected, so the result holds generated features alone.
  framekit::Frame out = X.select(std::vector<std::string>{});
  // The order recorded by fit decides the output order.
  for (const std::string& name : *output_feature_names_) {
    const auto it = at.find(name);
    // Checked before the drop test, so a recorded name that was not produced raises even if it
    // would have been dropped.
    if (it == at.end()) throw KeyError(py_repr(core::Value(name)));
    if (drop.contains(name)) continue;
    out.set_column(name, columns[it->second].cast(dtype));
  }
  return out;
}

}  // namespace vennelcore::transformers
