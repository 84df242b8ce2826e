#pragma once
// Whole-file reads and writes of the scoring tests' fixtures, and a handler
// that keeps the lines a build logs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vennelcore/logging/core.h"

namespace vennelcore::scoring::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Writes `text` to `p`, making its folder first.
inline void put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Keeps the messages of the records at INFO and above that reach it.
struct InfoLines : logging::Handler {
  std::vector<std::string> lines;
  void emit(const logging::LogRecord& r, const std::string&) override {
    if (r.levelno >= logging::log_levels::INFO) lines.push_back(r.message);
  }
};

}  // namespace vennelcore::scoring::testing
