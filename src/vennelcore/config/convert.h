#pragma once
// Conversions between the configuration's sources and its values: TOML text
// to an ordered map (file order kept), settings to TOML text, environment
// text to the kind of the current value, and any value to a setting's kind.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::config {

// Parses a whole TOML document; keys keep the document's order, nested
// tables too. Throws ValueError with the parser's text (which, for a
// repeated key, contains "Duplicate keys").
ValueMap parse_toml_ordered(std::string_view text, std::string_view source_name = "config.toml");

// Writes settings as a TOML document. Null values are left out (TOML has no
// null). Throws TypeError for values TOML cannot hold (bytes, callables,
// objects, non-text dict keys).
std::string write_toml(const ValueMap& settings);

// What an environment text becomes for a setting whose current value is
// `current`: `recorded` is what the report line shows, `stored` what is kept.
struct EnvConversion {
  Value recorded;
  Value stored;
};
// `full` applies the switch-number and on/off/auto rules to what the report
// line shows (the main pass). A switch takes any text: the six words in any
// case (as given, blanks not removed) and 0 are off, every other number or
// non-empty text is on. Other kinds follow coerce_setting, as the values of
// every other source do, except that text settings keep the text as given. `var` is the variable's name, used
// in errors; `key` the setting's. Throws ValueError for a text the setting's kind cannot take.
EnvConversion convert_env_text(std::string_view var, std::string_view text, const Value& current, bool full,
                               std::string_view key = {});
// An environment text read as an integer when it is a whole decimal number
// (blanks around it allowed), else the text itself.
Value env_text_value(std::string_view text);

// Brings `value` (from the user file, a TOML override, the master's JSON or
// the environment) to the kind of `current`: switches take true/false, 0/1
// and the words NO, OFF, FALSE, YES, ON, TRUE in any case (blanks around
// them ignored; the empty text is off); whole-number settings take integers,
// whole floats and decimal texts; float settings numbers and number texts
// (nan and inf included); texts take numbers in their text form, and an
// on/off/auto setting a switch or 0/1 as "off"/"on"; lists and tables take
// their kind or a literal of it. Returns nullopt and sets `why` when it
// cannot.
std::optional<Value> coerce_to_kind(const Value& value, const Value& current, std::string* why);

// The settings post-processing turns from text into lists or maps, in the
// order it takes them.
inline constexpr std::array<std::string_view, 19> kListSettings = {
    "supported_file_types", "enabled_file_systems", "missing_values",       "black_list_transformers",
    "black_list_genes",     "params_xgboost",       "params_dart",          "params_lightgbm",
    "params_tensorflow",    "params_rulefit",       "params_gblinear",      "params_ftrl",
    "params_tune_xgboost",  "params_tune_dart",     "params_tune_lightgbm", "params_tune_tensorflow",
    "params_tune_rulefit",  "params_tune_gblinear", "params_tune_ftrl"};
bool is_list_setting(std::string_view key);

// `coerce_to_kind` for the setting `key`: a list setting takes a list, a
// table or text whatever it holds now (its default is often the empty text,
// which would otherwise refuse every array).
std::optional<Value> coerce_setting(std::string_view key, const Value& value, const Value& current,
                                    std::string* why);

}  // namespace vennelcore::config
