#pragma once
// A ZIP archive of stored (uncompressed) members, as the experiment's
// summary and logs archives are written, or of deflated files, as the vexo
// pipeline's archive is.
//
//   ZipWriter zip(dir / "logs.zip");
//   zip.add_path(dir / "run.log", "run.log");
//   zip.add_path(dir / "a.stack", "details/a.stack");
//   zip.close();
//
// - The archive is written to a temporary beside the target and renamed over
//   it when it is closed, so a reader never sees half an archive; a file of
//   the same name is replaced, never extended.
// - Members keep their file's modification time and Unix mode. A member is
//   copied up to the end its file has while it is read (a log still being
//   written), and its entry records the bytes copied.
// - Entry names may repeat: every added member is an entry of its own.
// - The ZIP64 extensions are written where a size, an offset or the count of
//   entries needs them.
// - When adding a member fails, the archive is cut back to the entries
//   before it and stays valid; `close` then still writes what was added.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/temp_file.h"

namespace vennelcore::storage {

// How the files added with `add_path` are written: stored as they are, or
// deflate-compressed (folders and `add_bytes` entries are always stored).
enum class ZipMethod { stored, deflate };

// What an `add_bytes` entry records beside its bytes: its Unix mode (type
// bits included: S_IFDIR for a folder) and its modification time.
struct ZipMemberAttributes {
  std::uint32_t mode = S_IFREG | 0644;
  std::optional<std::time_t> mtime;  // none: the current time
};

class ZipWriter {
 public:
  // Creates the temporary of `target` (its directory must exist). Throws
  // OSError when it cannot be created.
  explicit ZipWriter(const std::filesystem::path& target, ZipMethod method = ZipMethod::stored);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Closes the archive when `close` was not called (errors are dropped).
  ~ZipWriter();

  // Adds the file or directory at `source` as the entry `name` (a directory
  // gives an empty entry, `name` with "/" appended). Throws OSError when the
  // source cannot be read or the archive written.
  void add_path(const std::filesystem::path& source, const std::string& name);
  // Adds `data` as the entry `name` (by default mode 0644 and the current
  // time). A folder is an entry whose name ends with "/", no data and a
  // mode of S_IFDIR.
  void add_bytes(const std::string& name, std::string_view data, const ZipMemberAttributes& attributes = {});

  // Writes the central directory and puts the archive in place. Throws
  // OSError when that fails (the target is then left as it was).
  void close();
  // Drops what was written: the temporary is removed and the target is left
  // as it was (for a rewrite that must not put a part of itself in place).
  void abandon();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t csize = 0;   // as written: `size` when stored
    std::uint16_t method = 0;  // 0 stored, 8 deflate
    std::uint64_t offset = 0;
    std::uint16_t dos_time = 0, dos_date = 0;
    std::uint32_t mode = 0;  // st_mode
    bool zip64_local = false;
  };

  void write_at_end(const void* data, std::size_t n);
  void write_local_header(const Entry& e);
  void patch_local_header(const Entry& e);
  void cut_back(std::uint64_t offset);
  void copy_stored(int fd, Entry& e, const std::filesystem::path& source);
  void copy_deflated(int fd, Entry& e, const std::filesystem::path& source);

  std::filesystem::path target_;
  ZipMethod method_;
  framekit::TempFile temp_;
  std::uint64_t end_ = 0;  // bytes written so far
  std::vector<Entry> entries_;
  bool closed_ = false;
};

}  // namespace vennelcore::storage
