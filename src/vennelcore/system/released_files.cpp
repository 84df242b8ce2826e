#include "vennelcore/system/released_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace vennelcore::system {
namespace {

// Past this many pending holds a caller drops its own: the space of removed
// files never waits behind an unbounded queue.
constexpr std::size_t kMaxPendingHolds = 4096;

// Lives as long as the process: its thread waits on the queue until the
// process ends, and what is pending then is closed by the kernel.
class Releaser {
 public:
  // False when the queue is full or the thread cannot be started.
  bool take(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() + busy_ >= kMaxPendingHolds) return false;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    queue_.push_back(fd);
    wake_.notify_all();
    return true;
  }

  void wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }

  std::size_t pending() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + busy_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      const int fd = queue_.front();
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      ::close(fd);
      lock.lock();
      --busy_;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<int> queue_;
  std::size_t busy_ = 0;
  std::thread thread_;
};

Releaser& releaser() {
  static Releaser* const r = new Releaser;  // never destroyed: see the class
  return *r;
}

}  // namespace

HeldFile::HeldFile(const std::string& path)
    : fd_(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

void HeldFile::release_later() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (!releaser().take(fd)) ::close(fd);
}

bool remove_releasing(const std::string& path) {
  HeldFile held(path);
  std::error_code ec;
  if (!std::filesystem::remove(path, ec)) return false;
  held.release_later();
  return true;
}

void wait_for_released_files() { releaser().wait_idle(); }

std::size_t pending_released_files() { return releaser().pending(); }

}  // namespace vennelcore::system
