// Per-experiment overrides: the experiment's own TOML text, then the
// site-wide text of `config_overrides`, then the derived settings again.
#include "vennelcore/config/overrides.h"

#include <algorithm>
#include <array>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/config/messages.h"
#include "vennelcore/config/postprocess.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {

namespace {

// The last five: fault injection, for developers only; an experiment must
// not be able to crash or stall the node's workers.
constexpr std::array<std::string_view, 46> kProtectedKeys = {"data_directory",
                                                             "allow_config_overrides_in_expert_page",
                                                             "collect_server_logs_in_experiment_logs",
                                                             "qiro_ip",
                                                             "qiro_port",
                                                             "forkwell_ip",
                                                             "forkwell_port",
                                                             "forkwell_token",
                                                             "qiro_connect_timeout",
                                                             "qiro_request_timeout",
                                                             "qiro_job_timeout",
                                                             "qiro_poll_interval",
                                                             "lumex_strict_version_check",
                                                             "lumex_cloud_name",
                                                             "redis_ip",
                                                             "redis_pwd",
                                                             "master_redis_password",
                                                             "usage_stats_opt_in",
                                                             "usage_stats_collect_url",
                                                             "usage_stats_version_property_id",
                                                             "usage_stats_document_host",
                                                             "do_not_log_list",
                                                             "master_minio_address",
                                                             "master_minio_access_key_id",
                                                             "master_minio_secret_access_key",
                                                             "hdfs_app_jvm_args",
                                                             "hdfs_app_classpath",
                                                             "dtap_app_jvm_args",
                                                             "dtap_app_classpath",
                                                             "s3_init_path",
                                                             "notification_url",
                                                             "kdb_app_classpath",
                                                             "kdb_app_jvm_args",
                                                             "default_jvm_args",
                                                             "prob_segfault_xgboost",
                                                             "prob_segfault_lightgbm",
                                                             "prob_segfault_tensorflow",
                                                             "prob_segfault_gblinear",
                                                             "prob_stall_fitmodel",
                                                             "prob_stall_kill_fitmodel",
                                                             "prob_segfault_evolve_model",
                                                             "prob_segfault_final_pipeline",
                                                             "prob_segfault_evolve_pipeline",
                                                             "prob_segfault_final_model",
                                                             "prob_abort_early",
                                                             "prob_finish_early"};

bool in_list(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Turns the two characters backslash and "n" into one line break, so a text kept on a single line
// can hold several TOML lines: a=1\nb=2 becomes two settings. It is one pass from left to right,
// and a backslash at the very end stays as it is.
std::string replace_escaped_newlines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      // Skips the "n" as well, or it would be copied after the line break.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// The list is built once, on the first call, and lives as long as the program, so the reference
// may be kept. The array's size is written out: a new name needs a higher count, and a count set
// too high would add empty names.
const std::vector<std::string>& protected_keys() {
  static const std::vector<std::string> keys(kProtectedKeys.begin(), kProtectedKeys.end());
  return keys;
}

std::vector<std::string> protected_keys_of(const Config& c) {
  std::vector<std::string> out = protected_keys();
  for (auto& k : c.masked_keys()) {
    // A masked key that is also in the fixed list, such as redis_pwd may be, is added once only.
    if (!in_list(out, k)) out.push_back(std::move(k));
  }
  return out;
}

// Judges the top-level keys alone and never puts a value in a message, so the result can be shown
// without masking.
std::vector<std::string> override_key_warnings(const Config& c, const std::string& text) {
  ValueMap table;
  try {
    table = parse_toml_ordered(text, "config_overrides");
  } catch (const Error&) {
    return {};
  }
  const std::vector<std::string> refused = protected_keys_of(c);
  std::vector<std::string> out;
  for (const auto& [k, v] : table) {
    const std::string& key = k.as_string();
    // The test for an unknown key comes first: a protected name that `c` does not hold is reported
    // as unknown, not as refused.
    if (!c.contains(key)) {
      out.push_back(msg::unknown_override(key));
    } else if (in_list(refused, key)) {
      out.push_back(msg::protected_override(key));
    }
  }
  return out;
}

// Applies one override text to the settings in place. No text means no change, and a text that
// does not parse throws before any setting is touched. After that, a refused or unfit value costs
// only its own setting and the rest are still applied.
void Config::use_config_overrides(const std::optional<std::string>& text, const ConfigLogFn* logger,
                                  bool verbose, const std::vector<std::string>& exclusions) {
  if (!text) return;
  ValueMap table;
  try {
    table = parse_toml_ordered(*text, "config_overrides");
  } catch (const Error&) {
    // The text may carry credentials, so it is printed masked. The error goes on to the caller,
    // which decides whether it ends the run.
    config_print_line(std::string(msg::kTomlLoadsException) + mask_override_text(*text, *this));
    throw;
  }
  std::vector<std::string> messages;
  const auto masked = masked_keys();
  // The walk is over the settings, not over the parsed table. Changes therefore follow the
  // settings' order, and a key that is no setting is never reached, so an override cannot create
  // one. Only values are assigned, which keeps the loop valid.
  for (auto& [kv, current] : params_) {
    const std::string& key = kv.as_string();
    const Value* given = table.find(kv);
    if (!given) continue;
    // Checked before the value is looked at, so a protected key draws the warning even when the
    // text repeats its current value.
    if (in_list(exclusions, key)) {
      config_log(logger, kConfigLogWarning, msg::protected_override(key));
      continue;
    }
    std::string why;
    // The given value is fitted against the one it would replace; on failure `why` holds the
    // reason.
    std::optional<Value> value = coerce_setting(key, *given, current, &why);
    if (!value) {
      config_log(logger, kConfigLogWarning,
                 msg::rejected_override(key, in_list(masked, key) ? "value of the wrong kind" : why));
      continue;
    }
    // Compared after the conversion, so a value that ends up equal to the current one is neither
    // recorded nor reported.
    if (py_equal(current, *value)) continue;
    // `current` refers to the stored setting, so the old value must be copied before the next line
    // overwrites it; the message below needs both.
    Value old = current;
    current = *value;
    // A key can be entered twice, once for the experiment's text and once for the site-wide one,
    // when both change it.
    overrides_.push_back(key);
    // Going from an empty list to empty text is stored and recorded like any other change, but no
    // message is written for it.
    if (key == "override_lag_sizes" && value->is_string() && value->as_string().empty() && old.is_list() &&
        old.as_list().empty()) {
      continue;
    }
    const bool hide = in_list(masked, key);
    messages.emplace_back(msg::override_change(key, hide ? kMaskedValue : py_str(printable(key, *value)),
                                               hide ? kMaskedValue : py_str(printable(key, old))));
  }
  // The list is one message argument: a logger gets one record per change,
  // the console one line showing the list.
  if (verbose) {
    config_loggerinfo_list(logger, messages, get_int("log_level"));
  } else {
    config_logdebug_list(logger, messages);
  }
}

// The experiment's text goes first and the site-wide one second, so the site wins where both set a
// key: log_level 1 from the experiment and 2 from the site leaves 2. Protected and masked keys are
// refused from both. If this throws, the changes made so far stay; ExperimentConfigScope is what
// undoes them.
void Config::update(const std::optional<std::string>& text, const ConfigLogFn* logger,
                    std::optional<std::int64_t> num_classes, bool verbose) {
  // The experiment's own text may not touch the site's addresses, credentials
  // or JVM settings either: it comes from users.
  use_config_overrides(text, logger, verbose, protected_keys_of(*this));
  const Value& site = get("config_overrides");
  if (!site.is_string()) {
    throw TypeError("config_overrides must be text, not " + site.type_name());
  }
  // A string of its own, so it stays whole even if applying it changes config_overrides.
  const std::string site_text = replace_escaped_newlines(site.as_string());
  try {
    use_config_overrides(site_text, logger, verbose, protected_keys_of(*this));
  } catch (const Error&) {
    // Unlike a bad experiment text, a bad site-wide one does not end the run: it is logged,
    // masked, and the work goes on with the settings as they stand.
    config_loggerinfo(logger, std::string(msg::kSiteWideError) + mask_override_text(site_text, *this));
  }
  // Must follow both texts, since it derives settings from their final values: an override that
  // turns on force_64bit_precision takes effect only here, by setting data_precision to "float64".
  postprocess_config(*this, logger, num_classes);
  apply_feature_engineering_effort(get_dict(), *this);
}

ExperimentConfigScope::ExperimentConfigScope(const std::optional<std::string>& text,
                                             const ConfigLogFn* logger,
                                             std::optional<std::int64_t> num_classes, bool verbose)
    : saved_(config().snapshot()) {
  // A failed update leaves what it stored before failing; the scope never
  // comes to be, so its destructor cannot put the settings back.
  try {
    config().update(text, logger, num_classes, verbose);
  } catch (...) {
    // Puts back what a partly applied update changed before the error goes on to the caller.
    config().replace(saved_);
    throw;
  }
}

// Puts back the whole saved state, not just the overridden keys, so other changes made to the
// process-wide settings meanwhile are dropped too. Scopes that overlap must end in reverse order,
// or the later one brings the earlier one's overrides back.
ExperimentConfigScope::~ExperimentConfigScope() {
  config().replace(saved_);
}

}  // namespace vennelcore::config
