#pragma once
// Where the waiting room keeps a body longer than it holds in memory while
// the body arrives: a file no other user may read, without a name, so that
// it goes when its last reader closes it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace httpserve {

class SpooledBody {
 public:
  explicit SpooledBody(int fd) : fd_(fd) {}
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  // Adds bytes at the end; false when the file takes them not all.
  bool append(const char* data, std::size_t n);
  // The bytes written.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes from `offset`.
  ssize_t read_at(char* data, std::size_t n, std::uint64_t offset) const;

 private:
  const int fd_;
  std::uint64_t size_ = 0;
};

// A new file of its own (mode 0600) in $TMPDIR or /tmp, with no name (or
// one removed at once), so that nothing of it is left once it is closed,
// even when the process is killed; null when none can be made.
std::shared_ptr<SpooledBody> open_spooled_body();

}  // namespace httpserve
