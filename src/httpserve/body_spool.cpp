/*
 * Appends write at the descriptor's own position while reads name their offset, so reading never
 * moves the place where the next append lands.
 */
#include "httpserve/body_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace httpserve {

SpooledBody::~SpooledBody() {
  ::close(fd_);
}

bool SpooledBody::append(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t m = ::write(fd_, data, n);
    if (m < 0 && errno == EINTR) continue;
    if (m <= 0) return false;
    data += m;
    n -= static_cast<std::size_t>(m);
    // Counted per write, so a failed append still leaves its partial bytes in the size: 6 of 10
    // taken, then an error, adds 6 and returns false.
    size_ += static_cast<std::uint64_t>(m);
  }
  return true;
}

ssize_t SpooledBody::read_at(char* data, std::size_t n, std::uint64_t offset) const {
  ssize_t m = -1;
  do {
    m = ::pread(fd_, data, n, static_cast<off_t>(offset));
  } while (m < 0 && errno == EINTR);
  return m;
}

std::shared_ptr<SpooledBody> open_spooled_body() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, removed at once.
    std::string pattern = folder + "/vennel-upload-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(name.data());
  }
  return std::make_shared<SpooledBody>(fd);
}

}  // namespace httpserve
