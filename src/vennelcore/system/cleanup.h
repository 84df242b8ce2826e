#pragma once
// Keeping directories in bounds: the feature brain (shared by every
// experiment) is capped in size with `clean_up_path`.
//
// The brain is written and cleaned by many processes at once, so:
//   - `clean_up_path` and `clean_up_fullpath_by_date` hold an exclusive
//     flock on the directory while they run (two clean-ups never race, and a
//     writer that holds a shared DirectoryLock is never cleaned under);
//   - an entry that vanishes while an operation runs is skipped, never an
//     error: another process removed or renamed it.
// Other file-system failures end an operation with OSError (FileNotFoundError
// for a missing directory), except in `remove_simple`, which never fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vennelcore::system {

// A flock on a directory, held while the object lives. Shared for writers,
// exclusive for clean-ups. A directory that cannot be opened gives no lock
// (held() is false) rather than an error.
class DirectoryLock {
 public:
  DirectoryLock(const std::filesystem::path& dir, bool exclusive);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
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
// to save space, limited by %d bytes".
void clean_up_path(const std::filesystem::path& path, std::int64_t max_size_bytes, bool verbose = false);

// Removes the non-directory entries of the tree whose age in whole days
// (floor of (now - ctime) / 86400) is at least `days`.
void clean_up_fullpath_by_date(const std::filesystem::path& path, double days);

}  // namespace vennelcore::system
