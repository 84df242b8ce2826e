#include "vennelcore/pools/worker_outputs.h"

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <vector>

#include "vennelcore/pools/messages.h"
#include "vennelcore/system/released_files.h"

namespace vennelcore::pools {

namespace fs = std::filesystem;

void gather_worker_outputs(const fs::path& diagnostics_dir, const fs::path& dest_dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(diagnostics_dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& p : entries) {
    struct stat sb {};
    // Links and directories are not worker output: they stay (and keep the directory).
    if (::lstat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    fs::path target = dest_dir / p.filename();
    if (fs::exists(target, ec))
      target = dest_dir / (diagnostics_dir.filename().string() + "_" + p.filename().string());
    if (fs::exists(target, ec)) continue;
    fs::rename(p, target, ec);
  }
  // Only when empty. The directory's block is freed off this thread: the
  // owner of a pool that ends goes on at once.
  system::remove_releasing(diagnostics_dir.string());
}

void gather_all_worker_outputs(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> dirs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (name.starts_with(messages::kDiagnosticsPrefix) && it->is_directory(type_ec) &&
        !it->is_symlink(type_ec))
      dirs.push_back(it->path());
  }
  for (const fs::path& d : dirs) gather_worker_outputs(d, dir);
}

}  // namespace vennelcore::pools
