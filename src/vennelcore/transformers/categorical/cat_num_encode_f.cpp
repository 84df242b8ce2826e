/*
 * Fits and applies statistics of numeric columns per combination of text keys. A plan expands the
 * configured statistics and numeric columns into one ordered list of outputs, and the fitted
 * table, the global values and the output names all follow that order. Fitting builds the table
 * from all training rows but returns out-of-fold values for those rows; transforming new rows
 * turns their keys into text the same way, joins them to the stored table and fills gaps with the
 * global values. The stored table has the key columns first, so output c sits at the number of
 * keys plus c.
 */
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/cat_num_stats.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

using framekit::Column;
using framekit::Frame;

namespace {

// The working name of numeric column j: a column may be a key and numeric.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  // The separator goes before every part but the first, so an empty list gives an empty text,
  // which get_col_name relies on to leave out the function suffix.
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? std::string(sep) : std::string()) + parts[i];
  return s;
}

// The reducer of a named function; KeyError naming an unknown one.
framekit::AggOp reducer(const std::string& name) {
  static const std::map<std::string, framekit::AggOp, std::less<>> kLookup = {
      {"amin", framekit::AggOp::min}, {"min", framekit::AggOp::min},   {"max", framekit::AggOp::max},
      {"amax", framekit::AggOp::max}, {"mean", framekit::AggOp::mean}, {"std", framekit::AggOp::sd},
      {"median", framekit::AggOp::mean}};
  // A find rather than an index, so that an unknown name raises an error naming it.
  const auto it = kLookup.find(name);
  if (it == kLookup.end()) throw KeyError(py_repr(core::Value(name)));
  return it->second;
}

}  // namespace

// One output per (numeric column, kept statistic), numeric-major; each with
// its reducer and whether it takes the mean path.
struct CVCatNumEncodeF::Plan {
  // The three lists grow together in plan(): index c means the same output in each of them.
  std::vector<framekit::Agg> aggs;
  std::vector<bool> mean_path;
  std::vector<std::string> outputs;
  // The numbered name of the first kept statistic, such as "mean.0"; the descriptions use it.
  std::string first_name;
};

CVCatNumEncodeF::CVCatNumEncodeF(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                                 std::vector<CatNumStat> func, int num_folds, std::optional<std::int64_t> random_state,
                                 std::string cv_type, std::optional<double> min_rows,
                                 std::vector<std::string> output_features_to_drop, bool copy, bool drop_na)
    : copy_(copy),
      drop_na_(drop_na),
      func_(std::move(func)),
      num_folds_(num_folds),
      random_state_(random_state),
      cv_type_(std::move(cv_type)),
      min_rows_(min_rows) {
  // Must come before the description below reads the first statistic. A list that is not empty but
  // holds only skipped texts passes here and fails in plan(), when fitting.
  if (func_.empty()) throw IndexError(std::string(kListIndex));
  // Sorting makes the output names and their order independent of the order in which the caller
  // lists the columns.
  std::sort(cat_cols.begin(), cat_cols.end());
  std::sort(num_cols.begin(), num_cols.end());
  column_names_ = cat_cols;
  numerical_cols_ = num_cols;
  input_feature_names_ = cat_num_inputs(num_cols, cat_cols);
  // Empty until a fit, which sets the names from the plan.
  output_feature_names_ = std::vector<std::string>{};
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
  // Only the description cuts `min_rows` to a whole number: 2.5 is shown as 2, while min_rows_
  // keeps 2.5.
  f_desc_extra_ = core::Value::tuple(
      {core::Value(func_.front().name),
       min_rows_ ? core::Value(static_cast<std::int64_t>(*min_rows_)) : core::Value()});
}

std::shared_ptr<Transformer> CVCatNumEncodeF::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& fv = at("func");
  std::vector<CatNumStat> func;
  // A single text counts as a list of one. Every entry is built as a text, not a named function,
  // so plan() keeps only "mean" from here: {"mean", "max"} yields just mean.0.
  for (const std::string& f : fv.is_string() ? std::vector<std::string>{fv.as_string()} : list_of_strings(fv, "func"))
    func.push_back({.name = f});
  const core::Value& rs = at("random_state");
  const core::Value& mr = at("min_rows");
  const CatNumNumericCols nums = cat_num_numeric_cols(at("num_cols"));
  auto made = std::make_shared<CVCatNumEncodeF>(
      list_of_strings(at("cat_cols"), "cat_cols"), nums.names, std::move(func),
      static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      mr.is_null() ? std::nullopt : std::optional<double>(mr.as_double()),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy(),
      at("drop_na").truthy());
  // The constructor has sorted the numeric names; this puts back the order cat_num_numeric_cols
  // returned, which sets the output order in plan().
  if (nums.unrolled) made->numerical_cols_ = nums.names;
  return made;
}

const TransformerClassInfo& CVCatNumEncodeF::class_info() const { return transformer_class(kClassName); }

std::string CVCatNumEncodeF::get_col_name(const std::vector<std::string>& cat_col,
                                          const std::vector<std::string>& num_col,
                                          const std::vector<std::string>& fun_col, std::string_view prefix) {
  // Keys a and b, numeric column x and function mean.0 give "CVCatNumEnc:a:b:x.mean.0" with the
  // default prefix.
  const std::string fun = joined(fun_col, ".");
  return std::string(prefix) + joined(cat_col, ":") + ":" + joined(num_col, ":") + (fun.empty() ? "" : "." + fun);
}

CVCatNumEncodeF::Plan CVCatNumEncodeF::plan() const {
  // Kept statistics with their numbered names; texts other than "mean" are
  // skipped and take no number.
  struct Kept {
    std::string name;
    framekit::AggOp op;
    bool mean_path;
  };
  std::vector<Kept> kept;
  std::map<std::string, int64_t> counter;
  for (const CatNumStat& s : func_) {
    if (!s.function && s.name != "mean") continue;
    const framekit::AggOp op = s.function ? reducer(s.name) : framekit::AggOp::mean;
    // The counter goes by name alone, so the text "mean" and the function "mean" share it: given
    // in that order they become mean.0 and mean.1, and their output names stay distinct.
    kept.push_back({s.name + "." + std::to_string(counter[s.name]++), op, !s.function});
  }
  if (kept.empty()) throw IndexError(std::string(kListIndex));
  Plan p;
  p.first_name = kept.front().name;
  for (size_t j = 0; j < numerical_cols_.size(); ++j) {
    for (const Kept& k : kept) {
      // With numeric columns x and y and statistics mean.0 and max.0, the outputs run x.mean.0,
      // x.max.0, y.mean.0, y.max.0.
      const std::string out = get_col_name(column_names_, {numerical_cols_[j]}, {k.name});
      p.outputs.push_back(out);
      p.aggs.push_back({.op = k.op, .column = cat_num_working_name(j), .name = out});
      p.mean_path.push_back(k.mean_path);
    }
  }
  return p;
}

Frame CVCatNumEncodeF::key_texts(const Frame& X) const {
  // The column type is ignored, so missing values of every type get the same text. Fitting and
  // transform both go through here, which keeps their keys comparable.
  return category_key_texts(X, column_names_, [](framekit::SType) { return kNaReplacer; });
}

CVCatNumEncodeF& CVCatNumEncodeF::fit(const Frame& /*X*/, const Target& /*y*/, const FitParams& /*fit_params*/) {
  return *this;
}

Frame CVCatNumEncodeF::fit_transform(const Frame& X, const Target& y, const FitParams& fit_params) {
  Frame result;
  // The target is used only in choosing the folds; no statistic reads it.
  tracetrans(
      class_name(), "fit_transform",
      [&] { result = fit_transform_folds(X, cat_num_folds(X, y, num_folds_, random_state_, cv_type_)); },
      traced_fields(), fit_params);
  return result;
}

Frame CVCatNumEncodeF::fit_transform_folds(const Frame& X, const utils::FoldSet& folds) {
  // Working frame: the key texts (rare ones replaced when on), then the
  // numeric columns in the engine's precision.
  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer;
  // `replacer` is filled by this call and stays local until the commit below.
  const Frame W =
      cat_num_working(key_texts(X), X, column_names_, numerical_cols_, min_rows_, kUnfreqReplacer, replacer);
  const Plan p = plan();
  const size_t nk = column_names_.size(), m = p.outputs.size();

  // All training rows: the stored table, and the global values. The mean
  // path's table already holds the global mean where a group has no value.
  const std::vector<double> global = overall_stats(W, p.aggs);
  Frame table = framekit::groupby(W, column_names_, p.aggs);
  for (size_t c = 0; c < m; ++c) {
    // Function columns may keep missing values in the table; transform fills those from the same
    // global values.
    if (p.mean_path[c]) table.set_column(static_cast<int64_t>(nk + c), nan_filled(table.column(nk + c), global[c]));
  }

  // Out of fold: the means in one grouped pass, the named functions on each
  // fold's training rows.
  std::vector<framekit::Agg> means, functions;
  // These remember where each split-off output belongs. With mean_path true, false, true, mean_at
  // is 0, 2 and function_at is 1, so the second mean result goes to out[2].
  std::vector<size_t> mean_at, function_at;
  for (size_t c = 0; c < m; ++c) {
    (p.mean_path[c] ? means : functions).push_back(p.aggs[c]);
    (p.mean_path[c] ? mean_at : function_at).push_back(c);
  }
  std::vector<std::vector<double>> out(m);
  if (!means.empty()) {
    std::vector<std::vector<double>> o = out_of_fold_means(W, column_names_, means, folds);
    for (size_t i = 0; i < o.size(); ++i) out[mean_at[i]] = std::move(o[i]);
  }
  if (!functions.empty()) {
    std::vector<std::vector<double>> o = out_of_fold_stats(W, column_names_, functions, folds);
    for (size_t i = 0; i < o.size(); ++i) out[function_at[i]] = std::move(o[i]);
  }

  std::vector<std::string> desc;
  for (const std::string& x : numerical_cols_) desc.push_back(cat_num_description(p.first_name, x, column_names_, num_folds_));
  // The fitted state, committed once every step has succeeded.
  replacer_ = std::move(replacer);
  table_ = std::move(table);
  global_mean_ = global;
  // The full list, dropped outputs included: transform needs one name per global value and drops
  // columns only at the end.
  output_feature_names_ = p.outputs;
  f_desc_ = std::move(desc);
  fitted_ = true;

  std::vector<Column> cols;
  for (auto& v : out) cols.push_back(Column::from_vector(v));
  return in_output_precision(Frame(std::move(cols), p.outputs), dropped_names());
}

Frame CVCatNumEncodeF::transform(const Frame& X, const Target& /*y*/, const FitParams& /*fit_params*/) {
  // The cast picks the const overload. On a non-const object, transform(X) would resolve to this
  // very method through its default arguments and recurse without end.
  return static_cast<const CVCatNumEncodeF&>(*this).transform(X);
}

Frame CVCatNumEncodeF::transform(const Frame& X) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumFNotFitted));
  // The numeric columns must be present, although their values are not read.
  for (const std::string& name : numerical_cols_) static_cast<void>(X.column(name));
  Frame W = key_texts(X);
  if (replacer_) {
    // Categories the replacer never saw come back missing and read "None".
    const Frame replaced = replacer_->transform(W);
    std::vector<Column> cols;
    for (const std::string& name : column_names_) {
      const Column& c = replaced.column(name);
      std::vector<std::string> v(c.nrows());
      // "None" differs from "___NA___", so an unseen category does not pick up the statistics of
      // the missing one.
      for (size_t i = 0; i < v.size(); ++i) v[i] = c.is_na(i) ? std::string("None") : std::string(c.str(i));
      cols.push_back(Column::from_strings(v));
    }
    W = Frame(std::move(cols), column_names_);
  }
  // The shared pointer keeps the index alive for the length of the join.
  const std::shared_ptr<const framekit::JoinIndex> keyed = keyed_.get(0, table_, column_names_);
  Frame joined;
  try {
    joined = framekit::join(W, *keyed);
  } catch (const std::exception&) {
    // Shapes and types only; the data stays out of the log.
    std::string types;
    for (const Column& c : W.columns()) {
      if (!types.empty()) types += ", ";
      types += framekit::stype_name(c.stype());
    }
    logging::loggerdata(nullptr, pyformat(kCatNumJoinFailed, static_cast<int64_t>(W.nrows()),
                                          static_cast<int64_t>(W.ncols()), types,
                                          static_cast<int64_t>(table_.nrows())));
    // Logging does not swallow the failure: the caller still gets the original exception.
    throw;
  }
  const size_t nk = column_names_.size();
  std::vector<Column> cols;
  // Skips the key columns: with two keys, output 1 is column 3 of the join. The fill covers both
  // combinations absent from the table and groups whose stored statistic is missing.
  for (size_t c = 0; c < global_mean_.size(); ++c) cols.push_back(nan_filled(joined.column(nk + c), global_mean_[c]));
  return in_output_precision(Frame(std::move(cols), *output_feature_names_), dropped_names());
}

}  // namespace vennelcore::transformers
