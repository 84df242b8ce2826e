/*
 * Computes per-category statistics of numeric columns in fit and joins them back onto rows in
 * transform. For a category column, fit stores one grouped table in stats_ and its statistic names
 * at the same index in column_names_, and that index also picks the slot in keyed_, so the three
 * must stay aligned. Transform looks the rows up in those tables, fills gaps with zero and casts
 * to the output precision. A successful fit has to come first. The constructor and make both
 * prepare the column lists, but they differ in how they order the numeric ones.
 */
#include "vennelcore/transformers/categorical/cat_numeric.h"

#include <algorithm>
#include <array>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/categorical/category_lookup.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

// Pairs a name accepted from the user with the engine operation that computes it.
struct Aggregation {
  std::string_view name;
  framekit::AggOp op;
};
// The order here is the order in which the error message of aggregation lists the names.
// function_name spells out the same list as a literal, so a new entry has to be added there as
// well.
constexpr std::array<Aggregation, 8> kAggregations = {{
    {.name = "mean", .op = framekit::AggOp::mean},
    {.name = "sum", .op = framekit::AggOp::sum},
    {.name = "std", .op = framekit::AggOp::sd},
    {.name = "min", .op = framekit::AggOp::min},
    {.name = "max", .op = framekit::AggOp::max},
    {.name = "count", .op = framekit::AggOp::count},
    {.name = "first", .op = framekit::AggOp::first},
    {.name = "nunique", .op = framekit::AggOp::nunique},
}};

// Finds the operation by exact, case-sensitive name. An unknown name throws ValueError, which the
// constructor uses as its validation.
framekit::AggOp aggregation(const std::string& name) {
  for (const Aggregation& a : kAggregations)
    if (a.name == name) return a.op;
  // The separator goes in front of a name once the text is non-empty, so the list has no leading
  // or trailing comma.
  std::string allowed;
  for (const Aggregation& a : kAggregations) allowed += (allowed.empty() ? "" : ", ") + std::string(a.name);
  throw ValueError(pyformat(kCatNumericFunction, name, allowed));
}

// A list sorted as Python sorts it; any other value as it is.
core::Value ordered(const core::Value& v) {
  // A value that is no list passes through unchanged, leaving its type to be judged by the
  // caller's next step.
  if (!v.is_list()) return v;
  // Sorts a copy, because v belongs to the caller's bound arguments. The stable sort keeps items
  // that compare equal in their given order.
  core::Value::List items = v.as_list();
  std::stable_sort(items.begin(), items.end(), core::py_less);
  return core::Value::list(std::move(items));
}

// Reduces a callable to its name and takes text as it is. Text is not checked against the known
// aggregations here; the constructor does that, so both routes end in the same ValueError.
std::string function_name(const core::Value& v) {
  if (v.is_callable()) return v.as_callable();
  if (v.is_string()) return v.as_string();
  throw ValueError(pyformat(kCatNumericFunction, core::py_repr(v),
                            std::string("mean, sum, std, min, max, count, first, nunique")));
}

}  // namespace

CatNumericTransformer::CatNumericTransformer(std::vector<std::string> cat_cols,
                                             std::vector<std::string> num_cols,
                                             std::vector<std::string> functions,
                                             std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy),
      categorical_features_(std::move(cat_cols)),
      numeric_features_(std::move(num_cols)),
      functions_(std::move(functions)) {
  // Sorting keeps duplicates in both lists; fit copes with them later, while the input names below
  // are made unique.
  std::sort(categorical_features_.begin(), categorical_features_.end());
  std::sort(numeric_features_.begin(), numeric_features_.end());
  if (functions_.empty()) functions_ = {"mean"};
  // The returned operation is discarded: the call is made for its exception, so that a bad name
  // fails at construction and not in the middle of a fit.
  for (const std::string& f : functions_) aggregation(f);
  std::vector<std::string> all = numeric_features_;
  all.insert(all.end(), categorical_features_.begin(), categorical_features_.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  input_feature_names_ = std::move(all);
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> CatNumericTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // Both lists are ordered before anything else is asked of them: a name
  // beside a nested list cannot be ordered (TypeError). Only the outer list
  // of `num_cols` is sorted; the members of a nested list keep their order.
  const std::vector<std::string> cats = list_of_strings(ordered(at("cat_cols")), "cat_cols");
  // Sorting comes before unrolling. For example [["b","a"],["a","c"]] sorts to
  // [["a","c"],["b","a"]] and unrolls to a, c, b, a; fit then drops the repeated a.
  const std::vector<std::string> flat =
      list_of_strings(utils::unroll_list(ordered(at("num_cols"))), "num_cols");
  // Stays empty when functions is null or an empty list, which the constructor turns into mean.
  std::vector<std::string> funcs;
  const core::Value& f = at("functions");
  if (f.is_list()) {
    for (const core::Value& v : f.as_list()) funcs.push_back(function_name(v));
  } else if (!f.is_null()) {
    funcs.push_back(function_name(f));
  }
  auto t = std::make_shared<CatNumericTransformer>(
      cats, std::vector<std::string>{}, std::move(funcs),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
  // The numeric columns were ordered above; the constructor keeps them as given.
  t->numeric_features_ = flat;
  // The constructor was given no numeric columns, so its input names cover the categories alone
  // and are rebuilt here with both kinds.
  std::vector<std::string> all = flat;
  all.insert(all.end(), t->categorical_features_.begin(), t->categorical_features_.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  t->input_feature_names_ = std::move(all);
  return t;
}

const TransformerClassInfo& CatNumericTransformer::class_info() const {
  return transformer_class(kClassName);
}

CatNumericTransformer& CatNumericTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                  const FitParams& /*fit_params*/) {
  // Old results are cleared and fitted_ lowered before any work, so a fit that throws halfway
  // leaves an object whose transform refuses to run.
  stats_.clear();
  column_names_.clear();
  fitted_ = false;
  const std::vector<std::string> nums = utils::remove_duplicates(numeric_features_);
  for (const std::string& c : categorical_features_) {
    std::vector<framekit::Agg> aggs;
    std::vector<std::string> names;
    for (const std::string& n : nums) {
      for (const std::string& f : functions_) {
        // Category "city", numeric "price" and function "mean" give CatNumStatscity:price:mean.
        std::string name =
            std::string(kStatsTag) + c + utils::orig_feat_prefix + n + utils::orig_feat_prefix + f;
        aggs.push_back({.op = aggregation(f), .column = n, .name = name});
        // The name is moved only after the aggregate above has taken its copy.
        names.push_back(std::move(name));
      }
    }
    // The category column may also be listed as numeric; removing duplicates below selects it
    // once.
    std::vector<std::string> cols = {c};
    cols.insert(cols.end(), nums.begin(), nums.end());
    // A row with a missing category value is in no group.
    framekit::Frame table = category_table(X.select(utils::remove_duplicates(cols)), c, aggs);
    // A category column listed twice replaces its first entry in place, so stats_ and
    // column_names_ keep one entry per distinct column at matching indexes.
    const auto at = std::find_if(stats_.begin(), stats_.end(), [&](const auto& s) { return s.first == c; });
    if (at != stats_.end()) {
      at->second = std::move(table);
      column_names_[static_cast<std::size_t>(at - stats_.begin())] = std::move(names);
    } else {
      stats_.emplace_back(c, std::move(table));
      column_names_.push_back(std::move(names));
    }
  }
  // Flattened with the category varying slowest, then the numeric column, then the function.
  return_names_.clear();
  for (const auto& names : column_names_)
    return_names_.insert(return_names_.end(), names.begin(), names.end());
  fitted_ = true;
  return *this;
}

framekit::Frame CatNumericTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                 const FitParams& /*fit_params*/) {
  // The kind of error before a fit depends on the configuration: AttributeError without category
  // columns, otherwise KeyError naming the first of them.
  if (!fitted_) {
    if (categorical_features_.empty()) throw AttributeError(std::string(kCatNumericNoReturnNames));
    throw KeyError(core::py_repr(get_tuple(core::Value(categorical_features_.front()))));
  }
  if (categorical_features_.empty()) {
    // No category column leaves no statistics frame to place side by side.
    output_feature_names_ = return_names_;
    throw ValueError(std::string(kNoObjectsToConcatenate));
  }
  const framekit::SType out_type = dtype_global();
  const std::vector<std::string> dropped = dropped_names();
  // Selecting no columns means the result carries the statistics and none of the input columns.
  framekit::Frame out = X.select(std::vector<std::string>{});
  for (const std::string& c : categorical_features_) {
    // The iterator is used without an end check because a completed fit has stored a table for
    // each category column. Its distance from the start is the slot for the keyed table and the
    // index of the names.
    const auto at = std::find_if(stats_.begin(), stats_.end(), [&](const auto& s) { return s.first == c; });
    const framekit::Frame& table = at->second;
    const framekit::Frame joined =
        lookup_rows(X, c, table, keyed_, static_cast<std::size_t>(at - stats_.begin()));
    for (const std::string& name : column_names_[static_cast<std::size_t>(at - stats_.begin())]) {
      if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) continue;
      // The fill precedes the cast, so a category unseen in training yields 0.0 in the output
      // type.
      out.set_column(name, filled(joined, name, 0.0).cast(out_type));
    }
  }
  output_feature_names_ = return_names_;
  return out;
}

}  // namespace vennelcore::transformers
