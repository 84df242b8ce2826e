/*
 * Holds the texts that the configuration code prints, logs or throws: constants for fixed lines,
 * and small inline builders where a key, a path or a reason goes in. The builders only join
 * strings. They do not look at the settings or hide a value handed to them, so a caller must pass
 * a credential already masked. Those that take a `why` put the caller's reason last, after the
 * setting or step that failed.
 */
#pragma once
// Fixed texts of the configuration, in one place.

#include <cstring>
#include <string>
#include <string_view>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

namespace vennelcore::config::msg {

inline constexpr std::string_view kListingHeader =
    "Torvane Config Settings\nModify config.toml or set TORVANE_<KEY>=<VALUE> to override (double-quote arrays)\n\n";
inline constexpr std::string_view kNoSettingsMap =
    "configuration has no settings: the packaged defaults were not loaded (call vennelcore::init first)";

inline std::string key_not_found(std::string_view key) {
  return "key " + std::string(key) + " not found - are you using the original config.toml?";
}
inline std::string cannot_create_key(std::string_view key) {
  return "key " + std::string(key) + " not found - cannot create new key for Torvane configuration.";
}
// `shown`: the value `v` as it may be printed (Config::printable).
inline std::string wrong_setting_kind(std::string_view key, std::string_view expected, const Value& v,
                                      const Value& shown) {
  // Only the type name comes from `v`. The printed value comes from `shown`, which keeps a masked
  // setting's real value out of the message.
  return "setting " + std::string(key) + " holds " + v.type_name() + " " + py_repr(shown) + ", expected " +
         std::string(expected);
}

inline constexpr std::string_view kNestedWrite =
    "the settings cannot be changed from inside a change of them (a listener or a modify function)";

// Loading.
inline std::string missing_config_file(std::string_view path, std::string_view var) {
  return "Unable to locate config file " + std::string(path) + " specified in env variable " +
         std::string(var) + ". Please provide the full path of the file. Example: export " +
         std::string(var) + "=\"path/to/config/config.toml\"";
}
inline constexpr std::string_view kDuplicateKeys = "Please check config.toml file for duplicate keys.";
inline constexpr std::string_view kFileErrors = "Please check config.toml file for errors.";
// The rejected value is not a parameter, so it appears only if the caller's `why` quotes it.
inline std::string invalid_user_value(std::string_view key, std::string_view path, std::string_view why) {
  return "config file " + std::string(path) + " sets " + std::string(key) +
         " to a value this setting cannot take: " + std::string(why);
}
// An environment value a masked setting cannot take, without the value.
inline std::string invalid_masked_env_value(std::string_view var, std::string_view kind) {
  return std::string(var) + "='**********' is invalid for a setting of kind " + std::string(kind);
}
// An OSError's text in the system's form: "[Errno 13] Permission denied: 'x'".
inline std::string cannot_read_file(std::string_view path, int err) {
  // `err` is the errno number of the failed call, which the caller must keep before another call
  // overwrites it. py_repr puts the quotes around the path.
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " +
         py_repr(Value(std::string(path)));
}

// Post-processing.
inline std::string invalid_list_setting(std::string_view key, std::string_view upper, std::string_view why) {
  // `upper` is the key in capitals, made by the caller: "a_b" needs "A_B" here to give
  // TORVANE_A_B. `why` is either the parser's error or the value that turned out to be no list or
  // table.
  return std::string(key) + " in config.toml (or TORVANE_" + std::string(upper) +
         ") is invalid: " + std::string(why);
}
inline constexpr std::string_view kCannotSerialize = "Invalid config.toml values - cannot serialize to TOML.";
inline constexpr std::string_view kCannotDeserialize =
    "Invalid config.toml values - cannot de-serialize back to TOML.";
inline constexpr std::string_view kForce64 = "Forcing 64-bit data+transformer precision.";
inline constexpr std::string_view kDetailedTraces = "Enabling detailed traces.";
inline constexpr std::string_view kEnableLightgbm =
    "Enabling LightGBM - need at least one enabled model type.";
inline constexpr std::string_view kEnableXgboost = "Enabling XGBoost - need at least one enabled model type.";

// Overrides.
inline constexpr std::string_view kTomlLoadsException = "toml loads Exception.  config_overrides: ";
inline constexpr std::string_view kSiteWideError = "Error in setting config_overrides Toml: ";
// `value` and `old` are finished text; for a masked key both are the mask, so neither the new nor
// the replaced credential shows. A log_level going from 1 to 2 ends in "log_level = 2 (was 1)" and
// a line break.
inline std::string override_change(std::string_view key, std::string_view value, std::string_view old) {
  return "Overriding variable with experiment-specific settings: " + std::string(key) + " = " +
         std::string(value) + " (was " + std::string(old) + ")\n";
}
// Used both for the warnings before a run and when the text is applied, so the two read the same.
inline std::string protected_override(std::string_view key) {
  return "Refusing to override protected setting " + std::string(key) +
         " from experiment settings: it can only be set in config.toml or the environment";
}
inline std::string unknown_override(std::string_view key) {
  return "Ignoring override of " + std::string(key) + ": not a setting of this engine (a typo?)";
}
// For a masked key the caller gives a fixed phrase as `why`, since a detailed reason could quote
// the value.
inline std::string rejected_override(std::string_view key, std::string_view why) {
  return "Ignoring override of " + std::string(key) + ": " + std::string(why);
}

// Worker mode.
inline constexpr std::string_view kWorkerNoPassword =
    "Worker mode: no password for the master's Redis (VAZ_MASTER_REDIS_PASSWORD, TORVANE_MASTER_REDIS_PASSWORD or master_redis_password); the master's settings are not read";
inline std::string worker_read_failed(std::string_view why) {
  return "Worker mode: could not read the master's settings from Redis: " + std::string(why);
}

}  // namespace vennelcore::config::msg
