#pragma once
// The process-wide settings store.
//
// Every setting lives in one insertion-ordered map (packaged keys in file
// order, then keys a user file adds). The key set is fixed once loading ends:
// reads and writes of a key the map lacks are refused with the messages users
// know. Writes record the changed key in `overrides`, which the listing marks
// with "*". Values of the keys named in `do_not_log_list` never reach a
// printed line; the names listed in the packaged defaults stay masked even
// when a later source edits that list.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"

namespace vennelcore::config {

class Config {
 public:
  // An empty store (no settings map). Every setting access fails in an
  // orderly way until a map is given.
  Config() = default;
  // A store over `initial`; `overrides` and `show` start empty.
  explicit Config(ValueMap initial);

  // Deep copy: the copy's maps and lists are its own.
  Config copy() const;

  bool has_settings() const { return has_params_; }

  // True when `key` is a setting. Never fails.
  bool contains(std::string_view key) const;

  // The stored value. AssertionError "key %s not found - are you using the
  // original config.toml?" for a key the map lacks.
  const Value& get(std::string_view key) const;
  // Typed reads; TypeError when the stored value is of another kind.
  // get_int refuses booleans; get_double takes integers too.
  std::int64_t get_int(std::string_view key) const;
  double get_double(std::string_view key) const;
  bool get_bool(std::string_view key) const;
  const std::string& get_string(std::string_view key) const;

  // Stores `value` under an existing key; appends the key to `overrides`
  // when the value differs from the stored one (Python equality, so 1.0 over
  // 1 is stored but not recorded). AssertionError "key %s not found - cannot
  // create new key for Torvane configuration." for a key the map lacks,
  // leaving everything unchanged.
  void set(std::string_view key, Value value);

  // The settings map itself: changes through it bypass the key check and are
  // not recorded.
  ValueMap& get_dict();
  const ValueMap& get_dict() const;

  // The listing (`str(config)`).
  std::string str() const;

  // The loader's report line for a value taken from a file or the
  // environment; keys in `log_blacklist` (and every masked key) print as
  // ten asterisks.
  void print_flush_write(std::string_view param, const Value& val,
                         const std::vector<std::string>& log_blacklist, bool env_var = false,
                         std::string_view add_override = "") const;

  // One override pass: `config_overrides` is a TOML document whose top-level
  // keys are settings. Keys in `exclusions` are left alone. See
  // config_overrides.cpp for the rules.
  void use_config_overrides(const std::optional<std::string>& config_overrides,
                            const ConfigLogFn* logger = nullptr, bool verbose = true,
                            const std::vector<std::string>& exclusions = {});

  // The experiment's update: its own text, then the site-wide text of the
  // setting `config_overrides` (protected keys excluded), then
  // post-processing and the effort presets.
  void update(const std::optional<std::string>& config_overrides, const ConfigLogFn* logger = nullptr,
              std::optional<std::int64_t> num_classes = std::nullopt, bool verbose = true);

  const std::vector<std::string>& overrides() const { return overrides_; }
  std::vector<std::string>& mutable_overrides() { return overrides_; }
  const std::vector<std::string>& show() const { return show_; }
  std::vector<std::string>& mutable_show() { return show_; }
  const std::string& sys_config_file_path() const { return sys_config_file_path_; }
  void set_sys_config_file_path(std::string path) { sys_config_file_path_ = std::move(path); }

  // Names from the packaged `do_not_log_list`, fixed when the defaults were
  // read; kept masked whatever the setting holds later.
  const std::vector<std::string>& packaged_do_not_log() const { return packaged_do_not_log_; }
  void set_packaged_do_not_log(std::vector<std::string> names) { packaged_do_not_log_ = std::move(names); }
  // The keys whose values are never printed: the packaged names and those of
  // the current `do_not_log_list`, in that order, without repeats.
  std::vector<std::string> masked_keys() const;
  bool is_masked(std::string_view key) const;
  // The value of setting `key` as it may be printed, logged or written out:
  // "**********" for a masked key; an override text (`config_overrides`)
  // with the values it gives protected and masked settings masked
  // (mask_override_text); any other value with the user and password of
  // every URL in its texts masked.
  Value printable(std::string_view key, const Value& value) const;
  // The settings that may be written out: all but the masked keys, in their
  // order, each as `printable` shows it.
  ValueMap printable_settings() const;

 private:
  const Value* find(std::string_view key) const;
  void require_settings() const;

  bool has_params_ = false;
  std::string sys_config_file_path_;
  ValueMap params_;
  std::vector<std::string> overrides_;
  std::vector<std::string> show_;
  std::vector<std::string> packaged_do_not_log_;
};

// The text a masked value prints as.
inline constexpr std::string_view kMaskedValue = "**********";

// "a, b ,c" -> {"a", "b", "c"}: split at every "," and trim blanks.
std::vector<std::string> split_names(std::string_view text);

// The process-wide settings, safe to read from any thread while another one
// changes them. Each change builds a new Config and publishes it whole, so a
// reader sees either the settings before a change or those after it, never a
// half-applied update. Reads return copies: keep the Value (or bind the
// call to a `const Value&`), never a reference into a temporary one
// (`get(k).as_string()` lives only to the end of its expression). Lists and
// tables read are shared with the published settings: deep_copy() one
// before changing it.
class LiveConfig {
 public:
  // The settings as they stand now; they never change under the holder.
  std::shared_ptr<const Config> snapshot() const;

  bool has_settings() const;
  bool contains(std::string_view key) const;
  // As Config's reads, but returning copies.
  Value get(std::string_view key) const;
  std::int64_t get_int(std::string_view key) const;
  double get_double(std::string_view key) const;
  bool get_bool(std::string_view key) const;
  std::string get_string(std::string_view key) const;
  std::string str() const;
  std::vector<std::string> overrides() const;
  std::vector<std::string> masked_keys() const;
  bool is_masked(std::string_view key) const;
  // A deep copy of the current settings.
  Config copy() const;

  // As Config's writes; each publishes new settings once it has finished.
  // A failed update publishes what it stored before failing, as the
  // in-place update does.
  void set(std::string_view key, Value value);
  void update(const std::optional<std::string>& config_overrides, const ConfigLogFn* logger = nullptr,
              std::optional<std::int64_t> num_classes = std::nullopt, bool verbose = true);
  void use_config_overrides(const std::optional<std::string>& config_overrides,
                            const ConfigLogFn* logger = nullptr, bool verbose = true,
                            const std::vector<std::string>& exclusions = {});
  // Runs `change` on a copy of the settings and publishes the result;
  // `change` may not write the process-wide settings itself (RuntimeError).
  void modify(const std::function<void(Config&)>& change);
  void replace(Config c);
  void replace(std::shared_ptr<const Config> c);

 private:
  // Applies `change` to a copy (deep when `deep`) under the writers' lock
  // and publishes the result; a failed deep change is published as far as
  // it got.
  void write(const std::function<void(Config&)>& change, bool deep);
  void publish(std::shared_ptr<const Config> next);

  mutable std::shared_mutex mu_;
  std::shared_ptr<const Config> current_ = std::make_shared<const Config>();
  // Serialises writers: each change starts from the one before it.
  std::mutex write_mu_;
};

// The process-wide configuration (empty until `vennelcore::init` has run).
LiveConfig& config();
// Replaces the process-wide configuration (start-up and tests).
void set_config(Config c);

// Called with the new settings after every change of the process-wide
// configuration, in the order of the changes, on the thread that made the
// change. A listener may read the configuration but not change it
// (RuntimeError), and what it throws reaches the writer after the change
// has been published. Returns an id for remove_config_listener.
using ConfigListener = std::function<void(const Config&)>;
int add_config_listener(ConfigListener listener);
void remove_config_listener(int id);

}  // namespace vennelcore::config
