#pragma once
// One long-lived child process and its line protocol: each query writes one
// input line; the child answers with non-empty lines ended by an empty one,
// and the answer is those lines joined without their line breaks.
//
// Queries reach the child one at a time. A query whose deadline passes keeps
// its place: its late answer is read and dropped, so later answers still
// pair with their queries. A child whose framing is in doubt (its output
// ended while it goes on running unasked to stop, a line over the limit, a
// read error, an answer nobody asked for) fails every query waiting on it
// and is killed.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "forkwell/log.h"

namespace forkwell {

using Clock = std::chrono::steady_clock;

// A query's outcome: an answer, or an error text. `timed_out` marks the
// deadline passing before the answer.
struct Answer {
  std::optional<std::string> output{};
  std::optional<std::string> error{};
  bool timed_out = false;
};

class Child : public std::enable_shared_from_this<Child> {
 public:
  // Called once, from the child's own waiter thread, when it has ended; the
  // text is the end status ("" for status 0, else "exit status N" or
  // "signal: killed").
  using OnExit = std::function<void(const std::shared_ptr<Child>&, const std::string& status)>;

  // Starts `command` (its program an absolute path) with pipes to its
  // standard input and from its standard output, its standard error shared
  // with the service's, an empty signal mask, default SIGINT, SIGTERM and
  // SIGPIPE handling, no descriptor above 2 and the service's environment.
  // Throws std::runtime_error with the stdin/stdout/start failure text.
  static std::shared_ptr<Child> spawn(const Command& command, OnExit on_exit);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Serves one query; waits for earlier queries of this child first. Fails
  // at once when more than `max_waiting` queries already wait.
  Answer query(const std::string& input, Clock::time_point deadline, std::size_t max_waiting);

  const Command& command() const { return command_; }
  pid_t pid() const { return pid_; }
  // Waits until no query holds the child, or until the deadline.
  bool wait_unused(Clock::time_point deadline);
  // No query holds or waits for the child and it has been unused for `idle`.
  bool idle_for(Clock::duration idle, Clock::time_point now) const;
  // Waits for the end, up to the deadline.
  bool wait_ended(Clock::time_point deadline);
  void signal(int sig);
  // Asks the child to end (SIGTERM): its output closing is then no sign of
  // lost framing.
  void stop();

 private:
  explicit Child(Command command);
  void read_output();
  void wait_for_end();
  void fail_pending(const std::string& why);
  // Waits a little for the end of a child whose output has closed; true
  // when it ended or had been asked to.
  bool ends_after_output();

  Command command_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  OnExit on_exit_;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> answers_;  // read, not yet taken
  std::size_t owed_to_dropped_ = 0;  // answers that belong to queries that gave up
  std::optional<std::string> broken_;  // why no answer can come any more
  std::size_t waiting_ = 0;
  bool in_query_ = false;  // a query holds the child
  Clock::time_point last_used_;
  bool reaped_ = false;       // ended: no signal may reach its pid any more
  bool stopping_ = false;     // asked to end
  bool ended_ = false;        // reaped and its queries released
  bool output_done_ = false;  // the reader has stopped
};

}  // namespace forkwell
