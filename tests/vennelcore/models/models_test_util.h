#pragma once
// Shared scaffolding of the models tests: the packaged settings loaded once
// into a private data directory, setting scopes, a fixed memory figure, and
// a generator that records (and can script) the draws of the parameter policy.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/init.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/params/draws.h"

namespace vennelcore::core {
// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << py_repr(v);
}
}  // namespace vennelcore::core

namespace vennelcore::models::testing {

struct ScratchDirectory {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vz_models_" + std::to_string(::getpid()));
  pid_t owner = ::getpid();
  ScratchDirectory() { std::filesystem::create_directories(path); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (::getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::filesystem::path& scratch_dir() {
  static const ScratchDirectory scratch;
  return scratch.path;
}

inline void load_settings() {
  static bool done = false;
  if (done) return;
  const std::filesystem::path& dir = scratch_dir();
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"}};
  o.working_dir = dir;
  o.use_redis = false;
  init(o);
  done = true;
}

// Sets settings for the life of the object, restoring them in reverse order.
class Settings {
 public:
  Settings() = default;
  Settings(std::initializer_list<std::pair<std::string, Value>> items) {
    for (const auto& [k, v] : items) set(k, v);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  void set(const std::string& key, Value v) {
    saved_.emplace_back(key, config::config().get(key));
    config::config().set(key, std::move(v));
  }
  ~Settings() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) config::config().set(it->first, it->second);
  }

 private:
  std::vector<std::pair<std::string, Value>> saved_;
};

// Several tables of cases were worked out at a bin bound of 256 and a tree cap
// of 3000 (the search fits' cap of 600): they hold these for their own life,
// whatever the packaged defaults.
inline void pin_worked_bins_and_trees(std::optional<Settings>& pinned) {
  pinned.emplace();
  pinned->set("max_max_bin", 256);
  pinned->set("max_nestimators", 3000);
}

// A fixed available-memory figure for the life of the object.
class MemoryScope {
 public:
  explicit MemoryScope(std::uint64_t bytes) {
    set_available_memory_hook([bytes] { return bytes; });
  }
  ~MemoryScope() { set_available_memory_hook(nullptr); }
};

// Library flags for the life of the object.
class FlagsScope {
 public:
  explicit FlagsScope(LibraryFlags f) : old_(library_flags()) { set_library_flags(f); }
  ~FlagsScope() { set_library_flags(old_); }

 private:
  LibraryFlags old_;
};

// Stand-in factories for the model families this build cannot build yet,
// for the life of the object, so that the availability rules can be tested
// for every family; the classes that already have a factory keep it.
class FamiliesScope {
 public:
  FamiliesScope() {
    for (const char* name : {"GLMModel", "FTRLModel", "LightGBMModel", "RuleFitModel", "TensorFlowModel"}) {
      if (can_build_model_class(name)) continue;
      set_model_factory(name, [](auto c, const auto& p, Names t, const ValueMap& kw) {
        return std::make_unique<MainModel>(std::move(c), p, std::move(t), kw);
      });
      installed_.push_back(name);
    }
  }
  FamiliesScope(const FamiliesScope&) = delete;
  FamiliesScope& operator=(const FamiliesScope&) = delete;
  ~FamiliesScope() {
    for (const char* name : installed_) set_model_factory(name, nullptr);
  }

 private:
  std::vector<const char*> installed_;
};

// The GLM family without its factory for the life of the object, for the
// availability rules of a build that cannot fit it.
class WithoutGlmFactory {
 public:
  WithoutGlmFactory() { set_model_factory("GLMModel", nullptr); }
  WithoutGlmFactory(const WithoutGlmFactory&) = delete;
  WithoutGlmFactory& operator=(const WithoutGlmFactory&) = delete;
  ~WithoutGlmFactory() {
    set_model_factory("GLMModel", [](auto c, const auto& p, Names t, const ValueMap& kw) {
      return std::unique_ptr<MainModel>(std::make_unique<GLMModel>(std::move(c), p, std::move(t), kw));
    });
  }
};

// Records every draw as "N<n>" (numeric choice among n), "P<n>" (numeric
// permutation), "G<n>" (general choice among n) or "R" (general coin).
// Scripted: every choice takes the position `position` (clamped to n - 1)
// and every coin is `coin`; otherwise draws pass to the process generators.
class RecordingRandom final : public ParamRandom {
 public:
  explicit RecordingRandom(bool scripted = true, std::int64_t position = 0, double coin = 0.25)
      : scripted_(scripted), position_(position), coin_(coin) {}

  std::int64_t numeric_choice(std::int64_t n) override {
    log("N", n);
    return scripted_ ? clamp(n) : process_param_random().numeric_choice(n);
  }
  std::vector<std::int64_t> numeric_permutation(std::int64_t n) override {
    log("P", n);
    if (!scripted_) return process_param_random().numeric_permutation(n);
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  std::int64_t general_choice(std::int64_t n) override {
    log("G", n);
    return scripted_ ? clamp(n) : process_param_random().general_choice(n);
  }
  double general_random() override {
    calls_ += calls_.empty() ? "R" : " R";
    return scripted_ ? coin_ : process_param_random().general_random();
  }

  const std::string& calls() const { return calls_; }
  void set_position(std::int64_t p) { position_ = p; }
  void set_coin(double c) { coin_ = c; }

 private:
  std::int64_t clamp(std::int64_t n) const { return position_ < n ? position_ : n - 1; }
  void log(const char* kind, std::int64_t n) {
    if (!calls_.empty()) calls_ += " ";
    calls_ += kind + std::to_string(n);
  }
  bool scripted_;
  std::int64_t position_;
  double coin_;
  std::string calls_;
};

}  // namespace vennelcore::models::testing
