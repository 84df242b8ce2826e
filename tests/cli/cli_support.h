#pragma once
// What the command-line tests share: a file's bytes, and running a shell
// command line in a directory of its own with its exit status and both
// output streams kept.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_paths.h"

namespace vennel::cli_test {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `command` in the existing directory `dir`, then removes the directory.
inline Outcome run_in(const std::filesystem::path& dir, const std::string& command) {
  const std::string cmd = "cd '" + dir.string() + "' && (" + command + ") >out.txt 2>err.txt";
  Outcome r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  return r;
}

// A fresh directory for one test program's runs: vz_cli_<tag>_<pid>.
inline std::filesystem::path fresh_dir(const std::string& tag) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_" + tag + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a shell script in a fresh directory, with $V the `vennel` program.
inline Outcome script(const std::string& text, const std::string& tag = "sh_") {
  return run_in(fresh_dir(tag), "V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ")");
}

}  // namespace vennel::cli_test
