/*
 * Brings loaded or overridden settings into their final, consistent form. Switches that imply
 * other settings are applied first, then at least one model family is made sure of, then list
 * settings given as text are parsed, and last the whole set is written to TOML and read back as a
 * check. The order matters, because each step works on what the earlier ones left. The settings
 * are changed in place, so an error leaves the earlier changes standing. The family that had to be
 * forced on is kept in one atomic for the whole process.
 */
#include "vennelcore/config/postprocess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "vennelcore/config/convert.h"
#include "vennelcore/config/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {

namespace {

// 0: no family forced on; 1: XGBoost; 2: LightGBM.
std::atomic<int> g_forced_family{0};

void info(const Config& c, const ConfigLogFn* logger, std::string_view message) {
  config_loggerinfo(logger, message, c.get_int("log_level"));
}

std::string upper(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because toupper is undefined for negative values, which a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return out;
}

// Replaces each list setting held as text by the list or table it spells. Empty text stays empty
// text, and a list or table is left alone, so a second run changes nothing.
void parse_list_settings(Config& c) {
  ValueMap& params = c.get_dict();
  for (std::string_view key : kListSettings) {
    Value* slot = params.find(Value(key));
    if (!slot) throw AssertionError(msg::key_not_found(key));
    Value& v = *slot;
    if (v.is_string() && v.as_string().empty()) continue;
    if (!v.is_list() && !v.is_dict()) {
      if (!v.is_string()) {
        throw TypeError(std::string(key) + " must be text, a list or a table, not " + v.type_name());
      }
      // A copy, because `v` is overwritten below. It is not empty here, so text[0] exists.
      const std::string text = v.as_string();
      try {
        if (text[0] == '[' || text[0] == '{') {
          v = parse_py_literal(text);
        } else {
          // Every blank goes, inside a piece too ("a b" is "ab"); then each
          // comma ends a piece, so ",," leaves an empty one between.
          std::string packed;
          std::copy_if(text.begin(), text.end(), std::back_inserter(packed),
                       [](char ch) { return ch != ' '; });
          Value::List pieces;
          std::size_t start = 0;
          while (true) {
            const auto comma = packed.find(',', start);
            // The pieces stay text, whatever they look like: "1, 2" gives "1" and "2", not
            // numbers. A comma at the end leaves an empty last piece.
            pieces.emplace_back(packed.substr(start, comma == std::string::npos ? comma : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
          }
          v = Value::list(std::move(pieces));
        }
      } catch (const Error& e) {
        throw ValueError(msg::invalid_list_setting(key, upper(key), e.py_str()));
      }
    }
    // Outside the try, so this error is not wrapped a second time. It refuses a bracketed text
    // whose parsed value is neither a list nor a table.
    if (!v.is_list() && !v.is_dict()) throw ValueError(msg::invalid_list_setting(key, upper(key), py_str(v)));
  }
}

// Equality for the round-trip check: as Python's, except that NaN equals
// itself (a float setting may hold it, and TOML writes and reads it back).
bool same_value(const Value& a, const Value& b) {
  if (a.is_double() && b.is_double() && std::isnan(a.as_double()) && std::isnan(b.as_double())) return true;
  if (a.is_sequence() && b.is_sequence()) {
    const auto& x = a.as_sequence();
    const auto& y = b.as_sequence();
    // The kind counts too, so two sequences of different kinds differ even with equal items.
    if (a.kind() != b.kind() || x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_value(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_dict() && b.is_dict()) {
    const auto& x = a.as_dict();
    const auto& y = b.as_dict();
    // With equal sizes, finding each key of `x` in `y` is enough; the order of the keys does not
    // matter.
    if (x.size() != y.size()) return false;
    for (const auto& [k, v] : x) {
      const Value* w = y.find(k);
      if (!w || !same_value(v, *w)) return false;
    }
    return true;
  }
  return py_equal(a, b);
}

// Writes the settings, reads them, then writes and reads that result again, and compares the two
// readings. The settings themselves enter only through the first text, so a value that merely
// changes its kind on the first trip is no difference if the second keeps it.
void check_toml_round_trip(const Config& c, const ConfigLogFn* logger) {
  const ValueMap& before = c.get_dict();
  std::string serialized;
  try {
    serialized = write_toml(before);
  } catch (const Error& e) {
    config_log(logger, kConfigLogError, e.py_str());
    // The masked form is logged, since the full settings include credentials.
    config_log(logger, kConfigLogError, py_str(Value::dict(c.printable_settings())));
    throw RuntimeError(std::string(msg::kCannotSerialize));
  }
  ValueMap deserialized;
  try {
    deserialized = parse_toml_ordered(serialized, "settings");
  } catch (const Error& e) {
    config_log(logger, kConfigLogError, e.py_str());
    std::string shown;
    try {
      shown = write_toml(c.printable_settings());
    } catch (const Error&) {
      // The printable settings may fail to serialize as well; plain text then stands in, so the
      // log still shows them.
      shown = py_str(Value::dict(c.printable_settings()));
    }
    config_log(logger, kConfigLogError, shown);
    throw RuntimeError(std::string(msg::kCannotDeserialize));
  }
  const ValueMap dict1 = parse_toml_ordered(write_toml(deserialized), "settings");
  const ValueMap& dict2 = deserialized;
  const auto masked = c.masked_keys();
  // The loop below walks `dict1` only, so a key lost on the second trip shows up just in the
  // sizes.
  bool differ = dict1.size() != dict2.size();
  for (const auto& [k, v1] : dict1) {
    const Value* v2 = dict2.find(k);
    if (v2 && same_value(v1, *v2)) continue;
    differ = true;
    // A differing credential still fails the check, but nothing about it is printed.
    if (std::find(masked.begin(), masked.end(), k.as_string()) != masked.end()) continue;
    const std::string& key = k.as_string();
    config_print_line(py_repr(Value::tuple(
        {k, Value(":"), c.printable(key, v1), Value("->"), v2 ? c.printable(key, *v2) : Value()})));
  }
  if (differ) throw AssertionError("");
}

}  // namespace

// Reports the outcome of the latest postprocess_config in the process, whichever Config it ran on.
// The result is empty when no family was forced.
std::string_view forced_model_family() {
  switch (g_forced_family.load()) {
    case 1:
      return "XGBoost";
    case 2:
      return "LightGBM";
    default:
      return {};
  }
}

void ensure_one_model_family(Config& c, const ConfigLogFn* logger) {
  for (std::string_view key : {"enable_xgboost", "enable_glm", "enable_tensorflow", "enable_rulefit",
                               "enable_lightgbm", "enable_ftrl"}) {
    // Any value other than "off" counts as enabled, "auto" included, and ends the function with
    // nothing changed.
    if (!(c.get(key) == Value("off"))) return;
  }
  // XGBoost for the "gbtree" booster, LightGBM for every other one.
  if (!(c.get("default_booster") == Value("gbtree"))) {
    c.set("enable_lightgbm", Value("on"));
    info(c, logger, msg::kEnableLightgbm);
    g_forced_family = 2;
  } else {
    c.set("enable_xgboost", Value("on"));
    info(c, logger, msg::kEnableXgboost);
    g_forced_family = 1;
  }
}

// Called again after overrides, so its steps must cope with settings it has already processed.
void postprocess_config(Config& c, const ConfigLogFn* logger, std::optional<std::int64_t> num_classes) {
  // A family switched on by an earlier load no longer counts as forced.
  g_forced_family = 0;
  (void)num_classes;  // accepted for the callers' sake
  if (c.get("force_64bit_precision").truthy()) {
    c.set("data_precision", Value("float64"));
    c.set("transformer_precision", Value("float64"));
    info(c, logger, msg::kForce64);
  }
  if (c.get("detailed_traces").truthy()) {
    for (std::string_view key : {"trace_detect_types", "trace_fit_transform", "trace_final_fit_transform",
                                 "trace_final_transform"}) {
      c.set(key, Value(true));
    }
    info(c, logger, msg::kDetailedTraces);
  }
  if (c.get("make_vexo_scoring_pipeline").truthy()) {
    struct Rule {
      std::string_view key;
      bool tri_state;
      std::string_view message;
    };
    static constexpr std::array<Rule, 6> rules = {{
        {"enable_tensorflow", true, "Disabling TensorFlow since not yet VEXO-enabled."},
        {"enable_tensorflow_textcnn", false, "Disabling TensorFlow TextCNN since not yet VEXO-enabled."},
        {"enable_tensorflow_charcnn", false, "Disabling TensorFlow CharCNN since not yet VEXO-enabled."},
        {"enable_tensorflow_textbigru", false, "Disabling TensorFlow TextBiGRU since not yet VEXO-enabled."},
        {"enable_rulefit", true, "Disabling RuleFit since not yet VEXO-enabled."},
        {"enable_ftrl", true, "Disabling FTRL since not yet VEXO-enabled."},
    }};
    for (const auto& rule : rules) {
      const Value& v = c.get(rule.key);
      // A three-way setting holds text, and "off" is not empty and so would count as true; it is
      // compared with "off" instead. The others are plain switches. A message is logged only when
      // something is really turned off.
      if (rule.tri_state ? !(v == Value("off")) : v.truthy()) {
        c.set(rule.key, rule.tri_state ? Value("off") : Value(false));
        info(c, logger, rule.message);
      }
    }
  }
  // Must follow the rules above, which can turn off the last enabled family. With only enable_ftrl
  // on, they set it to "off", and a "gbtree" booster then brings in XGBoost.
  ensure_one_model_family(c, logger);
  parse_list_settings(c);
  // Last, so that it covers the parsed lists and every value set above.
  check_toml_round_trip(c, logger);
}

}  // namespace vennelcore::config
