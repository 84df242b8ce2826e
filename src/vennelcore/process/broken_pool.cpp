/*
 * Builds the text that explains why a pool broke, in two passes over the files below the scan's
 * directory. The first searches captured stderr files for a crash marker and has find_exception
 * extract the error; the second takes stack files oldest first and reports the first one with
 * content. They share `first_error`, so the second pass can tell an error that was already
 * reported. An exception raised over one file is logged at debug level and the next file is tried.
 */
#include "vennelcore/process/broken_pool.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/stack_files.h"

namespace vennelcore::process {

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test comes first because the subtraction would wrap for a name shorter than the tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Regular files under `top` whose names `keep` accepts: the top directory's
// first, then each subdirectory's, depth first; hidden directories are not
// entered. Directories that cannot be listed are passed over.
template <class Keep>
void walk(const fs::path& top, Keep keep, std::vector<fs::path>& out) {
  // A listing error ends the loop through `ec` instead of throwing, and what was found so far is
  // kept.
  std::error_code ec;
  std::vector<fs::path> subdirs;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) {
      // Links to directories are not entered, so a link that points back up the tree cannot make
      // the recursion endless.
      if (!hidden(it->path()) && !it->is_symlink(e2)) subdirs.push_back(it->path());
    } else if (keep(it->path().filename().string()) && it->is_regular_file(e2)) {
      out.push_back(it->path());
    }
  }
  for (const fs::path& d : subdirs) walk(d, keep, out);
}

std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Matched as plain, case-sensitive substrings, which is why "exception" and "Exception" both
// appear; "Error" also matches inside a longer word such as "MemoryError".
const std::vector<std::string_view>& crash_markers() {
  static const std::vector<std::string_view> markers = {"Stack trace", "terminate", "throw",     "thrust",
                                                        "Error",       "exception", "Exception", "Assertion"};
  return markers;
}

std::string find_exception_if_broken_process_pool(const BrokenPoolScan& scan) {
  std::string diagnosis;
  std::string first_error;
  bool gpu_released = false;

  std::vector<fs::path> stderr_files;
  walk(
      scan.tmp_dir, [](const std::string& n) { return n[0] != '.' && ends_with(n, ".stderr"); },
      stderr_files);
  for (const fs::path& path : stderr_files) {
    try {
      const std::optional<std::string> content = read_whole(path);
      if (!content) continue;
      // Both texts must be in the same file. The flag is set before the callback runs, so a
      // callback that throws is not called again for a later file.
      if (content->find("thrust::system::system_error") != std::string::npos &&
          content->find("out of memory") != std::string::npos && !gpu_released && scan.on_gpu_out_of_memory) {
        gpu_released = true;
        scan.on_gpu_out_of_memory();
      }
      const auto& markers = crash_markers();
      if (std::none_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return content->find(m) != std::string::npos; })) {
        continue;
      }
      FunnelFiles funnel;
      funnel.file_stderr = path.string();
      first_error = find_exception(scan.tmp_dir, "", funnel);
      diagnosis += pyformat(messages::kSearchStack, first_error);
      // An empty result does not end the search: a later file may still give the error.
      if (!first_error.empty()) break;
    } catch (const std::exception& e) {
      logging::print_debug(pyformat(messages::kDiagnosisFileFailed, path.string(), e.what()));
    }
  }

  std::vector<fs::path> stacks;
  walk(
      scan.tmp_dir,
      [](const std::string& n) { return n == ".stack" || (n[0] != '.' && ends_with(n, ".stack")); }, stacks);
  // The earliest report is the root cause; later ones are its echoes.
  std::vector<std::pair<fs::file_time_type, fs::path>> by_time;
  for (const fs::path& p : stacks) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    // A file whose time cannot be read, for instance because it has gone since the walk, is left
    // out.
    if (!ec) by_time.emplace_back(t, p);
  }
  // Stable, so files with equal times keep their walk order.
  std::stable_sort(by_time.begin(), by_time.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [t, path] : by_time) {
    try {
      Value content = grab_error(path);
      std::error_code ec;
      // Comes after grab_error, so a file on which that throws stays on disk, while one without
      // content is removed before the next is tried. A failed removal is ignored and does not cost
      // the report.
      fs::remove(path, ec);
      if (content.is_null() || content.empty()) continue;
      const Value& first = content.at(0);
      // When the first item equals the error from the stderr pass, the line is still written, but
      // with an empty text in place of the content.
      const bool repeats = first.is_string() && first.as_string() == first_error;
      diagnosis += pyformat(messages::kSubStack, repeats ? std::string() : py_repr(content));
      break;
    } catch (const std::exception& e) {
      logging::print_debug(pyformat(messages::kDiagnosisFileFailed, path.string(), e.what()));
    }
  }
  return diagnosis;
}

}  // namespace vennelcore::process
