#include "vennelcore/host/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/command.h"

namespace vennelcore::host {

namespace {

bool executable(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProgramRun run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  ProgramRun r;
  const auto exe = argv.empty() ? std::nullopt : find_program(argv[0]);
  if (!exe) {
    r.not_found = true;
    r.start_error = "[Errno 2] No such file or directory: '" + (argv.empty() ? std::string() : argv[0]) + "'";
    return r;
  }
  std::vector<std::string> args = argv;
  // A search-path entry "." or a name like "./tool" gives a relative path.
  args[0] = exe->front() == '/' ? *exe : std::filesystem::absolute(*exe).string();
  try {
    system::CommandResult c = system::run_command(args, {.timeout = options.timeout,
                                                         .capture_stderr = options.capture_stderr,
                                                         .merge_stderr = options.merge_stderr,
                                                         .max_output = options.max_output});
    r.exit_status = c.exit_status;
    r.timed_out = c.timed_out;
    r.out = std::move(c.out);
    r.err = std::move(c.err);
  } catch (const OSError& e) {
    r.start_error = e.message();
  }
  return r;
}

std::vector<std::string> split_lines_keep(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool is_valid_utf8(const std::string& s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned char c = p[i];
    int extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace vennelcore::host
