// The settings store: key-checked reads and writes, the change record, the
// listing and the loader's report line.
#include <algorithm>
#include <cctype>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/config/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {

namespace {

std::string_view trimmed_view(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string trim_blanks(std::string_view s) { return std::string(trimmed_view(s)); }

// Whether one of the comma-separated names of `text` (blanks around each
// trimmed, empty ones skipped) is `key`: split_names without its list.
bool names_hold(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::string_view name =
        trimmed_view(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!name.empty() && name == key) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    out.push_back(trim_blanks(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

Config::Config(ValueMap initial) : has_params_(true), params_(std::move(initial)) {}

Config Config::copy() const {
  Config c;
  c.has_params_ = has_params_;
  c.sys_config_file_path_ = sys_config_file_path_;
  c.params_ = Value(params_).deep_copy().as_dict();
  c.overrides_ = overrides_;
  c.show_ = show_;
  c.packaged_do_not_log_ = packaged_do_not_log_;
  return c;
}

void Config::require_settings() const {
  // A store built without its packaged defaults has nothing to answer from.
  if (!has_params_) throw RuntimeError(std::string(msg::kNoSettingsMap));
}

const Value* Config::find(std::string_view key) const {
  if (!has_params_) return nullptr;
  return params_.find_str(key);
}

bool Config::contains(std::string_view key) const {
  return find(key) != nullptr;
}

const Value& Config::get(std::string_view key) const {
  require_settings();
  const Value* v = find(key);
  if (!v) throw AssertionError(msg::key_not_found(key));
  return *v;
}

std::int64_t Config::get_int(std::string_view key) const {
  const Value& v = get(key);
  if (!v.is_int()) throw TypeError(msg::wrong_setting_kind(key, "int", v, printable(key, v)));
  return v.as_int();
}

double Config::get_double(std::string_view key) const {
  const Value& v = get(key);
  if (!v.is_int() && !v.is_double())
    throw TypeError(msg::wrong_setting_kind(key, "float", v, printable(key, v)));
  return v.as_double();
}

bool Config::get_bool(std::string_view key) const {
  const Value& v = get(key);
  if (!v.is_bool()) throw TypeError(msg::wrong_setting_kind(key, "bool", v, printable(key, v)));
  return v.as_bool();
}

const std::string& Config::get_string(std::string_view key) const {
  const Value& v = get(key);
  if (!v.is_string()) throw TypeError(msg::wrong_setting_kind(key, "str", v, printable(key, v)));
  return v.as_string();
}

void Config::set(std::string_view key, Value value) {
  require_settings();
  Value* slot = params_.find(Value(key));
  if (!slot) throw AssertionError(msg::cannot_create_key(key));
  // Python's `!=` with the new value on the left; an equal value of another
  // kind still replaces the stored one, unrecorded.
  if (!py_equal(value, *slot)) overrides_.emplace_back(key);
  *slot = std::move(value);
}

ValueMap& Config::get_dict() {
  require_settings();
  return params_;
}

const ValueMap& Config::get_dict() const {
  require_settings();
  return params_;
}

std::vector<std::string> Config::masked_keys() const {
  std::vector<std::string> out = packaged_do_not_log_;
  if (const Value* v = find("do_not_log_list"); v && v->is_string()) {
    for (auto& name : split_names(v->as_string())) {
      if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
        out.push_back(std::move(name));
    }
  } else if (v && v->is_sequence()) {
    // A list given as a TOML array (or parsed by an override) masks the same.
    for (const auto& item : v->as_sequence()) {
      if (!item.is_string()) continue;
      if (std::find(out.begin(), out.end(), item.as_string()) == out.end()) out.push_back(item.as_string());
    }
  }
  return out;
}

bool Config::is_masked(std::string_view key) const {
  // The answer of masked_keys(), read in place: every traced call asks it
  // for each of its names, so no list is built.
  if (std::find(packaged_do_not_log_.begin(), packaged_do_not_log_.end(), key) != packaged_do_not_log_.end())
    return true;
  const Value* v = find("do_not_log_list");
  if (v && v->is_string()) return names_hold(v->as_string(), key);
  if (v && v->is_sequence()) {
    for (const auto& item : v->as_sequence())
      if (item.is_string() && item.as_string() == key) return true;
  }
  return false;
}

std::string Config::str() const {
  require_settings();
  std::string out(msg::kListingHeader);
  std::size_t width = 0;
  for (const auto& [k, v] : params_) width = std::max(width, k.as_string().size());
  width += 2;
  const auto hidden = masked_keys();
  const Value* show_dev = find("show_developer_settings");
  const bool show_all = show_dev && show_dev->truthy();
  for (const auto& [kv, v] : params_) {
    const std::string& k = kv.as_string();
    const bool considered = show_all || std::find(show_.begin(), show_.end(), k) != show_.end();
    if (!considered) continue;
    if (std::find(hidden.begin(), hidden.end(), k) != hidden.end()) continue;
    out += k;
    if (k.size() < width) out.append(width - k.size(), ' ');
    out += std::find(overrides_.begin(), overrides_.end(), k) != overrides_.end() ? '*' : ' ';
    out += ": ";
    out += py_str(printable(k, v));
    out += " \n";
  }
  return out;
}

void Config::print_flush_write(std::string_view param, const Value& val,
                               const std::vector<std::string>& log_blacklist, bool env_var,
                               std::string_view add_override) const {
  const bool masked =
      std::find(log_blacklist.begin(), log_blacklist.end(), param) != log_blacklist.end() || is_masked(param);
  const std::string shown =
      masked ? std::string(kMaskedValue) : py_str(printable(param, val));
  std::string line;
  if (env_var) {
    std::string upper(param);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    line = std::string(add_override) + " variable from environment: TORVANE_" + upper + " = " + shown + "\n";
  } else {
    line = std::string(add_override) + " variable from user-given config file: " + std::string(param) +
           " = " + shown + "\n";
  }
  // The record lines are console prints, not gated by the log level.
  config_log(nullptr, kConfigLogInfo, line);
}

}  // namespace vennelcore::config
