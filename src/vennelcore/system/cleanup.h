#pragma once
// Keeping directories in bounds: the feature brain (shared by every
// experiment) is capped in size with `clean_up_path`.
//
// The brain is written and cleaned by many processes at once, so:
//   - `clean_up_path` and `clean_up_fullpath_by_date` hold an exclusive
//     flock on the directory while they run (two clean-ups never race, and a
//     writer that holds a shared DirectoryLock is never cleaned under). They
//     wait for it a bounded time only: a clean-up that cannot have the lock
//     is skipped with a warning (the next one catches up), so a writer that
//     holds its lock, in this process or another, never hangs them;
//   - `get_path_size_bytes` skips an entry that is gone when its size is
//     read (or a dangling link); elsewhere such an entry ends the operation
//     with FileNotFoundError.
// Other file-system failures end an operation with OSError (FileNotFoundError
// for a missing directory), except in `remove_simple`, which never fails.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vennelcore::system {

// How long a clean-up waits for the directory's lock before it is skipped.
inline constexpr double kCleanUpLockWaitSeconds = 5.0;

// A flock on a directory, held while the object lives. Shared for writers,
// exclusive for clean-ups. Without `wait` the constructor waits as long as it
// takes; with it, at most that long, and busy() tells that another holder
// kept the lock. A directory that cannot be opened gives no lock (held() and
// busy() are false) rather than an error.
class DirectoryLock {
 public:
  DirectoryLock(const std::filesystem::path& dir, bool exclusive,
                std::optional<std::chrono::duration<double>> wait = std::nullopt);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Removes whatever stands at `path` (a whole tree for a directory, links as
// links; a link to a directory is left alone); none, "", a missing path or
// a dangling link do nothing. Never fails.
void remove_simple(const std::optional<std::filesystem::path>& path);

// Sum of the sizes (links followed) of the entries of `path`, one level deep;
// a subdirectory adds its own size only. Fails when `path` cannot be listed.
std::uintmax_t get_path_size_bytes(const std::filesystem::path& path);

// Sum of the sizes of all non-directory entries of the tree (links to
// directories not followed, unlistable directories passed over); 0 for a
// missing root or a root that is not a directory.
std::uintmax_t get_fullpath_size_bytes(const std::filesystem::path& path);

// When the directory holds more than `max_size_bytes`, removes its regular
// files oldest first (by status-change second, then by path) until the
// removed bytes exceed the excess. Subdirectories and other entries are
// never removed. With `verbose`, one line per removal: "Removing old file %s
// to save space, limited by %d bytes". False when the directory's lock could
// not be had within `lock_wait_seconds`: nothing was removed, and a warning
// line says so.
bool clean_up_path(const std::filesystem::path& path, std::int64_t max_size_bytes, bool verbose = false,
                   double lock_wait_seconds = kCleanUpLockWaitSeconds);

// Removes the non-directory entries of the tree whose age in whole days
// (floor of (now - ctime) / 86400) is at least `days`.
// False, with a warning line, when skipped as clean_up_path is.
bool clean_up_fullpath_by_date(const std::filesystem::path& path, double days,
                               double lock_wait_seconds = kCleanUpLockWaitSeconds);

}  // namespace vennelcore::system
