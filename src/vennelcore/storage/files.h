#pragma once
// File primitives of the storage helpers: whole reads, replacing writes
// (temporary name in the same directory, then rename, so another process
// sees the old file or the new one, never a partial one) and locked durable
// writes. Files they create are private to the owner (mode 0600). Failures
// are OSError kinds with the host's "[Errno N] text: 'path'" messages
// (FileNotFoundError for ENOENT).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vennelcore::storage {

[[noreturn]] void raise_os_error(int err, const std::string& path);

// True when `path` names a regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

// What tells one version of a file from another: a rewrite renames a new
// inode into place, a change in place moves the modification time, and a
// change of its access rights the change time.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of what a stat or lstat call found.
FileStamp file_stamp_of(const struct stat& st);

// The whole content of a file.
std::string read_file_bytes(const std::string& path);

// Replaces the file at `path` by `data`. The directory must exist. With
// `sync`, the data reach stable storage before the rename. On failure
// nothing is left under the temporary name and an existing file is kept.
void write_file_replace(const std::string& path, std::string_view data, bool sync = false);

// Sets the mode of `path` to owner read and write only; OSError naming the
// path when it cannot. Files of the writers here are created that way; this
// is for files made by others (a library, a copy) that hold user data.
void restrict_to_owner(const std::string& path);

// Makes the directory `path` with mode 0700 (its missing parents as the
// umask gives them); an existing directory is left as it is. OSError naming
// the path when it cannot be made or something else has its name.
void create_private_directory(const std::string& path);

// The durable write of save_obj_flush, in place: open (created when missing,
// O_SYNC when asked), exclusive flock, truncate, write, fdatasync, fsync,
// unlock, close. Concurrent callers on one path wait for each other, so each
// leaves a whole file behind the previous one.
void write_file_locked(const std::string& path, std::string_view data, bool o_sync);

}  // namespace vennelcore::storage
