#pragma once
// Shared scaffolding of the logging tests: a private data directory with the
// logging settings pointed at it, and capture of descriptors 1 and 2.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/settings.h"

namespace vennelcore::logging::testing {

// Directories made by fresh_dir, removed when the test program ends.
struct TempDirs {
  std::vector<std::filesystem::path> dirs;
  ~TempDirs() {
    std::error_code ec;
    for (auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

inline std::filesystem::path fresh_dir(const std::string& stem) {
  static TempDirs made;
  static int counter = 0;
  auto p = std::filesystem::temp_directory_path() /
           ("vennel_logtest_" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  made.dirs.push_back(p);
  return p;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline LoggingSettings settings_in(const std::filesystem::path& dir) {
  LoggingSettings s;
  s.data_directory = dir.string();
  s.cpu_sockets = 1;
  return s;
}

// Runs `f` with descriptors 1 and 2 captured; returns (stdout, stderr).
template <class F>
std::pair<std::string, std::string> capture_output(const std::filesystem::path& dir, F&& f) {
  PipeFunnel p = startfunnel_pipe(dir / "capture");
  try {
    f();
  } catch (...) {
    endfunnel_pipe(p);
    throw;
  }
  return endfunnel_pipe(p);
}

}  // namespace vennelcore::logging::testing
