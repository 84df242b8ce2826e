#include "vennelcore/system/cleanup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
// The verbose lines use the console writer of the logging facility.
#include "vennelcore/system/console.h"
#include "vennelcore/system/messages.h"

namespace vennelcore::system {

namespace fs = std::filesystem;

namespace {

constexpr double kSecondsPerDay = 86400.0;

[[noreturn]] void raise_os_error(int err, const fs::path& path) {
  const std::string text =
      fmt::format("[Errno {}] {}: {}", err, std::strerror(err), core::py_repr_string(path.string()));
  if (err == ENOENT) throw FileNotFoundError(text);
  throw OSError(text);
}

// stat() following links; false with errno set on failure.
bool stat_follow(const fs::path& p, struct stat& st) {
  return ::stat(p.c_str(), &st) == 0;
}

// The entry names of a directory, one level. Fails when it cannot be listed.
std::vector<fs::path> list_dir(const fs::path& path) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) raise_os_error(ec.value(), path);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    out.push_back(path / it->path().filename());
  }
  if (ec) raise_os_error(ec.value(), path);
  return out;
}

// Walks the tree top down without following links to directories below the
// root (a root that is a link to a directory is walked: it is the directory
// the caller named); calls `f` for every entry that is not a directory.
// Unlistable directories are passed over.
template <class F>
void walk_files(const fs::path& root, F&& f) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec))) return;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path dir = pending.back();
    pending.pop_back();
    std::vector<fs::path> subdirs;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::path entry = dir / it->path().filename();
      std::error_code sec;
      // A link to a directory is listed among the files and not entered.
      if (fs::is_directory(fs::symlink_status(entry, sec))) {
        subdirs.push_back(entry);
      } else if (!fs::is_directory(fs::status(entry, sec))) {
        f(entry);
      }
    }
    // Top down in listing order.
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
  }
}

// Removes a tree as far as it can: an entry that cannot be removed stays and
// the walk goes on with the rest (std::filesystem::remove_all stops at the
// first failure). Links are removed as links, never followed.
void remove_tree_best_effort(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entries;
  fs::directory_iterator it(dir, ec);
  if (!ec) {
    for (const fs::directory_iterator end; it != end; it.increment(ec)) entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    std::error_code sec;
    if (fs::is_directory(fs::symlink_status(entry, sec))) {
      remove_tree_best_effort(entry);
    } else {
      fs::remove(entry, sec);
    }
  }
  fs::remove(dir, ec);
}

bool skipped(const fs::path& path, double waited_seconds) {
  printflush_warning(
      fmt::format(fmt::runtime(system_messages::kCleanUpSkipped), path.string(), waited_seconds));
  return false;
}

struct Candidate {
  std::int64_t ctime_sec;
  std::string path;
};

}  // namespace

DirectoryLock::DirectoryLock(const fs::path& dir, bool exclusive,
                             std::optional<std::chrono::duration<double>> wait) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const int op = exclusive ? LOCK_EX : LOCK_SH;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait.value_or(std::chrono::seconds(0)));
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd_, wait ? op | LOCK_NB : op) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && wait && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
      continue;
    }
    busy_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

void remove_simple(const std::optional<fs::path>& path) {
  try {
    if (!path || path->empty()) return;
    std::error_code ec;
    if (!fs::exists(*path, ec)) return;
    const bool is_link = fs::is_symlink(fs::symlink_status(*path, ec));
    if (fs::is_directory(*path, ec)) {
      // A link to a directory is refused by the tree removal: neither the
      // link nor what it points at goes.
      if (is_link) return;
      remove_tree_best_effort(*path);
      return;
    }
    fs::remove(*path, ec);
  } catch (...) {
    // Removal is best effort by contract.
  }
}

std::uintmax_t get_path_size_bytes(const fs::path& path) {
  std::uintmax_t total = 0;
  for (const fs::path& entry : list_dir(path)) {
    struct stat st {};
    if (!stat_follow(entry, st)) {
      if (errno == ENOENT) continue;  // vanished, or a dangling link
      raise_os_error(errno, entry);
    }
    total += static_cast<std::uintmax_t>(st.st_size);
  }
  return total;
}

std::uintmax_t get_fullpath_size_bytes(const fs::path& path) {
  std::uintmax_t total = 0;
  walk_files(path, [&](const fs::path& entry) {
    // No entry is skipped: one gone meanwhile, or a dangling link, fails.
    struct stat st {};
    if (!stat_follow(entry, st)) raise_os_error(errno, entry);
    total += static_cast<std::uintmax_t>(st.st_size);
  });
  return total;
}

bool clean_up_path(const fs::path& path, std::int64_t max_size_bytes, bool verbose,
                   double lock_wait_seconds) {
  const DirectoryLock lock(path, /*exclusive=*/true, std::chrono::duration<double>(lock_wait_seconds));
  if (lock.busy()) return skipped(path, lock_wait_seconds);
  const auto size_bytes = static_cast<std::int64_t>(get_path_size_bytes(path));
  const std::int64_t diff_size = size_bytes - max_size_bytes;
  if (diff_size <= 0) return true;

  // Every status is read before anything is removed; one that cannot be
  // read (gone meanwhile, a dangling link) fails the clean-up here.
  std::vector<Candidate> candidates;
  for (const fs::path& entry : list_dir(path)) {
    struct stat st {};
    if (!stat_follow(entry, st)) raise_os_error(errno, entry);
    if (S_ISREG(st.st_mode))
      candidates.push_back({static_cast<std::int64_t>(st.st_ctim.tv_sec), entry.string()});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.ctime_sec != b.ctime_sec ? a.ctime_sec < b.ctime_sec : a.path < b.path;
  });

  std::int64_t removed_size = 0;
  for (const Candidate& c : candidates) {
    struct stat st {};
    if (!stat_follow(c.path, st)) raise_os_error(errno, c.path);
    removed_size += static_cast<std::int64_t>(st.st_size);
    remove_simple(fs::path(c.path));
    if (verbose) {
      system::printflush_unsafe(system::make_items(
          fmt::format(fmt::runtime(system_messages::kRemovingOldFile), c.path, max_size_bytes)));
    }
    if (removed_size > diff_size) break;
  }
  return true;
}

bool clean_up_fullpath_by_date(const fs::path& path, double days, double lock_wait_seconds) {
  const DirectoryLock lock(path, /*exclusive=*/true, std::chrono::duration<double>(lock_wait_seconds));
  if (lock.busy()) return skipped(path, lock_wait_seconds);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const double now_s = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  walk_files(path, [&](const fs::path& entry) {
    struct stat st {};
    if (!stat_follow(entry, st)) raise_os_error(errno, entry);
    const double ctime =
        static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9;
    const double age_days = std::floor((now_s - ctime) / kSecondsPerDay);
    if (age_days >= days) {
      if (::unlink(entry.c_str()) != 0) raise_os_error(errno, entry);
    }
  });
  return true;
}

}  // namespace vennelcore::system
