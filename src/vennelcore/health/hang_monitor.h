#pragma once
// The hanging-thread monitor: a thread of this process that samples every
// other thread of the process and reports each one that has not moved for
// a while, and again once it moves on. A thread has not moved while its
// CPU time, its scheduler state and the kernel function it waits in all
// stay the same (read from /proc/self/task). A debugging aid: it only reads
// and reports, and costs one read of /proc per thread and sample.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vennelcore::health {

struct HangMonitorOptions {
  // Seconds a thread may stay still before it is reported.
  double frozen_after = 30;
  // Seconds between two samples.
  double interval = 1;
  // Receives each report (a hang, and the end of one); called on the monitor's thread.
  std::function<void(const std::string&)> report;
};

// One thread as a sample sees it.
struct ThreadSample {
  pid_t tid = 0;
  std::string name;
  char state = '?';
  unsigned long long cpu_ticks = 0;
  std::string wchan;  // "" when the kernel does not say
};

// The threads of this process, in the order /proc lists them.
std::vector<ThreadSample> sample_threads();

class HangMonitor {
 public:
  explicit HangMonitor(HangMonitorOptions options);
  ~HangMonitor();
  HangMonitor(const HangMonitor&) = delete;
  HangMonitor& operator=(const HangMonitor&) = delete;
  // Ends the sampling thread and waits for it; a second call does nothing.
  void stop();
  bool running() const;

 private:
  struct Watch {
    ThreadSample last;
    double still_since = 0;
    bool reported = false;
  };
  void run();
  void sample(double now);

  HangMonitorOptions options_;
  pid_t own_tid_ = 0;
  std::map<pid_t, Watch> watches_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vennelcore::health
