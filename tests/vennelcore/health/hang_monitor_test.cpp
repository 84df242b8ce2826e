#include "vennelcore/health/hang_monitor.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vennelcore::health {
namespace {

class Reports {
 public:
  void add(const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
  }
  // Waits up to `secs` for a report holding `text`.
  bool wait_for(const std::string& text, double secs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (std::chrono::steady_clock::now() < until) {
      if (has(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return has(text);
  }
  bool has(const std::string& text) {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A blocked thread is reported once it has stood still long enough, and
// again when it moves on; a thread that keeps computing is never reported.
TEST(HangMonitor, ReportsStillThreadsAndTheirRecovery) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<pid_t> blocked_tid{0}, busy_tid{0};
  std::atomic<bool> stop_busy{false};
  std::thread blocked([&] {
    pthread_setname_np(pthread_self(), "vz_blocked");
    blocked_tid = ::gettid();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    // Moving again: some CPU time, then it ends.
    volatile double x = 0;
    for (int i = 0; i < 20000000; ++i) x = x + i;
  });
  std::thread busy([&] {
    pthread_setname_np(pthread_self(), "vz_busy");
    busy_tid = ::gettid();
    volatile double x = 0;
    while (!stop_busy) x = x + 1;
  });
  while (!blocked_tid || !busy_tid) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  Reports reports;
  HangMonitor monitor({.frozen_after = 0.3, .interval = 0.05, .report = [&](const std::string& l) {
                         reports.add(l);
                       }});
  EXPECT_TRUE(monitor.running());
  const std::string hang = "Thread " + std::to_string(blocked_tid) + " \"vz_blocked\" has not moved for ";
  EXPECT_TRUE(reports.wait_for(hang, 5));
  EXPECT_FALSE(reports.has("Thread " + std::to_string(blocked_tid) + " \"vz_blocked\" moves again"));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(reports.wait_for("Thread " + std::to_string(blocked_tid) + " \"vz_blocked\" moves again after ", 5));
  EXPECT_FALSE(reports.has("\"vz_busy\""));
  stop_busy = true;
  busy.join();
  blocked.join();
  monitor.stop();
  EXPECT_FALSE(monitor.running());
  monitor.stop();  // a second stop is harmless
}

// The sample sees every thread of the process with its name, also names
// that hold blanks and parentheses.
TEST(HangMonitor, SampleListsThreadsByName) {
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};
  std::thread t([&] {
    pthread_setname_np(pthread_self(), "a (b) c");
    tid = ::gettid();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!tid) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool seen_self = false, seen_other = false;
  for (const auto& s : sample_threads()) {
    seen_self = seen_self || s.tid == ::gettid();
    if (s.tid == tid) {
      seen_other = true;
      EXPECT_EQ(s.name, "a (b) c");
      EXPECT_NE(s.state, '?');
    }
  }
  done = true;
  t.join();
  EXPECT_TRUE(seen_self);
  EXPECT_TRUE(seen_other);
}

}  // namespace
}  // namespace vennelcore::health
