/*
 * Computes statistics of numeric columns per combination of text-read categories, in two forms
 * from one working frame. fit_transform draws the folds and hands them to fit_transform_folds,
 * which returns out-of-fold values for the training rows and stores a table and overall values
 * taken over all rows. The const transform looks new rows up in that table, so fit_transform has
 * to come first, and transform on the training frame generally gives different numbers. Both paths
 * build their keys through key_texts and the same fitted replacer, and both match statistics to
 * outputs by position, in the order aggs produces.
 */
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "framekit/pandas/pandas_compat.h"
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

struct Function {
  std::string_view name;
  framekit::AggOp op;
};
// "amin" and "amax" run the operations of "min" and "max" but keep their own spelling in the
// output names. The constructor's error message lists the known functions in this order.
constexpr Function kFunctions[] = {
    {.name = "mean", .op = framekit::AggOp::mean}, {.name = "std", .op = framekit::AggOp::sd},
    {.name = "min", .op = framekit::AggOp::min},   {.name = "amin", .op = framekit::AggOp::min},
    {.name = "max", .op = framekit::AggOp::max},   {.name = "amax", .op = framekit::AggOp::max},
    {.name = "sum", .op = framekit::AggOp::sum},
};

// Matches the exact, case-sensitive name and returns null when there is none. The constructor
// turns that null into a ValueError, which is why aggs dereferences the result unchecked.
const Function* function_named(std::string_view name) {
  for (const Function& f : kFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string listed(const std::vector<std::string>& names) {
  std::string s = "[";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + py_repr(core::Value(names[i]));
  return s + "]";
}

}  // namespace

std::string_view missing_category_text(framekit::SType st) {
  // The switch in cat_num_encode_pd_export.cpp has to return the same texts: a missing number
  // reading "nan" here and something else there would look up a different table row.
  switch (framekit::ltype_of(st)) {
    case framekit::LType::int_:
    case framekit::LType::real:
      return "nan";
    case framekit::LType::time:
      return "NaT";
    default:
      return "None";
  }
}

CVCatNumEncode::CVCatNumEncode(std::vector<std::string> cat_cols, std::vector<std::string> num_cols,
                               std::vector<std::string> func, int num_folds, std::optional<std::int64_t> random_state,
                               std::string cv_type, std::optional<double> min_rows,
                               std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy),
      func_(std::move(func)),
      num_folds_(num_folds),
      random_state_(random_state),
      cv_type_(std::move(cv_type)),
      min_rows_(min_rows) {
  std::string known;
  for (const Function& f : kFunctions) known += (known.empty() ? "" : ", ") + std::string(f.name);
  // Reads func_ because func has already been moved from. An empty list passes and leads to a plan
  // without outputs.
  for (const std::string& f : func_) {
    if (!function_named(f)) throw ValueError(pyformat(kCatNumPdUnknownFunction, f, known));
  }
  // Sorting makes the output names independent of the caller's order: {"b", "a"} and {"a", "b"}
  // both lead to the prefix CVCatNumEnc:a:b.
  std::sort(cat_cols.begin(), cat_cols.end());
  std::sort(num_cols.begin(), num_cols.end());
  // Has to hold a list before the first fit, since fit_transform_folds inserts through it.
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
  column_names_ = cat_cols;
  numerical_cols_ = num_cols;
  std::vector<std::string> shared;
  for (const std::string& n : num_cols) {
    if (std::find(cat_cols.begin(), cat_cols.end(), n) != cat_cols.end() &&
        std::find(shared.begin(), shared.end(), n) == shared.end())
      shared.push_back(n);
  }
  std::sort(shared.begin(), shared.end());
  VZ_ASSERT(shared.empty(), std::string(kCatNumPdSameColumns) + listed(shared));
  input_feature_names_ = cat_num_inputs(num_cols, cat_cols);
  output_feature_names_ = std::vector<std::string>{};
}

std::shared_ptr<Transformer> CVCatNumEncode::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  const core::Value& fv = at("func");
  std::vector<std::string> func = fv.is_null()     ? std::vector<std::string>{"mean"}
                                  : fv.is_string() ? std::vector<std::string>{fv.as_string()}
                                                   : list_of_strings(fv, "func");
  const core::Value& rs = at("random_state");
  const core::Value& mr = at("min_rows");
  const CatNumNumericCols nums = cat_num_numeric_cols(at("num_cols"));
  auto made = std::make_shared<CVCatNumEncode>(
      list_of_strings(at("cat_cols"), "cat_cols"), nums.names, std::move(func),
      static_cast<int>(at("num_folds").as_int()),
      rs.is_null() ? std::nullopt : std::optional<std::int64_t>(rs.as_int()), at("cv_type").as_string(),
      mr.is_null() ? std::nullopt : std::optional<double>(mr.as_double()),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
  // The constructor has sorted the names, but nested num_cols keep their group order: [["c"],
  // ["b", "a"]] arrives as b, a, c, is sorted to a, b, c and is put back to b, a, c here.
  if (nums.unrolled) made->numerical_cols_ = nums.names;
  return made;
}

const TransformerClassInfo& CVCatNumEncode::class_info() const { return transformer_class(kClassName); }

// Numeric columns form the outer loop and functions the inner one: x and y with mean and std give
// x.mean, x.std, y.mean, y.std. The descriptions, table_, global_mean_ and the output names all
// follow this order, so the loops in fit_transform_folds must nest the same way.
std::vector<framekit::Agg> CVCatNumEncode::aggs() const {
  std::string prefix = "CVCatNumEnc";
  for (const std::string& c : column_names_) prefix += ":" + c;
  std::vector<framekit::Agg> out;
  for (size_t j = 0; j < numerical_cols_.size(); ++j) {
    for (const std::string& f : func_) {
      out.push_back({.op = function_named(f)->op, .column = cat_num_working_name(j), .name = prefix + ":" + numerical_cols_[j] + "." + f});
    }
  }
  return out;
}

Frame CVCatNumEncode::key_texts(const Frame& X) const {
  return category_key_texts(X, column_names_, missing_category_text);
}

// Leaves fitted_ as it was: transform after this call alone throws AttributeError, while the state
// of an earlier fit_transform stays in force.
CVCatNumEncode& CVCatNumEncode::fit(const Frame& /*X*/, const Target& /*y*/, const FitParams& /*fit_params*/) {
  return *this;
}

Frame CVCatNumEncode::fit_transform(const Frame& X, const Target& y, const FitParams& fit_params) {
  Frame result;
  tracetrans(
      class_name(), "fit_transform",
      [&] { result = fit_transform_folds(X, cat_num_folds(X, y, num_folds_, random_state_, cv_type_)); },
      traced_fields(), fit_params);
  return result;
}

Frame CVCatNumEncode::fit_transform_folds(const Frame& X, const utils::FoldSet& folds) {
  std::shared_ptr<UnfreqCategoryReplaceTransformer> replacer;
  // The replacer is fitted on all training rows before any fold is taken out, so which categories
  // count as rare does not vary between folds.
  const Frame W =
      cat_num_working(key_texts(X), X, column_names_, numerical_cols_, min_rows_, kUnfreqReplacer, replacer);
  const std::vector<framekit::Agg> plan = aggs();
  std::vector<std::string> outputs, desc;
  for (size_t j = 0; j < numerical_cols_.size(); ++j) {
    for (const std::string& f : func_) desc.push_back(cat_num_description(f, numerical_cols_[j], column_names_, num_folds_));
  }
  for (const framekit::Agg& a : plan) outputs.push_back(a.name);

  const Frame table = framekit::groupby(W, column_names_, plan);
  const std::vector<double> global = overall_stats(W, plan);
  std::vector<std::vector<double>> out = out_of_fold_stats(W, column_names_, plan, folds);

  // The fitted state, committed once every step has succeeded; a refit adds
  // its descriptions after those of the earlier fits.
  replacer_ = std::move(replacer);
  table_ = table;
  global_mean_ = global;
  output_feature_names_ = outputs;
  f_desc_->insert(f_desc_->end(), desc.begin(), desc.end());
  fitted_ = true;

  std::vector<Column> cols;
  for (auto& v : out) cols.push_back(Column::from_vector(v));
  return in_output_precision(Frame(std::move(cols), outputs), dropped_names());
}

Frame CVCatNumEncode::transform(const Frame& X, const Target& /*y*/, const FitParams& /*fit_params*/) {
  // The cast selects the const overload. A plain transform(X) on this non-const object would
  // choose this same method through its default arguments and recurse without end.
  return static_cast<const CVCatNumEncode&>(*this).transform(X);
}

Frame CVCatNumEncode::transform(const Frame& X) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumPdNotFitted));
  Frame W = key_texts(X);
  // A category the replacer never saw is missing and matches no row.
  if (replacer_) W = replacer_->transform(W);
  // The joined frame holds the key columns first and the statistics after them, hence the offset
  // nk below. A combination absent from the table gives missing statistics, which are then filled
  // by position from global_mean_.
  const Frame joined = framekit::join(W, *keyed_.get(0, table_, column_names_));
  const size_t nk = column_names_.size();
  std::vector<Column> cols;
  for (size_t c = 0; c < global_mean_.size(); ++c) cols.push_back(nan_filled(joined.column(nk + c), global_mean_[c]));
  Frame out(std::move(cols), *output_feature_names_);
  const std::vector<std::string> drop = dropped_names();
  std::vector<std::string> absent;
  // Checked before anything is dropped, so the error names all unknown columns at once.
  for (const std::string& d : drop) {
    if (!out.has_column(d)) absent.push_back(d);
  }
  if (!absent.empty()) throw KeyError(listed(absent) + " not found in axis");
  return in_output_precision(std::move(out), drop);
}

}  // namespace vennelcore::transformers
