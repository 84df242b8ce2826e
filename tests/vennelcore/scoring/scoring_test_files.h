#pragma once
// Whole-file reads and writes of the scoring tests' fixtures.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace vennelcore::scoring::testing
