/*
 * Turns one text column into prediction columns: documents() yields the texts, vectorizer_ their
 * tf-idf matrix, model_ the scores and finish() the named output frame. vectorizer_ and model_ are
 * the same objects that pipe_ holds, so fit trains them through pipe_, fit_transform trains them
 * directly, and transform can run pipe_ after either. The sorted distinct targets in class_labels_
 * set the column order, and classes_ the number of descriptions. One of the two fits must come
 * before transform.
 */
#include "vennelcore/transformers/text/text_lin_model.h"

#include "framekit/pandas/pandas_compat.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

using learnkit::RowMatrix;
using learnkit::SparseRowMatrix;

// Row r of the result is row at[r] of `x`, so at = {4, 1} gives row 4 and then row 1. The column
// count stays that of `x`, which keeps every term at its index even when no chosen row contains
// it; a model fitted on one selection can therefore score another.
SparseRowMatrix rows_of(const SparseRowMatrix& x, const std::vector<std::int64_t>& at) {
  SparseRowMatrix out(static_cast<Eigen::Index>(at.size()), x.cols());
  std::vector<Eigen::Triplet<double>> t;
  for (std::size_t r = 0; r < at.size(); ++r)
    for (SparseRowMatrix::InnerIterator it(x, at[r]); it; ++it) t.emplace_back(static_cast<Eigen::Index>(r), it.col(), it.value());
  out.setFromTriplets(t.begin(), t.end());
  return out;
}

}  // namespace

// Walks the ASCII codes 33 to 126 and keeps the four punctuation ranges, leaving out digits and
// letters. The '-' lands between ',' and '.', where a regular expression reads a range of exactly
// those three characters, so it needs no escape.
const std::string& TextLinModelTransformer::punc_token() {
  static const std::string token = [] {
    std::string s = "[";
    for (int c = 33; c <= 126; ++c) {
      const bool punct = (c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || c >= 123;
      if (!punct) continue;
      // '[' is written escaped. The backslash (92) is added bare and is followed at once by ']'
      // (93), so the pair reads as an escaped ']': the class stays open until its last character,
      // and the backslash itself is not a member.
      if (c == '[') s += "\\[";
      else s += static_cast<char>(c);
    }
    return s + "“”¨«»®´·º½¾¿¡§£₤‘’]";
  }();
  return token;
}

const std::string& TextLinModelTransformer::token_pattern() {
  static const std::string pattern = "(\\b\\w+\\b|" + punc_token() + ")";
  return pattern;
}

// Gathers bytes in `cur` until a punctuation mark or white space ends the token: "can't stop"
// gives "can", "'", "t", "stop". Letter case is kept, and an empty text gives no tokens.
std::vector<std::string> TextLinModelTransformer::tokenizer(const std::string& x) {
  // A member of the punctuation class stands alone; the rest splits at
  // white space as str.split() does (a backslash is no member).
  static const std::vector<std::string> extra = {"“", "”", "¨", "«", "»", "®", "´", "·", "º",
                                                 "½", "¾", "¿", "¡", "§", "£", "₤", "‘", "’"};
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    // A moved-from string has an unspecified value, so it is cleared before the next token is
    // gathered in it.
    cur.clear();
  };
  for (std::size_t i = 0; i < x.size();) {
    const auto c = static_cast<unsigned char>(x[i]);
    // The lead byte tells the length of the UTF-8 character: 0xE2, which starts “, gives 3. The
    // cap at the bytes left keeps a sequence cut off at the end of the text from counting past it.
    const std::size_t len = std::min<std::size_t>(c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4, x.size() - i);
    const std::string ch = x.substr(i, len);
    i += len;
    // The backslash is taken out to agree with punc_token(), so a\b stays one token.
    const bool ascii_punct = len == 1 && std::ispunct(c) != 0 && c != '\\';
    if (ascii_punct || std::find(extra.begin(), extra.end(), ch) != extra.end()) {
      flush();
      out.push_back(ch);
    } else if (len == 1 && (std::isspace(c) != 0 || (c >= 0x1c && c <= 0x1f))) {
      flush();
    } else {
      cur += ch;
    }
  }
  flush();
  return out;
}

// The configured estimators are assigned into the existing objects rather than to new pointers,
// because pipe_ already shares those objects and would otherwise keep running the default ones.
TextLinModelTransformer::TextLinModelTransformer(TextLinModelParams params) : params_(std::move(params)) {
  // Sorting decides which column is read: {"title", "body"} becomes {"body", "title"}, and
  // text_column() returns "body".
  std::sort(params_.txt_cols.begin(), params_.txt_cols.end());
  // text_column() takes front() without a check, so an empty list has to be refused here.
  if (params_.txt_cols.empty()) throw IndexError(std::string(kListIndex));
  input_feature_names_ = params_.txt_cols;
  output_features_to_drop_ = params_.output_features_to_drop;
  *vectorizer_ = learnkit::TfidfVectorizer(
      {.count = {.strip_accents = framekit::text::StripAccents::Unicode,
                 .token_pattern = token_pattern(),
                 .ngram_max = params_.max_ngram,
                 .max_df = kDefaultMaxDf,
                 .min_df = kDefaultMinDf},
       .weighting = {.use_idf = true, .smooth_idf = true, .sublinear_tf = true}});
  *model_ = learnkit::NbSvmClassifier(
      {.C = params_.C.as_double(), .dual = params_.dual, .n_jobs = 1, .classification = params_.classification});
  uuid_ = logging::uuid4_text();
  f_desc_extra_ = core::Value::tuple({core::Value(static_cast<std::int64_t>(params_.max_ngram)), params_.C});
}

// pipe_ is built from the new vectorizer_ and model_, which works because the class declares both
// before it and members are initialised in declaration order. Copying the pointers instead would
// let a fit of one transformer change the other. The copy keeps the identifier until it is fitted
// itself.
TextLinModelTransformer::TextLinModelTransformer(const TextLinModelTransformer& other)
    : FrameTransformer(other),
      params_(other.params_),
      vectorizer_(std::make_shared<learnkit::TfidfVectorizer>(*other.vectorizer_)),
      model_(std::make_shared<learnkit::NbSvmClassifier>(*other.model_)),
      pipe_(std::make_shared<learnkit::Pipeline>(std::vector<learnkit::Step>{{"vectorize", vectorizer_}, {"model", model_}})),
      classes_(other.classes_),
      min_df_(other.min_df_),
      max_df_(other.max_df_),
      uuid_(other.uuid_),
      class_labels_(other.class_labels_) {}

TextLinModelTransformer& TextLinModelTransformer::operator=(const TextLinModelTransformer& other) {
  if (this != &other) {
    // The deep copy is made first, so an exception while copying leaves this object as it was.
    // pipe_ is then moved along with the two steps it shares, which keeps the three consistent.
    TextLinModelTransformer copy(other);
    FrameTransformer::operator=(other);
    params_ = std::move(copy.params_);
    vectorizer_ = std::move(copy.vectorizer_);
    model_ = std::move(copy.model_);
    pipe_ = std::move(copy.pipe_);
    classes_ = copy.classes_;
    min_df_ = copy.min_df_;
    max_df_ = copy.max_df_;
    uuid_ = std::move(copy.uuid_);
    class_labels_ = std::move(copy.class_labels_);
  }
  return *this;
}

std::shared_ptr<Transformer> TextLinModelTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  TextLinModelParams p;
  // A single column name is wrapped in a list first, so both forms of the argument take the same
  // path.
  p.txt_cols = list_of_strings(utils::unroll_list(at("txt_cols").is_list() ? at("txt_cols") : core::Value::list({at("txt_cols")})), "txt_cols");
  p.cv_folds = static_cast<int>(at("cv_folds").as_int());
  p.random_state = at("random_state").is_null() ? std::nullopt : std::optional<std::int64_t>(at("random_state").as_int());
  p.cv_type = at("cv_type").as_string();
  p.max_ngram = static_cast<int>(at("max_ngram").as_int());
  // Kept unconverted because the constructor stores this value in f_desc_extra_; the classifier
  // gets its as_double() form.
  p.C = at("C");
  p.dual = at("dual").truthy();
  p.classification = at("classification").truthy();
  p.output_features_to_drop = list_of_strings(at("output_features_to_drop"), "output_features_to_drop");
  p.copy = at("copy").truthy();
  return std::make_shared<TextLinModelTransformer>(std::move(p));
}

const TransformerClassInfo& TextLinModelTransformer::class_info() const { return transformer_class(kClassName); }

const std::string& TextLinModelTransformer::text_column() const { return params_.txt_cols.front(); }

std::vector<std::string> TextLinModelTransformer::documents(const framekit::Column& col) {
  // A value's text is what a cast to text gives (the scoring pipeline's
  // cast writes the same): "3", "2.5", float32's shortest form, "True".
  const framekit::Column texts = framekit::is_string(col.stype()) ? col : framekit::pandas::astype_str(col);
  // Missing cells are looked up in the original column, not in the cast one, so the placeholder
  // replaces whatever text the cast gave them.
  std::vector<std::string> docs(col.nrows());
  for (std::size_t i = 0; i < docs.size(); ++i)
    docs[i] = col.is_na(i) ? std::string(kNan) : std::string(texts.str(i));
  return docs;
}

// Labels and regression values alike become doubles, in row order; an absent target is an error
// even for regression.
std::vector<double> TextLinModelTransformer::target(const Target& y) const {
  if (!y) throw ValueError(pyformat(kEncoderNeedsTarget, std::string(kClassName)));
  std::vector<double> out(y->nrows());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = y->get(i).as_double();
  return out;
}

// The number at the end counts from 0, so l = 3 gives names ending in 0, 1 and 2.
std::vector<std::string> TextLinModelTransformer::get_names(const std::string& col, std::size_t l) const {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < l; ++k)
    out.push_back("TxtTE" + std::string{utils::orig_feat_prefix} + col + std::string{utils::extra_prefix} + std::to_string(k));
  return out;
}

// The last step of both fit_transform and transform, so their columns get the same names, type and
// pruning. It reads classes_, which must be set before the call.
framekit::Frame TextLinModelTransformer::finish(const RowMatrix& p) {
  // With two classes the columns add up to 1, so one is enough: a row of 0.3 and 0.7 keeps 0.7,
  // the probability of the larger label.
  RowMatrix kept = p.cols() == 2 ? RowMatrix(p.rightCols(1)) : p;
  output_feature_names_ = get_names(text_column(), static_cast<std::size_t>(kept.cols()));
  std::vector<framekit::Column> cols;
  for (Eigen::Index j = 0; j < kept.cols(); ++j) {
    std::vector<double> v(static_cast<std::size_t>(kept.rows()));
    for (Eigen::Index i = 0; i < kept.rows(); ++i) v[static_cast<std::size_t>(i)] = kept(i, j);
    cols.push_back(framekit::Column::from_vector(v).cast(dtype_global()));
  }
  framekit::Frame out(std::move(cols), *output_feature_names_);
  // Pruning comes after naming, so the numbers in the remaining names do not shift: without column
  // 1 of three, 0 and 2 are left.
  out.delete_columns_if_present(dropped_names());
  std::vector<std::string> descs;
  std::vector<core::Value> names;
  for (const std::string& c : params_.txt_cols) names.emplace_back(c);
  const std::string cols_text = core::py_repr(core::Value::list(std::move(names)));
  // classes_ is 1 for two classes, matching the single kept column, and 3 for three. The
  // descriptions number the classes from 1, while the column names count from 0.
  for (int i = 0; i < (params_.classification ? classes_ : 1); ++i)
    descs.push_back(params_.classification ? pyformat(kTextLinClassDesc, std::int64_t{i + 1}, cols_text)
                                           : pyformat(kTextLinRegressionDesc, cols_text));
  f_desc_ = std::move(descs);
  return out;
}

TextLinModelTransformer& TextLinModelTransformer::fit(const framekit::Frame& X, const Target& y, const FitParams&) {
  uuid_ = logging::uuid4_text();
  const std::vector<std::string> docs = documents(X.column(text_column()));
  const std::vector<double> yy = target(y);
  // Sorted on a copy, since `yy` must stay in step with the documents: targets 2, 0, 1, 0 give the
  // labels 0, 1, 2.
  std::vector<double> labels = yy;
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (params_.classification && labels.size() < 2)
    throw ValueError(pyformat(kTextLinOneClass, labels.empty() ? core::Value() : core::Value(labels[0])));
  pipe_->fit(docs, yy);
  classes_ = params_.classification && labels.size() > 2 ? static_cast<int>(labels.size()) : 1;
  class_labels_ = params_.classification ? labels : std::vector<double>{};
  return *this;
}

// The target is checked before the texts are read or anything is fitted. The returned rows are
// scored by fold models, so they differ from what transform gives for the same frame.
framekit::Frame TextLinModelTransformer::fit_transform(const framekit::Frame& X, const Target& y, const FitParams&) {
  uuid_ = logging::uuid4_text();
  const std::vector<double> yy = target(y);
  std::vector<double> labels = yy;
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (params_.classification && labels.size() < 2)
    throw ValueError(pyformat(kTextLinOneClass, labels.empty() ? core::Value() : core::Value(labels[0])));
  classes_ = params_.classification && labels.size() > 2 ? static_cast<int>(labels.size()) : 1;
  class_labels_ = params_.classification ? labels : std::vector<double>{};
  const std::vector<std::string> docs = documents(X.column(text_column()));
  const utils::FoldSet folds = utils::get_folds(static_cast<std::int64_t>(docs.size()), framekit::NdArray::from_vector(yy),
                                                params_.cv_folds, params_.random_state, params_.cv_type);
  learnkit::WideningFit fitted;
  try {
    fitted = learnkit::fit_transform_widening(*vectorizer_, docs, kDefaultMinDf, kDefaultMaxDf);
  } catch (const ValueError&) {
    // When no bounds yield a vocabulary, the vectoriser's current bounds are still recorded before
    // the error goes on to the caller.
    min_df_ = static_cast<std::int64_t>(vectorizer_->count_params().min_df.value());
    max_df_ = vectorizer_->count_params().max_df.value();
    throw;
  }
  min_df_ = fitted.min_df;
  max_df_ = fitted.max_df;
  const SparseRowMatrix& tf = fitted.X;
  // Columns by class over the whole target: a class a fold's model did not
  // see gives 0 (regression: one column of predictions).
  const auto width = static_cast<Eigen::Index>(params_.classification ? labels.size() : 1);
  RowMatrix oof = RowMatrix::Zero(tf.rows(), width);
  for (const utils::Fold& f : folds) {
    // Collected in the order of f.train, the order in which rows_of lays out the training rows.
    std::vector<double> ytrain;
    for (const std::int64_t r : f.train) ytrain.push_back(yy[static_cast<std::size_t>(r)]);
    // The same model object is refitted for each fold, so its predictions and class list must be
    // read before the next round.
    model_->fit(rows_of(tf, f.train), ytrain);
    const RowMatrix p = model_->predict_proba(rows_of(tf, f.test));
    if (params_.classification) {
      const std::vector<double>& known = model_->logistic()->classes();
      for (std::size_t k = 0; k < known.size(); ++k) {
        // Finds the column of a class by its value: with labels 0, 1, 2 and a fold model that
        // knows 0 and 2, its second column goes to column 2 and column 1 stays 0. The match is
        // exact because the fold's targets come from the same vector.
        const auto col = std::lower_bound(labels.begin(), labels.end(), known[k]) - labels.begin();
        // f.test[r] puts the r-th scored row back at its place in the input.
        for (std::size_t r = 0; r < f.test.size(); ++r) oof(f.test[r], col) = p(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k));
      }
    } else {
      for (std::size_t r = 0; r < f.test.size(); ++r) oof(f.test[r], 0) = p(static_cast<Eigen::Index>(r), 0);
    }
  }
  // The loop leaves the model fitted on the last fold's training rows; this fit on all rows is
  // what transform uses later. The vectoriser already covers all rows and is not refitted.
  model_->fit(tf, yy);
  return finish(oof);
}

framekit::Frame TextLinModelTransformer::transform(const framekit::Frame& X, const Target&, const FitParams&) {
  if (!model_->fitted()) throw ValueError(pyformat(kTextLinNotFitted, std::string(kClassName)));
  const std::vector<std::string> docs = documents(X.column(text_column()));
  // The pipeline applies the fitted vocabulary and weights to the new texts, so its columns match
  // those the model was trained on.
  RowMatrix p = pipe_->predict_proba(docs);
  if (params_.classification && p.cols() != static_cast<Eigen::Index>(class_labels_.size())) {
    // The final model knows every class of the target; laid out as in fit_transform.
    RowMatrix full = RowMatrix::Zero(p.rows(), static_cast<Eigen::Index>(class_labels_.size()));
    const std::vector<double>& known = model_->logistic()->classes();
    for (std::size_t k = 0; k < known.size(); ++k)
      full.col(std::lower_bound(class_labels_.begin(), class_labels_.end(), known[k]) - class_labels_.begin()) =
          p.col(static_cast<Eigen::Index>(k));
    p = full;
  }
  return finish(p);
}

}  // namespace vennelcore::transformers
