#pragma once
// The smart text transformer: text columns, given by position, become
// tf-idf weights of word n-grams of their cleaned text, optionally reduced
// by a truncated SVD, optionally with the sum and mean of word vectors.
// One set of models for the joined text of all columns (global mode), or
// one per column. The class stands alone: it is no Transformer of the
// pipeline, and nothing in the engine builds it.
//
// Cleaning (`convert`): lower-casing, the fixed clean-up of common forms,
// stop words, spelling correction (English only), stemming.
//
// Word vectors are trained in memory: no file is written. A pretrained
// file is outside input and is read only from inside the data directory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <Eigen/Dense>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/learnkit/text/tfidf.h"
#include "vennelcore/transformers/text/smart_text_clean.h"
#include "vennelcore/transformers/text/word_vectors.h"

namespace vennelcore::transformers {

struct SmartTextParams {
  bool lower = true;
  double grams = 1;
  double mid_df = 1;
  std::optional<double> max_features = std::nullopt;
  std::string language = "english";
  bool stemming = false;
  bool stopword = true;
  bool spellchecking = false;
  bool empirical_cleanup = false;
  bool global_tfidf = false;
  std::string algorithm = "arpack";
  bool svd = false;
  double svd_componets = 50;
  bool use_word2vec = false;
  double word2vec_size = 100;
  double word2vec_window = 2;
  double word2vec_mincount = 1;
  std::string pretrained_wor2vecdir = "";
  std::optional<std::vector<std::int64_t>> cols = std::nullopt;
  std::int64_t seed = 1;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
  // Where a pretrained word-vector file may lie; empty: the data directory.
  std::vector<std::string> allowed_dirs = {};
};

// A result: sparse (compressed rows) with neither SVD nor word vectors,
// else dense; one name per remaining column.
struct SmartTextFeatures {
  bool sparse = false;
  Eigen::SparseMatrix<double, Eigen::RowMajor> sparse_values;
  Eigen::MatrixXd dense_values;
  std::vector<std::string> names;
  // float32 when the values were cast to the engine's float32 precision.
  bool float32 = false;

  Eigen::Index rows() const { return sparse ? sparse_values.rows() : dense_values.rows(); }
  Eigen::Index cols() const { return sparse ? sparse_values.cols() : dense_values.cols(); }
  double value(Eigen::Index r, Eigen::Index c) const { return sparse ? sparse_values.coeff(r, c) : dense_values(r, c); }
};

class SmartTextTransformer {
 public:
  // ValueError "svd_componets cannot be less than 1" with `svd` and a count
  // of 0 or less, "word2vec_size|word2vec_window|word2vec_mincount cannot be
  // less than 1" with `use_word2vec` and an integer part below 1,
  // "pretrained word2vec file does not exist in %s" with `use_word2vec` and a
  // path that is no regular file; ValueError for a pretrained path outside
  // the allowed directories; the stemmer's ValueError and the stop-word
  // list's OSError for a language without them.
  explicit SmartTextTransformer(SmartTextParams params = {});
  // From keyword values with their defaults: the switches must equal True
  // or False (1 and 0 pass), else AssertionError; TypeError for an unknown
  // keyword or a number that is none.
  static std::unique_ptr<SmartTextTransformer> make(const core::ValueMap& kwargs);
  // The GPU rule of the class (its setting and the experiment's GPUs), fixed
  // once per process: at start-up, with the transformer classes' GPU flags.
  static bool can_use_gpu();

  // The cleaned text: tokens joined by single blanks.
  std::string convert(std::string_view text) const;

  // Exception "The size of the matric cannot be less than 2", "matrix needs
  // to have at least one column", "the provided cols need to have 1 or more
  // values"; IndexError for a position outside the table; the vectoriser's
  // ValueError when a unit keeps no term. X is only read.
  void fit(const framekit::Frame& X);
  // fit, then the features of X in the models' double precision; traced as
  // the transformers' fit_transform is.
  SmartTextFeatures fit_transform(const framekit::Frame& X);
  // ValueError "A fit() method needs to be executed first" before a fit;
  // then the checks of fit. Values in the engine's precision.
  SmartTextFeatures transform(const framekit::Frame& X);

  // Column j of X over all rows; a negative j counts from the right.
  // IndexError for a column outside X.
  static Eigen::VectorXd extract_column_from_matrix(const Eigen::MatrixXd& X, Eigen::Index j);
  // Overwrites column j of X with `var` (one value per row, or one value
  // for every row); the values come before the index. IndexError for a
  // column outside X, ValueError for another length.
  static void put_column_to_matrix(Eigen::MatrixXd& X, const Eigen::VectorXd& var, Eigen::Index j);

  // The text form of each cell of a column, the same at fit and transform:
  // a text as it is, a number as Python prints it (1.5, 3, True), a
  // missing cell "nan".
  static std::vector<std::string> cell_texts(const framekit::Column& col);

  // Settings as stored.
  bool lower() const { return lower_; }
  std::int64_t grams() const { return grams_; }
  std::int64_t mid_df() const { return mid_df_; }
  std::optional<std::int64_t> max_features() const { return max_features_; }
  const std::string& language() const { return language_; }
  bool stemming() const { return stemming_; }
  bool stopword() const { return stopword_; }
  bool spellchecking() const { return spellchecking_; }
  bool empirical_cleanup() const { return empirical_cleanup_; }
  bool global_tfidf() const { return global_tfidf_; }
  const std::string& algorithm() const { return algorithm_; }
  bool svd() const { return svd_; }
  double svd_componets() const { return svd_componets_; }
  bool use_word2vec() const { return use_word2vec_; }
  std::int64_t word2vec_size() const { return word2vec_size_; }
  std::int64_t word2vec_window() const { return word2vec_window_; }
  std::int64_t word2vec_mincount() const { return word2vec_mincount_; }
  const std::string& pretrained_wor2vecdir() const { return pretrained_wor2vecdir_; }
  std::int64_t seed() const { return seed_; }
  const SnowballStemmer* stemmer() const { return stemmer_.get(); }
  const std::unordered_set<std::string>* stop_words() const { return stop_words_ ? &*stop_words_ : nullptr; }
  const std::optional<std::vector<std::int64_t>>& cols() const { return cols_; }
  const std::vector<std::string>& output_features_to_drop() const { return output_features_to_drop_; }

  // Fitted state: none before the first fit.
  const std::optional<std::vector<learnkit::TfidfVectorizer>>& tf_idfs() const { return tf_idfs_; }
  const std::optional<std::vector<learnkit::TruncatedSVD>>& truncated_svd() const { return truncated_svd_; }
  const std::optional<std::vector<WordVectorMap>>& word2vec() const { return word2vec_; }
  // Every column of the last result, dropped ones included.
  const std::optional<std::vector<std::string>>& output_feature_names() const { return output_feature_names_; }

 private:
  struct Rows;
  Rows checked_rows(const framekit::Frame& X);
  void perform_tfidf(const Rows& rows);
  SmartTextFeatures features(const Rows& rows);
  std::vector<std::string> unit_texts(const Rows& rows, std::size_t unit) const;
  learnkit::TruncatedSVD make_svd() const;

  bool lower_ = true;
  std::int64_t grams_ = 1;
  std::int64_t mid_df_ = 1;
  std::optional<std::int64_t> max_features_;
  std::string language_;
  bool stemming_ = false;
  bool stopword_ = true;
  bool spellchecking_ = false;
  bool global_tfidf_ = false;
  bool empirical_cleanup_ = false;
  std::string algorithm_;
  bool svd_ = false;
  double svd_componets_ = 50;
  bool use_word2vec_ = false;
  std::int64_t word2vec_size_ = 100;
  std::int64_t word2vec_window_ = 2;
  std::int64_t word2vec_mincount_ = 1;
  std::string pretrained_wor2vecdir_;
  std::vector<std::string> allowed_dirs_;
  std::int64_t seed_ = 1;
  std::unique_ptr<SnowballStemmer> stemmer_;
  std::optional<std::unordered_set<std::string>> stop_words_;
  std::unique_ptr<SpellCorrector> speller_;
  std::optional<std::vector<std::int64_t>> cols_;
  std::optional<std::vector<learnkit::TfidfVectorizer>> tf_idfs_;
  std::optional<std::vector<learnkit::TruncatedSVD>> truncated_svd_;
  std::optional<std::vector<WordVectorMap>> word2vec_;
  std::vector<std::string> output_features_to_drop_;
  std::optional<std::vector<std::string>> output_feature_names_;
};

}  // namespace vennelcore::transformers
