/*
 * Runs a background thread that samples the threads of this process at a fixed interval and
 * compares each with its previous sample. The watch kept per thread id remembers since when the
 * thread has been still and whether that was reported, so each standstill gives one hang report
 * and, if the thread moves again, one closing report. The mutex and condition variable serve just
 * to end the loop; the watches belong to the sampling thread alone.
 */
#include "vennelcore/health/hang_monitor.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/health/messages.h"

namespace vennelcore::health {

namespace {

// A steady clock keeps standstill times right when the wall clock is set.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string read_small(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "tid (name) S ... utime stime ...": the name may hold blanks and parentheses,
// so the fields after it are counted from the last ')'.
bool parse_stat(const std::string& text, ThreadSample& s) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  s.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field && fields.size() < 13) fields.push_back(field);
  // After the name: state (3rd field of the line), then utime and stime are the 14th and 15th.
  if (fields.size() < 13) return false;
  s.state = fields[0].empty() ? '?' : fields[0][0];
  try {
    // The fields start at the third of the line, so indexes 11 and 12 are the 14th and 15th, utime
    // and stime.
    s.cpu_ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool same_place(const ThreadSample& a, const ThreadSample& b) {
  return a.state == b.state && a.cpu_ticks == b.cpu_ticks && a.wchan == b.wchan;
}

}  // namespace

std::vector<ThreadSample> sample_threads() {
  std::vector<ThreadSample> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    ThreadSample s;
    try {
      s.tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    } catch (const std::exception&) {
      continue;
    }
    // A thread that ended between the listing and the read is skipped.
    if (!parse_stat(read_small(e.path() / "stat"), s)) continue;
    s.wchan = read_small(e.path() / "wchan");
    if (s.wchan == "0") s.wchan.clear();
    out.push_back(std::move(s));
  }
  return out;
}

HangMonitor::HangMonitor(HangMonitorOptions options) : options_(std::move(options)) {
  // The thread starts in the constructor body, when all members it uses are already built.
  thread_ = std::thread([this] { run(); });
}

HangMonitor::~HangMonitor() { stop(); }

void HangMonitor::stop() {
  {
    // Setting the flag under the mutex keeps the wake-up from slipping in between the loop's check
    // of the flag and its wait.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool HangMonitor::running() const {
  std::lock_guard lock(mu_);
  return !stopping_ && thread_.joinable();
}

void HangMonitor::run() {
  own_tid_ = ::gettid();
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // Sampling and reporting run without the lock, so stop() can set its flag and running() can
    // answer meanwhile.
    lock.unlock();
    try {
      sample(now_seconds());
    } catch (const std::exception&) {
      // A sample that cannot be read or reported is skipped; the next one tries again.
    }
    lock.lock();
    cv_.wait_for(lock, std::chrono::duration<double>(options_.interval), [this] { return stopping_; });
  }
}

void HangMonitor::sample(double now) {
  // The new map is filled from the threads seen now, so one that has ended drops out, without a
  // closing report.
  std::map<pid_t, Watch> next;
  for (auto& s : sample_threads()) {
    if (s.tid == own_tid_) continue;
    const auto it = watches_.find(s.tid);
    Watch w;
    if (it == watches_.end()) {
      w.last = std::move(s);
      w.still_since = now;
    } else if (same_place(it->second.last, s)) {
      w = it->second;
      // With frozen_after 30, a thread first seen at 100 and still unmoved at 130 is reported with
      // 30 seconds; if it moves at 145, the closing report says 45.
      if (!w.reported && now - w.still_since >= options_.frozen_after) {
        w.reported = true;
        if (options_.report)
          options_.report(core::pyformat(
              msg::kThreadHangs, {Value(static_cast<std::int64_t>(w.last.tid)), Value(w.last.name),
                                  Value(now - w.still_since), Value(std::string(1, w.last.state)),
                                  Value(w.last.wchan.empty() ? std::string("?") : w.last.wchan)}));
      }
    } else {
      if (it->second.reported && options_.report)
        options_.report(core::pyformat(msg::kThreadMoves, {Value(static_cast<std::int64_t>(s.tid)),
                                                           Value(s.name), Value(now - it->second.still_since)}));
      // `w` is a fresh watch here, so its reported flag is false and a later standstill is
      // reported anew.
      w.last = std::move(s);
      w.still_since = now;
    }
    next.emplace(w.last.tid, std::move(w));
  }
  // Reached only when no report threw. Otherwise the old watches stay, and the next sample
  // compares against them and may repeat reports.
  watches_ = std::move(next);
}

}  // namespace vennelcore::health
