/*
 * Completes a LightGBM parameter record with defaults that a table keeps as text. Both builders
 * reject a record that is not a dict, then fill a new dict and leave the input unchanged. The full
 * builder starts from the record's entries and lays the estimator builder's result over them.
 */
#include "vennelcore/models/lightgbm/full_params.h"

#include <array>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/lightgbm/messages.h"

namespace vennelcore::models {

namespace {

using core::Value;

// LightGBM 3.3's LGBMModel arguments; get_params sorts them by name.
constexpr std::array<LgbNamedParam, 20> kNamed = {{
    {.name = "boosting_type", .literal = "gbdt"},
    {.name = "class_weight", .literal = "None"},
    {.name = "colsample_bytree", .literal = "1.0"},
    {.name = "importance_type", .literal = "split"},
    {.name = "learning_rate", .literal = "0.1"},
    {.name = "max_depth", .literal = "-1"},
    {.name = "min_child_samples", .literal = "20"},
    {.name = "min_child_weight", .literal = "0.001"},
    {.name = "min_split_gain", .literal = "0.0"},
    {.name = "n_estimators", .literal = "100"},
    {.name = "n_jobs", .literal = "-1"},
    {.name = "num_leaves", .literal = "31"},
    {.name = "objective", .literal = "None"},
    {.name = "random_state", .literal = "None"},
    {.name = "reg_alpha", .literal = "0.0"},
    {.name = "reg_lambda", .literal = "0.0"},
    {.name = "silent", .literal = "warn"},
    {.name = "subsample", .literal = "1.0"},
    {.name = "subsample_for_bin", .literal = "200000"},
    {.name = "subsample_freq", .literal = "0"},
}};

// The spelling picks the type: "200000" gives an integer, "gbdt" a string. Text must not be empty,
// and "-1" is the one negative integer recognised.
Value literal_value(std::string_view text) {
  if (text == "None") return Value();
  // Must precede the integer test, since stoll would read "0.1" as 0.
  if (text.find('.') != std::string_view::npos) return Value(std::stod(std::string(text)));
  if (text == "-1" || (text[0] >= '0' && text[0] <= '9')) return Value(std::stoll(std::string(text)));
  return Value(std::string(text));
}

void require_dict(const Value& record) {
  if (!record.is_dict())
    throw TypeError(pyformat(lgb_messages::kNotAParameterMap, Value(record.type_name())));
}

}  // namespace

std::span<const LgbNamedParam> lightgbm_named_params() {
  return kNamed;
}

// The class count has no effect: a missing objective stays null, and lightgbm_booster_plan chooses
// one later.
Value lightgbm_estimator_params(std::int64_t /*num_classes*/, const Value& record) {
  require_dict(record);
  Value out = Value::dict();
  for (const LgbNamedParam& p : kNamed) {
    const Value key{std::string(p.name)};
    const Value* given = record.find(key);
    // A key present with a null value counts as given, so its default is not applied.
    out.set(key, given ? *given : literal_value(p.literal));
  }
  for (const auto& [k, v] : record.as_dict())
    if (!out.contains(k)) out.set(k, v);
  return out;
}

Value lightgbm_full_params(std::int64_t num_classes, const Value& record) {
  require_dict(record);
  Value out = Value::dict(record.as_dict());
  const Value report = lightgbm_estimator_params(num_classes, record);
  // Changes no given value: num_leaves 63 stays 63, while an absent max_depth becomes -1.
  for (const auto& [k, v] : report.as_dict()) out.set(k, v);
  return out;
}

}  // namespace vennelcore::models
