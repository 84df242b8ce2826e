#include "vennelcore/transformers/categorical/cat_num_encode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/cat_num_stats.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

using framekit::Column;
using framekit::Frame;

namespace {

std::string cat_name(size_t i) { return "c" + std::to_string(i); }
std::string num_name(size_t j) { return "n" + std::to_string(j); }

framekit::AggOp op_of(const std::string& name) {
  if (name == "mean") return framekit::AggOp::mean;
  if (name == "sd") return framekit::AggOp::sd;
  if (name == "min") return framekit::AggOp::min;
  return framekit::AggOp::max;
}

double finite_or(double v, double fill) { return std::isfinite(v) ? v : fill; }

// The statistics of the present values of one column, in one reading of it.
struct WholeStats {
  double n = 0, mean = NAN, lo = INFINITY, hi = -INFINITY, sd = NAN;
};

WholeStats whole_stats(const Column& c) {
  const Column d = c.cast(framekit::SType::float64);
  WholeStats w;
  double sum = 0;
  for (const double v : d.span<double>()) {
    if (std::isnan(v)) continue;
    ++w.n;
    sum += v;
    w.lo = std::min(w.lo, v);
    w.hi = std::max(w.hi, v);
  }
  if (w.n == 0) return w;
  w.mean = sum / w.n;
  if (w.n >= 2) {
    double ss = 0;
    for (const double v : d.span<double>()) {
      if (!std::isnan(v)) ss += (v - w.mean) * (v - w.mean);
    }
    w.sd = std::sqrt(ss / (w.n - 1));
  }
  return w;
}

// The statistic `op` of the present values; NaN where there is none (and
// for the sd of fewer than two values).
double stat_of(const WholeStats& w, framekit::AggOp op) {
  if (w.n == 0) return NAN;
  switch (op) {
    case framekit::AggOp::mean: return w.mean;
    case framekit::AggOp::min: return w.lo;
    case framekit::AggOp::max: return w.hi;
    default: return w.sd;
  }
}

// Each aggregate's statistic of `W` without grouping, finite or the
// sentinel (with `keep_infinite`, only a missing one is the sentinel); every
// column is read once, whatever the number of its aggregates.
std::vector<double> whole_fills(const Frame& W, const std::vector<framekit::Agg>& aggs, double sentinel,
                                bool keep_infinite = false) {
  std::map<std::string, WholeStats> seen;
  std::vector<double> fills;
  for (const framekit::Agg& a : aggs) {
    auto it = seen.find(a.column);
    if (it == seen.end()) it = seen.emplace(a.column, whole_stats(W.column(a.column))).first;
    const double v = stat_of(it->second, a.op);
    fills.push_back(keep_infinite && std::isinf(v) ? v : finite_or(v, sentinel));
  }
  return fills;
}

bool use_pandas(const FitParams& fit_params) {
  const core::Value* v = fit_params.find(core::Value("use_pandas"));
  return v != nullptr && v->truthy();
}

Column filled(const Column& c, double fill) {
  const Column d = c.cast(framekit::SType::float64);
  std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
  for (double& x : v) x = finite_or(x, fill);
  return Column::from_vector(v);
}

}  // namespace

struct CVCatNumEncodeDT::Plan {
  std::vector<framekit::Agg> aggs;    // statistic-major, one per output
  std::vector<std::string> col_list;  // their output names
  std::vector<std::string> outputs;   // numeric-major output order
};

CVCatNumEncodeDT::CVCatNumEncodeDT(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                                   std::vector<std::string> func, int num_folds,
                                   std::optional<std::int64_t> random_state, std::string cv_type,
                                   std::optional<double> min_rows,
                                   std::vector<std::string> output_features_to_drop, bool copy, bool drop_na)
    : copy_(copy),
      drop_na_(drop_na),
      func_(std::move(func)),
      num_folds_(num_folds),
      random_state_(random_state),
      cv_type_(std::move(cv_type)),
      min_rows_(min_rows) {
  VZ_ASSERT(!func_.empty(), std::string(kCatNumNoStat));
  std::sort(cat_cols.begin(), cat_cols.end());
  std::sort(num_cols.begin(), num_cols.end());
  column_names_ = cat_cols;
  numerical_cols_ = num_cols;
  input_feature_names_ = cat_num_inputs(num_cols, cat_cols);
  output_feature_names_ = std::vector<std::string>{};
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
  f_desc_extra_ = core::Value::tuple(
      {core::Value(func_.front()),
       min_rows_ ? core::Value(static_cast<std::int64_t>(*min_rows_)) : core::Value()});
}

std::shared_ptr<Transformer> CVCatNumEncodeDT::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const CatNumNumericCols nums = cat_num_numeric_cols(at("num_cols"));
  const core::Value& fv = at("func");
  std::vector<std::string> func = fv.is_string() ? std::vector<std::string>{fv.as_string()} : list_of_strings(fv, "func");
  const core::Value& rs = at("random_state");
  const core::Value& mr = at("min_rows");
  auto made = std::make_shared<CVCatNumEncodeDT>(
      list_of_strings(at("cat_cols"), "cat_cols"), nums.names, std::move(func),
      static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      mr.is_null() ? std::nullopt : std::optional<double>(mr.as_double()),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy(),
      at("drop_na").truthy());
  if (nums.unrolled) made->numerical_cols_ = nums.names;
  return made;
}

const TransformerClassInfo& CVCatNumEncodeDT::class_info() const { return transformer_class(kClassName); }

std::string CVCatNumEncodeDT::build_col_name(const std::string& cat_str, const std::string& num_str,
                                             const std::string& fun_str) {
  std::string s = "CVCatNumEnc:" + cat_str + ":" + num_str;
  if (!fun_str.empty()) s += "." + fun_str;
  return s;
}

std::vector<std::string> CVCatNumEncodeDT::func_names(const std::vector<std::string>& func) {
  std::vector<std::string> names;
  std::map<std::string, std::int64_t> counter;
  for (const std::string& f : func) {
    auto it = counter.find(f);
    if (it == counter.end()) {
      counter[f] = -static_cast<std::int64_t>(names.size());
      names.push_back(f);
    } else if (it->second <= 0) {
      names[static_cast<size_t>(-it->second)] += "0";
      names.push_back(f + "1");
      it->second = 2;
    } else {
      names.push_back(f + std::to_string(it->second));
      ++it->second;
    }
  }
  return names;
}

CVCatNumEncodeDT::Plan CVCatNumEncodeDT::plan() const {
  std::string cat_str;
  for (size_t i = 0; i < column_names_.size(); ++i) cat_str += (i ? ":" : "") + column_names_[i];
  const std::vector<std::string> names = func_names(func_);
  Plan p;
  for (const std::string& x : numerical_cols_) {
    for (const std::string& s : names) p.outputs.push_back(build_col_name(cat_str, x, s));
  }
  for (size_t i = 0; i < func_.size(); ++i) {
    for (size_t j = 0; j < numerical_cols_.size(); ++j) {
      const std::string out = build_col_name(cat_str, numerical_cols_[j], names[i]);
      p.col_list.push_back(out);
      p.aggs.push_back({.op = op_of(func_[i]), .column = num_name(j), .name = out});
    }
  }
  return p;
}

Frame CVCatNumEncodeDT::working(const Frame& X, const UnfreqCategoryReplaceTransformer* replacer) const {
  std::vector<Column> cols;
  std::vector<std::string> names;
  Frame cats = X.select(column_names_);
  if (replacer) cats = replacer->transform(cats);
  for (size_t i = 0; i < column_names_.size(); ++i) {
    cols.push_back(cats.column(column_names_[i]));
    names.push_back(cat_name(i));
  }
  for (size_t j = 0; j < numerical_cols_.size(); ++j) {
    cols.push_back(X.column(numerical_cols_[j]).cast(dtype_global()));
    names.push_back(num_name(j));
  }
  return Frame(std::move(cols), std::move(names));
}

CVCatNumEncodeDT& CVCatNumEncodeDT::fit(const Frame& /*X*/, const Target& /*y*/, const FitParams& /*fit_params*/) {
  return *this;
}

Frame CVCatNumEncodeDT::fit_transform(const Frame& X, const Target& y, const FitParams& fit_params) {
  if (use_pandas(fit_params)) {
    std::vector<CatNumStat> func;
    for (const std::string& f : func_) func.push_back({.name = f});
    auto pandas = std::make_shared<CVCatNumEncodeF>(
        column_names_, numerical_cols_, std::move(func), num_folds_, random_state_, cv_type_, min_rows_,
        output_features_to_drop_.value_or(std::vector<std::string>{}), copy_, drop_na_);
    pandas->numerical_cols_ = numerical_cols_;
    Frame out = pandas->fit_transform(X, y, fit_params);
    output_feature_names_ = pandas->output_feature_names();
    f_desc_ = pandas->descriptions();
    pandas_ = std::move(pandas);
    fitted_ = false;
    return out;
  }
  std::optional<framekit::NdArray> y_arr;
  if (y) y_arr = framekit::NdArray::from_frame(Frame({*y}));
  utils::FoldSet folds;
  try {
    folds = utils::get_folds(static_cast<std::int64_t>(X.nrows()), y_arr, num_folds_, random_state_, cv_type_);
  } catch (...) {
    // The input columns and their casts come before the fold plan: a failure
    // there leaves the last fit in place. A fold plan that fails has already
    // emptied the stored tables and the output names.
    (void)working(X, nullptr);
    table_ = Frame();
    col_list_.clear();
    output_feature_names_ = std::vector<std::string>{};
    fitted_ = false;
    throw;
  }
  return fit_transform_folds(X, folds);
}

Frame CVCatNumEncodeDT::fit_transform_folds(const Frame& X, const utils::FoldSet& folds) {
  const Plan p = plan();
  std::vector<std::string> desc;
  const std::vector<std::string> names = func_names(func_);
  for (const std::string& x : numerical_cols_) {
    for (const std::string& s : names) desc.push_back(cat_num_description(s, x, column_names_, num_folds_));
  }
  // A statistic this encoder does not compute fails the fit, once the new
  // output names and descriptions are written and the tables emptied.
  for (const std::string& f : func_) {
    if (f == "mean" || f == "sd" || f == "min" || f == "max") continue;
    table_ = Frame();
    global_mean_.clear();
    fitted_ = false;
    output_feature_names_ = p.outputs;
    f_desc_ = desc;
    throw AssertionError(pyformat(kCatNumUnknownStat, f));
  }
  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer;
  if (min_rows_) {
    replacer = std::make_shared<UnfreqCategoryReplaceTransformer>(column_names_, *min_rows_,
                                                                  framekit::Scalar(std::string(kUnfreqReplacer)));
    // A missing category rarer than min_rows is pooled like any other.
    replacer->set_pool_missing(true);
    replacer->fit(X.select(column_names_));
  }
  const Frame W = working(X, replacer.get());
  std::vector<std::string> keys;
  for (size_t i = 0; i < column_names_.size(); ++i) keys.push_back(cat_name(i));
  const size_t nk = keys.size(), m = p.col_list.size();

  // Full data: the statistic without grouping, and the per-category table;
  // in both a missing or infinite statistic is the sentinel.
  const std::vector<double> global = whole_fills(W, p.aggs, kSentinel);
  Frame table = framekit::groupby(W, keys, p.aggs);
  for (size_t c = 0; c < m; ++c)
    table.set_column(static_cast<int64_t>(nk + c), filled(table.column(nk + c), kSentinel));

  // Out of fold: each fold's table, filled from the fold's own statistic.
  std::vector<std::vector<double>> out(m, std::vector<double>(X.nrows(), kSentinel));
  for (const utils::Fold& fold : folds) {
    const Frame tr = W.rows(fold.train);
    Frame res = framekit::groupby(tr, keys, p.aggs);
    // A fold statistic that is missing falls back to the sentinel; an
    // infinite one is the fill as it stands.
    const std::vector<double> na_fill = whole_fills(tr, p.aggs, kSentinel, true);
    res.set_key(keys);
    const Frame te = framekit::join(W.rows(fold.test).select(keys), res);
    for (size_t c = 0; c < m; ++c) {
      const Column v = filled(te.column(nk + c), na_fill[c]);
      const auto s = v.span<double>();
      for (size_t i = 0; i < fold.test.size(); ++i) out[c][static_cast<size_t>(fold.test[i])] = s[i];
    }
  }

  std::vector<Column> cols;
  for (auto& v : out) cols.push_back(Column::from_vector(v));

  // Commit the fitted state only now that every step has succeeded.
  std::vector<std::string> table_names = column_names_;
  table_names.insert(table_names.end(), p.col_list.begin(), p.col_list.end());
  table.set_names(table_names);
  pandas_.reset();
  replacer_ = std::move(replacer);
  table_ = std::move(table);
  global_mean_ = std::move(global);
  col_list_ = p.col_list;
  output_feature_names_ = p.outputs;
  f_desc_ = std::move(desc);
  fitted_ = true;
  Frame result = finish(std::move(cols));
  // A fold statistic that came out infinite reaches the encoded frame; the
  // consistency checks refuse it.
  if (config::config().get_bool("hard_asserts")) {
    for (size_t j = 0; j < result.ncols(); ++j) {
      const Column c = result.column(j).cast(framekit::SType::float64);
      for (const double v : c.span<double>())
        if (std::isinf(v)) throw AssertionError(std::string(kCatNumGotInf));
    }
  }
  return result;
}

Frame CVCatNumEncodeDT::finish(std::vector<Column> by_col_list) const {
  const framekit::SType want = dtype_global();
  if (col_list_ == *output_feature_names_ && no_repeated_names(col_list_) && !by_col_list.empty()) {
    // The columns are the kept names in their order already: dropped and
    // cast column by column into one frame.
    return kept_at(std::move(by_col_list), col_list_, dropped_names(), want);
  }
  Frame out(std::move(by_col_list), col_list_);
  out = out.select(*output_feature_names_);
  out.delete_columns_if_present(dropped_names());
  for (size_t j = 0; j < out.ncols(); ++j) out.set_column(static_cast<int64_t>(j), out.column(j).cast(want));
  return out;
}

Frame CVCatNumEncodeDT::transform(const Frame& X, const Target& y, const FitParams& fit_params) {
  if (use_pandas(fit_params)) {
    if (!pandas_) throw AttributeError(std::string(kCatNumFNotFitted));
    return pandas_->transform(X, y, fit_params);
  }
  return static_cast<const CVCatNumEncodeDT&>(*this).transform(X);
}

std::vector<Column> CVCatNumEncodeDT::working_categories(const Frame& X) const {
  // The checks and errors of working(), in its order, without its frames:
  // the categories (replaced), then the numeric columns, whose cast only
  // a column of another kind than numbers could fail.
  std::vector<Column> cats;
  cats.reserve(column_names_.size());
  for (const std::string& name : column_names_) cats.push_back(X.column(name));
  if (replacer_) {
    std::vector<Column> replaced = replacer_->transform_columns(
        [&](const std::string& name) -> const Column& { return named_column(column_names_, cats, name); });
    const std::vector<std::string>& rnames = replacer_->columns();
    const std::vector<std::string> renamed =
        no_repeated_names(rnames) ? std::vector<std::string>{} : framekit::dedup_names(rnames);
    for (size_t i = 0; i < column_names_.size(); ++i)
      cats[i] = named_column(renamed.empty() ? rnames : renamed, replaced, column_names_[i]);
  }
  for (const std::string& name : numerical_cols_) {
    const Column& c = X.column(name);
    const framekit::LType lt = c.ltype();
    if (lt != framekit::LType::int_ && lt != framekit::LType::real && lt != framekit::LType::bool_)
      static_cast<void>(c.cast(dtype_global()));
  }
  return cats;
}

Frame CVCatNumEncodeDT::transform(const Frame& X) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumNotFitted));
  const size_t nk = column_names_.size();
  // A row's categories read where they lie; repeated names take the frames'
  // own renaming.
  std::vector<Column> cats;
  size_t nrows = X.nrows();
  if (no_repeated_names(column_names_) && nk > 0) {
    cats = working_categories(X);
  } else {
    const Frame W = working(X, replacer_.get());
    nrows = W.nrows();
    for (size_t k = 0; k < nk; ++k) cats.push_back(W.column(k));
  }
  std::vector<Column> kcols;
  std::vector<bool> unseen(nrows, false);
  // The replacement turns a category fitting never saw into a missing value;
  // it must not then meet the group of the missing category.
  if (replacer_) {
    for (size_t k = 0; k < nk; ++k) {
      const Column& raw = X.column(column_names_[k]);
      const Column& replaced = cats[k];
      for (size_t i = 0; i < unseen.size(); ++i) unseen[i] = unseen[i] || (replaced.is_na(i) && !raw.is_na(i));
    }
  }
  kcols.reserve(nk);
  for (size_t k = 0; k < nk; ++k) {
    kcols.push_back(cast_for_lookup(cats[k], table_.column(k).stype(), unseen));
  }
  const std::shared_ptr<const framekit::JoinIndex> keyed = keyed_.get(0, table_, column_names_);
  std::vector<Column> brought;
  if (no_repeated_names(column_names_) && nk > 0) {
    // The table is keyed by the category names in their order.
    std::vector<const Column*> keys;
    keys.reserve(nk);
    for (const Column& c : kcols) keys.push_back(&c);
    brought = framekit::join_columns(keys, *keyed);
  } else {
    brought = framekit::join_columns(Frame(std::move(kcols), column_names_), *keyed);
  }
  std::vector<Column> cols;
  for (size_t c = 0; c < col_list_.size(); ++c) {
    const Column d = brought[c].cast(framekit::SType::float64);
    std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
    for (size_t i = 0; i < v.size(); ++i) {
      if (unseen[i] || !std::isfinite(v[i])) v[i] = global_mean_[c];
    }
    cols.push_back(Column::from_vector(v));
  }
  return finish(std::move(cols));
}

}  // namespace vennelcore::transformers
