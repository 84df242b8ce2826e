// The `vennel` program's answers to bad command lines: a clear message on
// standard error, nothing on standard output, and a failing exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Outcome vennel(const std::string& args) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cmd =
      "cd '" + dir.string() + "' && '" VENNEL_BINARY_DIR "/vennel' " + args + " >out.txt 2>err.txt";
  Outcome r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Cli, BadCommandLinesFailWithAMessage) {
  const std::string existing = VENNEL_BINARY_DIR "/CMakeCache.txt";
  const struct {
    std::string args;
    std::string in_err;
  } cases[] = {
      {"import /nonexistent-dir/data.csv", "File does not exist: /nonexistent-dir/data.csv"},
      {"import /", "File is actually a directory: /"},
      {"import", "file is required"},
      {"import --bogus " + existing, "--bogus"},
      {"import " + existing + " -o", "--output"},
      {"config --bogus", "--bogus"},
      {"no-such-command", "no-such-command"},
  };
  for (const auto& c : cases) {
    const Outcome r = vennel(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
