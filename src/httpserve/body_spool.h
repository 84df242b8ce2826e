#pragma once
// Where the waiting room keeps a body longer than it holds in memory while
// the body arrives: a file of its own in a folder only this process's user
// may enter, removed from the folder as soon as it is made, so that it goes
// when its last reader closes it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

class SpoolFolder {
 public:
  SpoolFolder() = default;
  ~SpoolFolder() { remove(); }
  SpoolFolder(const SpoolFolder&) = delete;
  SpoolFolder& operator=(const SpoolFolder&) = delete;

  // Makes the folder (mode 0700) in $TMPDIR or /tmp; false when it cannot.
  bool make();
  // Removes the (empty) folder.
  void remove();
  // A new file (mode 0600) already unlinked, or null.
  std::shared_ptr<SpooledBody> open() const;

 private:
  std::string path_;
};

}  // namespace httpserve
