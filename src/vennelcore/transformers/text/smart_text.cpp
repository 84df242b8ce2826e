#include "vennelcore/transformers/text/smart_text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_documents.h"
#include "vennelcore/transformers/text/text_transformer.h"
#include "vennelcore/transformers/text/unicode_text.h"

namespace vennelcore::transformers {

using SparseRows = Eigen::SparseMatrix<double, Eigen::RowMajor>;

// The cell texts of the used positions of one table.
struct SmartTextTransformer::Rows {
  std::size_t nrows = 0;
  std::vector<std::string> unit_names;  // one per unit
  std::unordered_map<std::int64_t, std::vector<std::string>> cells;  // by position
};

namespace {

std::int64_t int_part(double v) { return static_cast<std::int64_t>(std::trunc(v)); }

// Python's assert x == True or x == False: 1 and 0 pass, "yes" does not.
bool truth_value(const core::Value& v) {
  if (!(py_equal(v, core::Value(true)) || py_equal(v, core::Value(false)))) throw AssertionError("");
  return py_equal(v, core::Value(true));
}

double number(const core::Value& v, const char* name) {
  if (v.is_bool() || v.is_int() || v.is_double()) return v.as_double();
  throw TypeError(pyformat("'%s' must be a number, not %s", std::string(name), py_repr(v)));
}

// The message of a word2vec setting below 1.
std::string_view word2vec_bound_message(std::string_view setting) {
  if (setting == "word2vec_size") return kSmartW2vSize;
  if (setting == "word2vec_window") return kSmartW2vWindow;
  return kSmartW2vMincount;
}

std::string name_of(const char* kind, const std::string& unit, std::size_t i) {
  return "SmartText:" + unit + "." + kind + "." + std::to_string(i);
}

// Columns of equal row count side by side (dense).
void append_dense(std::optional<Eigen::MatrixXd>& out, const Eigen::MatrixXd& block) {
  if (!out) {
    out = block;
    return;
  }
  Eigen::MatrixXd joined(out->rows(), out->cols() + block.cols());
  joined << *out, block;
  out = std::move(joined);
}

void append_sparse(std::optional<SparseRows>& out, const SparseRows& block) {
  if (!out) {
    out = block;
    return;
  }
  SparseRows joined(out->rows(), out->cols() + block.cols());
  std::vector<Eigen::Triplet<double>> trips;
  trips.reserve(static_cast<std::size_t>(out->nonZeros() + block.nonZeros()));
  for (Eigen::Index r = 0; r < out->rows(); ++r) {
    for (SparseRows::InnerIterator it(*out, r); it; ++it) trips.emplace_back(r, it.col(), it.value());
    for (SparseRows::InnerIterator it(block, r); it; ++it) trips.emplace_back(r, out->cols() + it.col(), it.value());
  }
  joined.setFromTriplets(trips.begin(), trips.end());
  out = std::move(joined);
}

}  // namespace

SmartTextTransformer::SmartTextTransformer(SmartTextParams p) {
  algorithm_ = p.algorithm;
  lower_ = p.lower;
  grams_ = int_part(p.grams < 1 ? 1 : p.grams);
  mid_df_ = int_part(p.mid_df < 1 ? 1 : p.mid_df);
  if (p.max_features && *p.max_features > 0) max_features_ = int_part(*p.max_features);
  language_ = p.language;
  stemming_ = p.stemming;
  stopword_ = p.stopword;
  spellchecking_ = p.spellchecking;
  global_tfidf_ = p.global_tfidf;
  empirical_cleanup_ = p.empirical_cleanup;
  svd_componets_ = p.svd_componets;
  if (p.svd_componets <= 0 && p.svd) throw ValueError(std::string(kSmartSvdComponents));
  svd_ = p.svd;
  use_word2vec_ = p.use_word2vec;
  word2vec_size_ = int_part(p.word2vec_size);
  if (word2vec_size_ < 1 && use_word2vec_) throw ValueError(std::string(word2vec_bound_message("word2vec_size")));
  word2vec_window_ = int_part(p.word2vec_window);
  if (word2vec_window_ < 1 && use_word2vec_) throw ValueError(std::string(word2vec_bound_message("word2vec_window")));
  word2vec_mincount_ = int_part(p.word2vec_mincount);
  if (word2vec_mincount_ < 1 && use_word2vec_) {
    throw ValueError(std::string(word2vec_bound_message("word2vec_mincount")));
  }
  pretrained_wor2vecdir_ = p.pretrained_wor2vecdir;
  allowed_dirs_ = p.allowed_dirs;
  if (use_word2vec_ && !pretrained_wor2vecdir_.empty() &&
      !word2vec_file_usable(pretrained_wor2vecdir_, allowed_dirs_)) {
    throw ValueError(pyformat(kSmartPretrainedMissing, pretrained_wor2vecdir_));
  }
  seed_ = p.seed;
  if (stemming_) stemmer_ = std::make_unique<SnowballStemmer>(language_, true);
  if (stopword_) {
    const std::vector<std::string>& words = stop_word_list(language_);
    stop_words_.emplace(words.begin(), words.end());
  }
  // The dictionary is loaded only where it is used.
  if (spellchecking_ && language_ == "english") speller_ = std::make_unique<SpellCorrector>();
  cols_ = p.cols;
  output_features_to_drop_ = p.output_features_to_drop;
}

std::unique_ptr<SmartTextTransformer> SmartTextTransformer::make(const core::ValueMap& kwargs) {
  static constexpr std::string_view kKeywords[] = {
      "lower",          "grams",         "mid_df",       "max_features",      "language",
      "stemming",       "stopword",      "spellchecking", "empirical_cleanup", "global_tfidf",
      "algorithm",      "svd",           "svd_componets", "use_word2vec",      "word2vec_size",
      "word2vec_window", "word2vec_mincount", "pretrained_wor2vecdir", "cols", "seed",
      "output_features_to_drop", "copy"};
  for (const auto& [key, v] : kwargs) {
    const std::string k = key.as_string();
    if (std::find(std::begin(kKeywords), std::end(kKeywords), k) == std::end(kKeywords)) {
      throw TypeError(pyformat(kUnexpectedKeyword, std::string("SmartTextTransformer"), k));
    }
  }
  const auto given = [&](const char* k) { return kwargs.find(core::Value(k)); };
  // The values are read and checked in the constructor's order, whatever
  // the keyword order, so of several wrong values the first one in that
  // order is reported.
  SmartTextParams p;
  if (const core::Value* v = given("algorithm")) p.algorithm = v->as_string();
  if (const core::Value* v = given("lower")) p.lower = truth_value(*v);
  if (const core::Value* v = given("grams")) p.grams = number(*v, "grams");
  if (const core::Value* v = given("mid_df")) p.mid_df = number(*v, "mid_df");
  if (const core::Value* v = given("max_features")) {
    p.max_features = v->is_null() ? std::nullopt : std::optional<double>(number(*v, "max_features"));
  }
  if (const core::Value* v = given("language")) p.language = v->as_string();
  if (const core::Value* v = given("stemming")) p.stemming = truth_value(*v);
  if (const core::Value* v = given("stopword")) p.stopword = truth_value(*v);
  if (const core::Value* v = given("spellchecking")) p.spellchecking = truth_value(*v);
  if (const core::Value* v = given("global_tfidf")) p.global_tfidf = truth_value(*v);
  if (const core::Value* v = given("empirical_cleanup")) p.empirical_cleanup = truth_value(*v);
  if (const core::Value* v = given("svd")) p.svd = truth_value(*v);
  if (const core::Value* v = given("svd_componets")) p.svd_componets = number(*v, "svd_componets");
  if (p.svd_componets <= 0 && p.svd) throw ValueError(std::string(kSmartSvdComponents));
  if (const core::Value* v = given("use_word2vec")) p.use_word2vec = truth_value(*v);
  const std::pair<const char*, double*> word2vec_numbers[] = {{"word2vec_size", &p.word2vec_size},
                                                              {"word2vec_window", &p.word2vec_window},
                                                              {"word2vec_mincount", &p.word2vec_mincount}};
  for (const auto& [k, field] : word2vec_numbers) {
    if (const core::Value* v = given(k)) *field = number(*v, k);
    if (int_part(*field) < 1 && p.use_word2vec) throw ValueError(std::string(word2vec_bound_message(k)));
  }
  if (const core::Value* v = given("pretrained_wor2vecdir")) p.pretrained_wor2vecdir = v->as_string();
  if (const core::Value* v = given("cols"); v && !v->is_null()) {
    p.cols.emplace();
    for (const core::Value& c : v->as_sequence()) p.cols->push_back(c.as_int());
  }
  if (const core::Value* v = given("seed")) p.seed = v->as_int();
  if (const core::Value* v = given("output_features_to_drop")) {
    for (const core::Value& n : v->as_sequence()) p.output_features_to_drop.push_back(n.as_string());
  }
  if (const core::Value* v = given("copy")) p.copy = v->truthy();
  return std::make_unique<SmartTextTransformer>(std::move(p));
}

bool SmartTextTransformer::can_use_gpu() {
  static std::once_flag once;
  static bool flag = false;
  std::call_once(once, [] {
    flag = gpu_flag_at_load(config::config().get("enable_qiro4gpu_truncatedsvd").truthy(),
                            [] { return gpu::get_num_gpus_per_experiment(); });
  });
  return flag;
}

std::string SmartTextTransformer::convert(std::string_view text) const {
  std::string t = lower_ ? lower_text(text) : std::string(text);
  if (empirical_cleanup_) t = smart_text_cleanup(std::move(t));
  std::vector<std::string> tokens = split_tokens(t);
  if (stopword_) {
    std::erase_if(tokens, [&](const std::string& w) { return stop_words_->contains(w); });
  }
  if (spellchecking_ && language_ == "english") {
    for (std::string& w : tokens) w = speller_->spell(w);
  }
  if (stemming_) {
    for (std::string& w : tokens) w = stemmer_->stem(w);
  }
  std::string out;
  for (const std::string& w : tokens) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

namespace {

Eigen::Index column_at(const Eigen::MatrixXd& X, Eigen::Index j) {
  const Eigen::Index at = j < 0 ? j + X.cols() : j;
  if (at < 0 || at >= X.cols()) {
    throw IndexError(pyformat(kSmartColumnIndex, static_cast<std::int64_t>(j), static_cast<std::int64_t>(X.cols())));
  }
  return at;
}

// Entry k of a fitted list, as the list is indexed: a list that a failed
// fit left shorter gives the index error.
template <class T>
const T& smart_entry(const std::vector<T>& list, std::size_t k) {
  if (k >= list.size()) throw IndexError(std::string(kListIndex));
  return list[k];
}

}  // namespace

Eigen::VectorXd SmartTextTransformer::extract_column_from_matrix(const Eigen::MatrixXd& X, Eigen::Index j) {
  return X.col(column_at(X, j));
}

void SmartTextTransformer::put_column_to_matrix(Eigen::MatrixXd& X, const Eigen::VectorXd& var, Eigen::Index j) {
  const Eigen::Index at = column_at(X, j);
  if (var.size() == 1) {
    X.col(at).setConstant(var(0));
    return;
  }
  if (var.size() != X.rows()) {
    throw ValueError(pyformat(kSmartColumnShape, static_cast<std::int64_t>(var.size()), static_cast<std::int64_t>(X.rows())));
  }
  X.col(at) = var;
}

std::vector<std::string> SmartTextTransformer::cell_texts(const framekit::Column& col) {
  std::vector<std::string> out(col.nrows());
  const framekit::LType lt = col.ltype();
  std::optional<framekit::Column> as_text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const framekit::Scalar v = col.get(i);
    if (v.is_na()) {
      out[i] = "nan";
    } else if (v.is_str()) {
      out[i] = v.as_string();
    } else if (v.is_bool()) {
      out[i] = v.as_bool() ? "True" : "False";
    } else if (v.is_int() && lt != framekit::LType::time) {
      out[i] = core::py_int_repr(v.as_int());
    } else if (v.is_real()) {
      out[i] = core::py_float_repr(v.as_double());
    } else {
      if (!as_text) as_text = col.cast(framekit::SType::str32);
      out[i] = as_text->get(i).as_string();
    }
  }
  return out;
}

SmartTextTransformer::Rows SmartTextTransformer::checked_rows(const framekit::Frame& X) {
  if (X.nrows() < 2) throw Exception(std::string(kSmartTooFewRows));
  if (X.ncols() < 1) throw Exception(std::string(kSmartNoColumn));
  if (!cols_) {
    cols_.emplace();
    for (std::size_t j = 0; j < X.ncols(); ++j) cols_->push_back(static_cast<std::int64_t>(j));
  }
  if (cols_->empty()) throw Exception(std::string(kSmartNoCols));
  Rows rows;
  rows.nrows = X.nrows();
  const auto n = static_cast<std::int64_t>(X.ncols());
  for (const std::int64_t pos : *cols_) {
    const std::int64_t at = pos < 0 ? pos + n : pos;
    if (at < 0 || at >= n) throw IndexError(std::string(kListIndex));
    if (!rows.cells.contains(pos)) rows.cells.emplace(pos, cell_texts(X.column(static_cast<std::size_t>(at))));
    if (!global_tfidf_) rows.unit_names.push_back(X.names()[static_cast<std::size_t>(at)]);
  }
  if (global_tfidf_) rows.unit_names.emplace_back("all");
  return rows;
}

std::vector<std::string> SmartTextTransformer::unit_texts(const Rows& rows, std::size_t unit) const {
  std::vector<std::string> texts(rows.nrows);
  if (global_tfidf_) {
    std::string raw;
    for (std::size_t r = 0; r < rows.nrows; ++r) {
      raw.clear();
      for (const std::int64_t pos : *cols_) {
        raw.push_back(' ');
        raw += rows.cells.at(pos)[r];
      }
      texts[r] = convert(raw);
    }
  } else {
    const std::vector<std::string>& cells = rows.cells.at((*cols_)[unit]);
    for (std::size_t r = 0; r < rows.nrows; ++r) texts[r] = convert(cells[r]);
  }
  return texts;
}

learnkit::TruncatedSVD SmartTextTransformer::make_svd() const {
  const auto n = static_cast<std::int64_t>(svd_componets_);
  if (can_use_gpu()) {
    try {
      // No GPU solver is linked: the attempt fails and the CPU solver serves.
      make_gpu_truncated_svd(n, 1, 0, seed_, config::config().get_int("debug_qiro4gpu_level") > 0);
    } catch (...) {
    }
  }
  return learnkit::TruncatedSVD(static_cast<int>(n), algorithm_, kTextSvdTol, seed_);
}

// The lists start empty and each model is appended before it is fitted,
// so a fit that fails leaves the entries appended before the failure (the
// last of them unfitted); a later transform then fails on that entry.
void SmartTextTransformer::perform_tfidf(const Rows& rows) {
  tf_idfs_.emplace();
  if (svd_) truncated_svd_.emplace();
  if (use_word2vec_) word2vec_.emplace();
  const std::size_t units = global_tfidf_ ? 1 : cols_->size();
  for (std::size_t k = 0; k < units; ++k) {
    learnkit::CountParams count{.strip_accents = framekit::text::StripAccents::Unicode,
                                .lowercase = lower_,
                                .token_pattern = R"(\w{2,})",
                                .ngram_min = 1,
                                .ngram_max = static_cast<int>(grams_),
                                .min_df = mid_df_};
    if (max_features_) count.max_features = static_cast<int>(*max_features_);
    tf_idfs_->emplace_back(learnkit::TfidfParams{
        .count = count,
        .weighting = {.norm = learnkit::RowNorm::L2, .use_idf = true, .smooth_idf = true, .sublinear_tf = true}});
    const std::vector<std::string> texts = unit_texts(rows, k);
    const SparseRows terms = tf_idfs_->back().fit_transform(texts);
    if (svd_) {
      truncated_svd_->push_back(make_svd());
      learnkit::TruncatedSVD& s = truncated_svd_->back();
      s.fit_transform(terms);
      if (s.n_components_found() < s.n_components()) {
        throw ValueError(pyformat(kSmartSvdShort, static_cast<std::int64_t>(s.n_components()),
                                  static_cast<std::int64_t>(terms.rows()), static_cast<std::int64_t>(terms.cols())));
      }
    }
    if (use_word2vec_) {
      if (!pretrained_wor2vecdir_.empty()) {
        word2vec_->push_back(load_word2vec_file(pretrained_wor2vecdir_, word2vec_size_, allowed_dirs_));
      } else {
        std::vector<std::vector<std::string>> sentences;
        sentences.reserve(texts.size());
        for (const std::string& t : texts) sentences.push_back(split_tokens(t));
        word2vec_->push_back(train_word2vec(
            sentences, {.size = word2vec_size_, .window = word2vec_window_, .min_count = word2vec_mincount_}));
      }
    }
  }
}

SmartTextFeatures SmartTextTransformer::features(const Rows& rows) {
  std::optional<Eigen::MatrixXd> dense;
  std::optional<SparseRows> sparse;
  std::vector<std::string> names;
  const std::size_t units = global_tfidf_ ? 1 : cols_->size();
  for (std::size_t k = 0; k < units; ++k) {
    const std::string& unit = rows.unit_names[k];
    const std::vector<std::string> texts = unit_texts(rows, k);
    const learnkit::TfidfVectorizer& tfidf = smart_entry(*tf_idfs_, k);
    if (svd_) {
      const SparseRows terms = tfidf.transform(texts);
      const learnkit::TruncatedSVD& reducer = smart_entry(*truncated_svd_, k);
      // Appended by a fit that failed before fitting it.
      if (reducer.n_components_found() == 0)
        throw ValueError(pyformat(learnkit::messages::kNotFitted, std::string("TruncatedSVD")));
      const Eigen::MatrixXd block = reducer.transform(terms);
      append_dense(dense, block);
      for (Eigen::Index i = 0; i < block.cols(); ++i) names.push_back(name_of("svd", unit, static_cast<std::size_t>(i)));
    } else if (!use_word2vec_) {
      append_sparse(sparse, tfidf.transform(texts));
      std::vector<std::string> terms(tfidf.vocabulary().size());
      for (const auto& [term, i] : tfidf.vocabulary()) terms[static_cast<std::size_t>(i)] = term;
      for (const std::string& t : terms) names.push_back("SmartText:" + unit + ".tfidf." + t);
    }
    if (use_word2vec_) {
      append_dense(dense, word_vector_features(texts, smart_entry(*word2vec_, k), word2vec_size_));
      for (const char* kind : {"w2v_sum", "w2v_mean"}) {
        for (std::int64_t i = 0; i < word2vec_size_; ++i) names.push_back(name_of(kind, unit, static_cast<std::size_t>(i)));
      }
    }
  }
  SmartTextFeatures out;
  out.sparse = !(svd_ || use_word2vec_);
  // The drop step: every column whose name is among the stripped names.
  const std::vector<std::string> stripped = strip_geneid(output_features_to_drop_);
  const std::unordered_set<std::string> drop(stripped.begin(), stripped.end());
  std::vector<Eigen::Index> keep;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!drop.contains(names[i])) keep.push_back(static_cast<Eigen::Index>(i));
  }
  for (const Eigen::Index i : keep) out.names.push_back(names[static_cast<std::size_t>(i)]);
  const bool all = keep.size() == names.size();
  if (out.sparse) {
    SparseRows m = std::move(*sparse);
    if (!all) {
      std::vector<Eigen::Index> new_of(names.size(), -1);
      for (std::size_t j = 0; j < keep.size(); ++j) new_of[static_cast<std::size_t>(keep[j])] = static_cast<Eigen::Index>(j);
      std::vector<Eigen::Triplet<double>> trips;
      for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (SparseRows::InnerIterator it(m, r); it; ++it) {
          if (const Eigen::Index c = new_of[static_cast<std::size_t>(it.col())]; c >= 0) trips.emplace_back(r, c, it.value());
        }
      }
      SparseRows kept(m.rows(), static_cast<Eigen::Index>(keep.size()));
      kept.setFromTriplets(trips.begin(), trips.end());
      m = std::move(kept);
    }
    m.makeCompressed();
    out.sparse_values = std::move(m);
  } else {
    out.dense_values = all ? std::move(*dense) : Eigen::MatrixXd(dense->operator()(Eigen::all, keep));
  }
  output_feature_names_ = std::move(names);
  return out;
}

void SmartTextTransformer::fit(const framekit::Frame& X) {
  const Rows rows = checked_rows(X);
  perform_tfidf(rows);
}

SmartTextFeatures SmartTextTransformer::fit_transform(const framekit::Frame& X) {
  SmartTextFeatures out;
  tracetrans("SmartTextTransformer", "fit_transform", [&] {
    const Rows rows = checked_rows(X);
    perform_tfidf(rows);
    out = features(rows);
  });
  return out;
}

SmartTextFeatures SmartTextTransformer::transform(const framekit::Frame& X) {
  if (!tf_idfs_ || tf_idfs_->empty()) throw ValueError(std::string(kSmartNotFitted));
  const Rows rows = checked_rows(X);
  SmartTextFeatures out = features(rows);
  if (dtype_global() == framekit::SType::float32) {
    out.float32 = true;
    const auto cast = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    if (out.sparse) {
      for (Eigen::Index r = 0; r < out.sparse_values.outerSize(); ++r) {
        for (SparseRows::InnerIterator it(out.sparse_values, r); it; ++it) it.valueRef() = cast(it.value());
      }
    } else {
      out.dense_values = out.dense_values.unaryExpr(cast);
    }
  }
  return out;
}

}  // namespace vennelcore::transformers
