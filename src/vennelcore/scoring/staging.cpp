/*
 * Serialises builds with a file lock and swaps finished folders into place. `fresh_sibling` makes
 * a work folder next to the destination, so the renames in `put_in_place` stay within one parent
 * folder. An `OwnedDir` owns its folder for as long as its path is non-empty, and clearing the
 * path is what hands the folder over.
 */
#include "vennelcore/scoring/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

BuildLock::BuildLock(const fs::path& file, const logging::LoggerArg& logger,
                     std::string_view waiting_message) {
  // Close-on-exec matters for the lock: a program started meanwhile would otherwise inherit the
  // descriptor and could hold the flock after this object closes its own.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw OSError(fmt::format("cannot open {}", file.string()));
  // Tried without blocking first, so the message is logged only when there is a wait.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  logging::loggerinfo(logger, core::pyformat(waiting_message, Value(file.parent_path().string())));
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) throw OSError(fmt::format("cannot lock {}", file.string()));
}

BuildLock::~BuildLock() {
  ::close(fd_);
}

OwnedDir::~OwnedDir() {
  if (path.empty()) return;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path fresh_sibling(const fs::path& dir, std::string_view stem) {
  std::random_device rd;
  for (;;) {
    fs::path p = dir / fmt::format("{}.tmp-{:08x}", stem, rd());
    // False means the name already exists, so another is tried; other failures throw. A draw of 42
    // for stem "pkg" gives "pkg.tmp-0000002a".
    if (fs::create_directory(p)) return p;
  }
}

fs::path package_archive(const fs::path& work, std::string_view name) {
  const fs::path archive = work / name;
  if (!fs::is_regular_file(archive))
    throw RuntimeError(core::pyformat(kWheelNoArchive, Value(std::string(name))));
  storage::restrict_to_owner(archive.string());
  return archive;
}

void put_in_place(OwnedDir& work, const fs::path& dest) {
  if (fs::exists(dest)) {
    OwnedDir old{fresh_sibling(dest.parent_path(), dest.filename().string() + ".old")};
    // The fresh folder served to find an unused name; it goes so that `dest` can take that name.
    fs::remove(old.path);
    fs::rename(dest, old.path);
  }
  fs::rename(work.path, dest);
  work.path.clear();
}

}  // namespace vennelcore::scoring
