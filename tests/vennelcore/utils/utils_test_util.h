#pragma once
// Shared scaffolding of the utils tests: the packaged settings loaded once
// into a private data directory, and small array builders.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/init.h"

namespace vennelcore::utils::testing {

// The private data directory of this test program, removed when it ends
// (by the process that made it: a child that returns through exit must not
// take its parent's directory away).
struct ScratchDirectory {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vz_utils_" + std::to_string(::getpid()));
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

inline void load_settings() {
  static bool done = false;
  if (done) return;
  static const ScratchDirectory scratch;
  const std::filesystem::path& dir = scratch.path;
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"}};
  o.working_dir = dir;
  o.use_redis = false;
  init(o);
  done = true;
}

// Sets a setting for the life of the object.
class SettingScope {
 public:
  SettingScope(std::string key, Value v) : key_(std::move(key)), old_(config::config().get(key_)) {
    config::config().set(key_, std::move(v));
  }
  ~SettingScope() { config::config().set(key_, old_); }

 private:
  std::string key_;
  Value old_;
};

inline framekit::NdArray ints(const std::vector<std::int64_t>& v) {
  return framekit::NdArray::from_vector(v);
}
inline framekit::NdArray reals(const std::vector<double>& v) {
  return framekit::NdArray::from_vector(v);
}
inline framekit::NdArray texts(const std::vector<std::string>& v) {
  framekit::NdArray::StrVec s(v.begin(), v.end());
  return framekit::NdArray::from_strings(std::move(s));
}

}  // namespace vennelcore::utils::testing
