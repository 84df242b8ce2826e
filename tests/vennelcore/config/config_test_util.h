#pragma once
// Shared helpers of the configuration tests: a captured console, loading
// with an injected environment, and temporary directories.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load.h"
#include "vennelcore/config/log_seam.h"

namespace vennelcore::config::testing {

// How many times `s` stands in `v` (override and show lists).
inline long count(const std::vector<std::string>& v, std::string_view s) {
  return std::count(v.begin(), v.end(), s);
}

// Collects what the configuration logs while alive.
class CapturedLog {
 public:
  CapturedLog() {
    set_config_console_sink(
        [this](int level, std::string_view m) { lines.emplace_back(level, std::string(m)); });
  }
  ~CapturedLog() { reset_config_console_sink(); }
  std::vector<std::pair<int, std::string>> lines;

  bool has(int level, std::string_view part) const {
    for (const auto& [l, m] : lines) {
      if (l == level && m.find(part) != std::string::npos) return true;
    }
    return false;
  }
  bool any_contains(std::string_view part) const {
    for (const auto& [l, m] : lines) {
      if (m.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> at_level(int level) const {
    std::vector<std::string> out;
    for (const auto& [l, m] : lines) {
      if (l == level) out.push_back(m);
    }
    return out;
  }
};

// A fresh directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz_config_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

inline LoadSources sources_with(std::map<std::string, std::string> env, const std::filesystem::path& dir,
                                std::string packaged = std::string(packaged_config_text())) {
  LoadSources s;
  s.packaged_text = std::move(packaged);
  s.env = environment_from_map(std::move(env));
  s.working_dir = dir;
  return s;
}

}  // namespace vennelcore::config::testing
