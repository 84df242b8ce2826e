/*
 * Turns POSIX file calls into functions that throw on failure, through raise_os_error, with the
 * caller's path in the message; is_regular_file answers false instead. There are two ways to
 * write, both passing their bytes through write_all: write_file_replace fills a temporary and
 * commits it over the target, while write_file_locked rewrites the file itself under an exclusive
 * flock.
 */
#include "vennelcore/storage/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "framekit/base/temp_file.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::storage {

namespace {

// Closes a descriptor on every way out.
struct Fd {
  // A negative value means that nothing is owned, and the destructor then closes nothing.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor to the caller, who must close it from then on.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

void write_all(int fd, std::string_view data, const std::string& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop moves on by n and repeats; a call
    // interrupted before writing anything is simply repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_os_error(errno, path);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

// The error number comes in by value, so later calls that change errno cannot alter what is
// reported.
void raise_os_error(int err, const std::string& path) {
  const std::string msg = fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path);
  if (err == ENOENT) throw FileNotFoundError(msg);
  if (err == EEXIST) throw FileExistsError(msg);
  throw OSError(msg);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStamp file_stamp_of(const struct stat& st) {
  // Widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
  const auto ns = [](const std::timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{.dev = st.st_dev,
                   .ino = st.st_ino,
                   .size = st.st_size,
                   .mtime_ns = ns(st.st_mtim),
                   .ctime_ns = ns(st.st_ctim)};
}

std::string read_file_bytes(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) raise_os_error(errno, path);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) raise_os_error(errno, path);
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) raise_os_error(EISDIR, path);
  std::string out;
  // The size is only a hint for the allocation. The loop below reads until end of file, so a file
  // that has grown or reports size 0 is still read whole.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_os_error(errno, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void write_file_replace(const std::string& path, std::string_view data, bool sync) {
  if (path.empty()) raise_os_error(ENOENT, path);
  // The temporary (framekit/base/temp_file.h) is removed on any failure; errors
  // name the caller's path, as the temporary name is ours.
  framekit::TempFile tmp;
  if (const int err = tmp.create(path); err != 0) raise_os_error(err, path);
  write_all(tmp.fd(), data, path);
  if (const int err = tmp.commit(sync); err != 0) raise_os_error(err, path);
}

void restrict_to_owner(const std::string& path) {
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) raise_os_error(errno, path);
}

void create_private_directory(const std::string& path) {
  if (path.empty()) raise_os_error(ENOENT, path);
  std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  // "a/b/" keeps its final slash when normalised and so has an empty filename; stepping up gives
  // "a/b", whose parent is "a".
  if (p.filename().empty()) p = p.parent_path();
  std::error_code ec;
  // A parent that cannot be made shows in the mkdir's error below.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (::mkdir(p.c_str(), 0700) == 0) return;
  // Saved at once, because the calls that follow may overwrite errno.
  const int err = errno;
  if (err != EEXIST) raise_os_error(err, path);
  // An existing name is accepted only if it leads to a directory, which includes a symbolic link
  // to one.
  if (!std::filesystem::is_directory(p, ec)) raise_os_error(ENOTDIR, path);
}

void write_file_locked(const std::string& path, std::string_view data, bool o_sync) {
  // Not O_TRUNC: the old content is discarded only once the lock is held.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (o_sync ? O_SYNC : 0);
  // The mode counts only when the file is created; an existing file keeps its own.
  Fd f{::open(path.c_str(), flags, 0600)};
  if (f.fd < 0) raise_os_error(errno, path);
  while (::flock(f.fd, LOCK_EX) != 0) {
    if (errno != EINTR) raise_os_error(errno, path);
  }
  // From here a failure releases the lock by closing the descriptor.
  if (::ftruncate(f.fd, 0) != 0) raise_os_error(errno, path);
  write_all(f.fd, data, path);
  if (::fdatasync(f.fd) != 0) raise_os_error(errno, path);
  if (::fsync(f.fd) != 0) raise_os_error(errno, path);
  ::flock(f.fd, LOCK_UN);
  // Released first, so that the destructor does not close the same number twice. The result is
  // checked because close can still report a failed write.
  if (::close(f.release()) != 0) raise_os_error(errno, path);
}

}  // namespace vennelcore::storage
