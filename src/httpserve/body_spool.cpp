#include "httpserve/body_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

bool SpoolFolder::make() {
  remove();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vennel-uploads-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return false;
  path_ = name.data();
  return true;
}

void SpoolFolder::remove() {
  if (path_.empty()) return;
  ::rmdir(path_.c_str());
  path_.clear();
}

std::shared_ptr<SpooledBody> SpoolFolder::open() const {
  if (path_.empty()) return nullptr;
  std::string pattern = path_ + "/body-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(name.data());
  return std::make_shared<SpooledBody>(fd);
}

}  // namespace httpserve
