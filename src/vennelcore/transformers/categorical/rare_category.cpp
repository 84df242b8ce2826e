/*
 * Replaces the values of each column that training saw fewer than freq times. fit counts each
 * column's values and keeps a keyed table from value to itself or its replacement, plus an
 * optional replacement for missing values; joins_ and missing_to_ hold these at the same position.
 * transform passes each input column to replace_column, which brings it to the key type, joins it
 * to the table and then corrects the rows the join cannot settle. The free functions for casting,
 * pruning and finding columns keep no state.
 */
#include "vennelcore/transformers/categorical/rare_category.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "framekit/base/dispatch.h"
#include "framekit/base/errors.h"
#include "framekit/frame/messages.h"
#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

constexpr std::string_view kCountName = "__VAZ__cnt__";

// The least value the storage type holds: the lowest finite value of a
// real type, the one above the missing-value code of an integer or time type.
template <class T>
T type_lowest() {
  // For real types lowest() is the most negative finite value; min() would be the smallest
  // positive one and would not sort below the other values.
  if constexpr (std::is_floating_point_v<T>) {
    return std::numeric_limits<T>::lowest();
  } else {
    // The sum is cast back because C++ widens small integer types to int when adding.
    return static_cast<T>(framekit::na_value<T>() + 1);
  }
}

// The mapped column of a counted table: each key itself, or `rpl` where its
// count is below `freq`.
template <class T>
framekit::Column mapped_numbers(const framekit::Column& keys, std::span<const int64_t> counts, double freq,
                                T rpl) {
  const std::span<const T> in = keys.span<T>();
  std::vector<T> out(in.begin(), in.end());
  for (size_t i = 0; i < out.size(); ++i) {
    // The test is strict: with freq 3, a value counted twice is replaced and one counted three
    // times stays. The missing-value test in fit uses the same comparison.
    if (static_cast<double>(counts[i]) < freq) out[i] = rpl;
  }
  // The buffer is put under the keys' own type, so a column whose storage type is shared with
  // another type, such as a time stored as an integer, keeps its meaning.
  return framekit::Column(keys.stype(), out.size(), framekit::Column::from_vector(out).data());
}

// Builds the second column of a lookup table, row for row with `keys`, in the keys' type. `counts`
// must be as long as `keys`. Only text columns use `replace_value`; the others take the least
// value of their storage type, whatever replacement was asked for.
framekit::Column mapped_column(const framekit::Column& keys, std::span<const int64_t> counts, double freq,
                               const framekit::Scalar& replace_value) {
  const framekit::SType st = keys.stype();
  if (framekit::is_string(st)) {
    std::vector<std::optional<std::string>> out;
    out.reserve(keys.nrows());
    // Stays empty when the replacement is missing, so rare texts then become missing values.
    std::optional<std::string> rpl;
    if (replace_value.is_str()) {
      rpl = replace_value.as_string();
    } else if (!replace_value.is_na()) {
      // A number is written as Python would print it, with integers kept apart from reals: 0
      // becomes "0" and 0.0 becomes "0.0".
      rpl = py_str(replace_value.is_int() ? core::Value(replace_value.as_int())
                                          : core::Value(replace_value.as_double()));
    }
    for (size_t i = 0; i < keys.nrows(); ++i) {
      if (static_cast<double>(counts[i]) < freq) {
        out.push_back(rpl);
      } else {
        // Reading the key as text without a missing check relies on fit having counted with
        // dropna, which leaves no missing key in the table.
        out.push_back(keys.get(i).as_string());
      }
    }
    return framekit::Column::from_strings(out, st);
  }
  // A boolean's least value is false.
  if (st == framekit::SType::bool8) return mapped_numbers<std::int8_t>(keys, counts, freq, 0);
  return framekit::dispatch_fixed(st, [&](auto tag) -> framekit::Column {
    using T = typename decltype(tag)::type;
    return mapped_numbers<T>(keys, counts, freq, type_lowest<T>());
  });
}

// The value rare ones of `keys` become: the text replacement of a text
// column (none for a missing replacement), the least value of the storage
// type of a numeric, boolean or time one.
std::optional<framekit::Scalar> replacement_of(const framekit::Column& keys, const framekit::Scalar& replace_value) {
  // The cases must match those of mapped_column, so that pooled missing values and rare values of
  // one column end up as the same value.
  const framekit::SType st = keys.stype();
  if (framekit::is_string(st)) {
    if (replace_value.is_str()) return replace_value;
    // No result means that missing values stay missing, which is what rare texts become under this
    // setting too.
    if (replace_value.is_na()) return std::nullopt;
    return framekit::Scalar(py_str(replace_value.is_int() ? core::Value(replace_value.as_int())
                                                          : core::Value(replace_value.as_double())));
  }
  if (st == framekit::SType::bool8) return framekit::Scalar(false);
  return framekit::dispatch_fixed(st, [&](auto tag) -> std::optional<framekit::Scalar> {
    using T = typename decltype(tag)::type;
    // A one-cell column of the real type is built and read back, so the scalar comes out in the
    // kind that type uses, for example a time and not its storage integer.
    return framekit::Column(st, 1, framekit::Column::from_vector(std::vector<T>{type_lowest<T>()}).data())
        .get(0);
  });
}

}  // namespace

// Convenience form that makes the flags itself, one per row and all false at the start.
std::pair<framekit::Column, std::vector<bool>> cast_for_lookup(const framekit::Column& col,
                                                               framekit::SType want) {
  std::vector<bool> unseen(col.nrows(), false);
  framekit::Column cast = cast_for_lookup(col, want, unseen);
  return {std::move(cast), std::move(unseen)};
}

// Casts a column to the key type and flags values that the cast loses or changes. `unseen` must
// have an entry for each row unless the types already agree, in which case it is not touched.
// Flags are only ever set, so the caller has to clear them before reuse.
framekit::Column cast_for_lookup(const framekit::Column& col, framekit::SType want,
                                 std::vector<bool>& unseen) {
  if (col.stype() == want) return col;
  framekit::Column cast = col.cast(want, framekit::CastMode::coerce);
  // Only a real-to-integer cast can yield a valid key that differs from the input. If 2.5 is cast
  // to 2, comparing 2.5 with 2.0 flags the row, which would otherwise match the key 2.
  const bool fractional = framekit::is_integer(want) && framekit::is_float(col.stype());
  for (size_t i = 0; i < col.nrows(); ++i) {
    // A value missing in the input is not flagged, so replace_column can still tell missing values
    // from unseen ones.
    if (col.is_na(i)) continue;
    if (cast.is_na(i)) {
      unseen[i] = true;
    } else if (fractional && col.get(i).as_double() != static_cast<double>(cast.get(i).as_int())) {
      unseen[i] = true;
    }
  }
  return cast;
}

// Whether no name is listed twice.
bool no_repeated_names(const std::vector<std::string>& names) {
  for (size_t i = 1; i < names.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (names[i] == names[j]) return false;
  return true;
}

// Assembles a frame from parallel lists of columns and names, leaving out the names in `dropped`
// and casting to `want` where the type differs. A dropped column is skipped before any cast, so it
// costs no conversion. Both lists are taken by value because their elements are moved out.
framekit::Frame kept_at(std::vector<framekit::Column> cols, std::vector<std::string> names,
                        const std::vector<std::string>& dropped, framekit::SType want) {
  std::vector<framekit::Column> kept_cols;
  std::vector<std::string> kept_names;
  kept_cols.reserve(cols.size());
  kept_names.reserve(cols.size());
  for (size_t j = 0; j < cols.size(); ++j) {
    if (std::find(dropped.begin(), dropped.end(), names[j]) != dropped.end()) continue;
    kept_cols.push_back(cols[j].stype() == want ? std::move(cols[j]) : cols[j].cast(want));
    kept_names.push_back(std::move(names[j]));
  }
  return framekit::Frame(std::move(kept_cols), std::move(kept_names));
}

// The column of `cols` that bears `name` in `names` (the first such), or
// the KeyError a frame of those columns gives for a name it lacks.
const framekit::Column& named_column(const std::vector<std::string>& names,
                                     const std::vector<framekit::Column>& cols, const std::string& name) {
  // The result refers into `cols`, so it must not outlive that vector.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return cols[i];
  throw framekit::KeyError(framekit::messages::column_not_found(name));
}

UnfreqCategoryReplaceTransformer::UnfreqCategoryReplaceTransformer(
    std::vector<std::string> cat_cols, double freq, framekit::Scalar replace_value,
    std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), freq_(freq) {
  // The sorted order fixes the order of the tables in joins_ and of the output columns.
  std::sort(cat_cols.begin(), cat_cols.end());
  input_feature_names_ = std::move(cat_cols);
  output_features_to_drop_ = std::move(output_features_to_drop);
  set_replace_value(std::move(replace_value));
}

UnfreqCategoryReplaceTransformer::UnfreqCategoryReplaceTransformer(
    std::vector<std::vector<std::string>> cat_groups, double freq, framekit::Scalar replace_value,
    std::vector<std::string> output_features_to_drop, bool copy)
    : copy_(copy), freq_(freq) {
  // The groups are sorted as wholes and the order inside each is kept: {b, a} and {a, c} give a,
  // c, b, a. After flattening, fit treats each name alone, so the grouping does not affect the
  // counts.
  std::sort(cat_groups.begin(), cat_groups.end());
  std::vector<std::string> names;
  for (const std::vector<std::string>& g : cat_groups) names.insert(names.end(), g.begin(), g.end());
  input_feature_names_ = std::move(names);
  output_features_to_drop_ = std::move(output_features_to_drop);
  set_replace_value(std::move(replace_value));
}

// Keeps the scalar together with a plain form of it: kind 0 for missing, 1 for text, 2 for a
// number. The text and number fields are written only for their own kind, so replace_kind_ has to
// be read first.
void UnfreqCategoryReplaceTransformer::set_replace_value(framekit::Scalar v) {
  replace_value_ = std::move(v);
  if (replace_value_.is_na()) {
    replace_kind_ = 0;
  } else if (replace_value_.is_str()) {
    replace_kind_ = 1;
    replace_text_ = replace_value_.as_string();
  } else {
    replace_kind_ = 2;
    // The number is held as a double, so an integer replacement loses its integer kind here;
    // replace_value_ still has it.
    replace_number_ = replace_value_.as_double();
  }
}

std::shared_ptr<Transformer> UnfreqCategoryReplaceTransformer::make(const core::ValueMap& bound) {
  const core::Value& cols = bound.at(core::Value("cat_cols"));
  const core::Value& rv = bound.at(core::Value("replace_value"));
  framekit::Scalar replace_value;
  if (rv.is_string()) {
    // The scalar keeps the kind of the bound value, which decides the text it becomes in a text
    // column. A boolean goes in as an integer, so true is written as "1".
    replace_value = framekit::Scalar(rv.as_string());
  } else if (rv.is_int() || rv.is_bool()) {
    replace_value = framekit::Scalar(rv.as_int());
  } else if (rv.is_double()) {
    replace_value = framekit::Scalar(rv.as_double());
  } else if (!rv.is_null()) {
    throw TypeError(pyformat(kFillValueKind, rv.type_name()));
  }
  const double freq = bound.at(core::Value("freq")).as_double();
  std::vector<std::string> drop =
      list_of_strings(bound.at(core::Value("output_features_to_drop")), "output_features_to_drop");
  const bool copy = bound.at(core::Value("copy")).truthy();
  // The first element alone decides between groups and plain names. An empty list takes the plain
  // route, and a later element that does not fit the chosen form is left to list_of_strings.
  if (cols.is_list() && !cols.as_list().empty() && cols.as_list().front().is_list()) {
    std::vector<std::vector<std::string>> groups;
    for (const core::Value& g : cols.as_list()) groups.push_back(list_of_strings(g, "cat_cols"));
    return std::make_shared<UnfreqCategoryReplaceTransformer>(std::move(groups), freq, replace_value,
                                                              std::move(drop), copy);
  }
  return std::make_shared<UnfreqCategoryReplaceTransformer>(list_of_strings(cols, "cat_cols"), freq,
                                                            replace_value, std::move(drop), copy);
}

const TransformerClassInfo& UnfreqCategoryReplaceTransformer::class_info() const {
  return transformer_class(kClassName);
}

UnfreqCategoryReplaceTransformer& UnfreqCategoryReplaceTransformer::fit(const framekit::Frame& X,
                                                                        const Target& /*y*/,
                                                                        const FitParams& /*fit_params*/) {
  // The tables are replaced whole and filled column by column: a column X
  // lacks ends the fit with the columns before it fitted.
  joins_.clear();
  missing_to_.clear();
  for (const std::string& name : *input_feature_names_) {
    // Missing values are left out of the counts, so they never become a key; they are counted
    // separately further down.
    const framekit::Frame counted =
        framekit::groupby_count(X.select_one(name), {name}, std::string(kCountName), {.dropna = true});
    // The cast makes the int64_t span on the next line valid whatever integer width the counting
    // returns.
    const framekit::Column counts = counted.column(1).cast(framekit::SType::int64);
    framekit::Column mapped = mapped_column(counted.column(0), counts.span<int64_t>(), freq_, replace_value_);
    // The mapped column is only ever read by position: a fresh name per fit
    // can clash with no input column.
    framekit::Frame table({counted.column(0), std::move(mapped)}, {name, logging::uuid4_text()});
    // The join in replace_column looks values up by this key, and grouping has already made each
    // value appear once.
    table.set_key({name});
    // Missing values as one more value: pooled when rarer than `freq`.
    framekit::Frame to;
    if (pool_missing_) {
      // With freq 5, three missing values are pooled and five are not. With none in training
      // nothing is pooled, so missing values met later in transform stay missing.
      const framekit::Column& col = X.column(name);
      std::int64_t missing = 0;
      for (size_t i = 0; i < col.nrows(); ++i) missing += col.is_na(i) ? 1 : 0;
      const std::optional<framekit::Scalar> rpl =
          missing > 0 && static_cast<double>(missing) < freq_ ? replacement_of(counted.column(0), replace_value_)
                                                              : std::nullopt;
      // One row holds the replacement; a frame without rows means no pooling. replace_column tells
      // the two apart by the row count alone.
      if (rpl) to = framekit::Frame({framekit::Column::from_scalars({*rpl}, table.column(1).stype())}, {name});
    }
    // Both lists grow together at the end of each pass, so position c means the same column in
    // each, and a pass that throws adds to neither.
    missing_to_.push_back(std::move(to));
    joins_.emplace_back(name, std::move(table));
  }
  return *this;
}

framekit::Frame UnfreqCategoryReplaceTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                            const FitParams& /*fit_params*/) {
  // The cast to const selects the one-argument overload below, which does the work.
  return static_cast<const UnfreqCategoryReplaceTransformer&>(*this).transform(X);
}

framekit::Frame UnfreqCategoryReplaceTransformer::transform(const framekit::Frame& X) const {
  return framekit::Frame(
      transform_columns([&](const std::string& name) -> const framekit::Column& { return X.column(name); }),
      *input_feature_names_);
}

// Takes its columns through a callback, so a caller can supply them without building a frame. The
// result follows the order of input_feature_names_.
std::vector<framekit::Column> UnfreqCategoryReplaceTransformer::transform_columns(
    const std::function<const framekit::Column&(const std::string&)>& input) const {
  const std::vector<std::string>& names = *input_feature_names_;
  // Before any fit, or after one that failed part-way: the first column
  // without a table.
  if (joins_.size() != names.size())
    throw KeyError(py_repr(core::Value(joins_.size() < names.size() ? names[joins_.size()] : std::string())));
  std::vector<framekit::Column> out;
  out.reserve(names.size());
  // The name comes from joins_, so each table meets the column it was fitted on.
  for (size_t c = 0; c < joins_.size(); ++c) out.push_back(replace_column(c, input(joins_[c].first)));
  return out;
}

// Maps one column through table c. The result has the type of the table's second column, which fit
// made equal to the key type, even if `in` came in another type.
framekit::Column UnfreqCategoryReplaceTransformer::replace_column(size_t c,
                                                                  const framekit::Column& in) const {
  const framekit::Frame& table = joins_.at(c).second;
  // Flags of values no key can equal: none (and no flags) when the column
  // has the keys' type already.
  const framekit::SType want = table.column(0).stype();
  std::vector<bool> unseen;
  framekit::Column key;
  if (in.stype() != want) {
    unseen.assign(in.nrows(), false);
    key = cast_for_lookup(in, want, unseen);
  }
  // Points at the input itself when no cast was needed, which spares a copy; `key` is declared
  // outside the branch so that it lives until the join has read it.
  const framekit::Column* key_col = in.stype() == want ? &in : &key;
  framekit::Column mapped = std::move(
      framekit::join_columns(std::span<const framekit::Column* const>(&key_col, 1), *keyed_.get(c, table))
          .front());
  // Only rows of a value never seen, or missing ones when missing values
  // are pooled, change: with none, the looked-up column stands as it is.
  bool pooled = c < missing_to_.size() && missing_to_[c].nrows() == 1;
  // The scan stops at the first missing row, and without one the costly pass over scalars below is
  // skipped.
  if (pooled) {
    bool any_missing = false;
    for (size_t i = 0; i < in.nrows() && !any_missing; ++i) any_missing = in.is_na(i);
    pooled = any_missing;
  }
  if (pooled || std::find(unseen.begin(), unseen.end(), true) != unseen.end()) {
    std::vector<framekit::Scalar> v = mapped.to_scalars();
    // Missingness is read from `in`, not from the cast column: a text that fails to cast to a
    // number is missing in `key` but was a real value, so it must become missing and not the
    // pooled replacement.
    for (size_t i = 0; i < v.size(); ++i) {
      // The flags are empty when the types agreed, so the emptiness test has to come before the
      // index.
      if (!unseen.empty() && unseen[i])
        v[i] = framekit::Scalar::na();
      else if (pooled && in.is_na(i))
        v[i] = missing_to_[c].column(0).get(0);
    }
    mapped = framekit::Column::from_scalars(v, mapped.stype());
  }
  return mapped;
}

}  // namespace vennelcore::transformers
