#include "vennelcore/pools/executor.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/live_shares.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/owner_handle.h"
#include "vennelcore/pools/poll_timeout.h"
#include "vennelcore/pools/row_block_thread.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/warm_workers.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

struct ExecutorCore {
  virtual ~ExecutorCore() = default;
  // Moves the executor's work along until `done` holds or `deadline` passes.
  virtual void wait_until(const std::function<bool()>& done, Deadline deadline) = 0;
  void wait_for(const TaskFuture& f, Deadline deadline) {
    wait_until([&f] { return f.done(); }, deadline);
  }
};

namespace {

Deadline deadline_after(std::optional<double> seconds) {
  if (!seconds) return std::nullopt;
  const double s = *seconds < 0 ? 0 : *seconds;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

ErrorRecord broken_record() {
  return error_record(BrokenProcessPool::kind_name, std::string(messages::kPoolBrokenWhileRunning));
}

ErrorRecord record_from_fields(const Value& body) {
  ErrorRecord r;
  r.kind = body.get("kind").as_string();
  r.message = body.get("message").as_string();
  r.stack_text = body.get("stack").as_string();
  if (const Value* s = body.find(Value("suggestion")); s != nullptr && s->is_string())
    r.suggestion = s->as_string();
  if (const Value* t = body.find(Value("py_text")); t != nullptr && t->is_string())
    r.py_text = t->as_string();
  return r;
}

ErrorRecord record_from_body(const Value& body) {
  ErrorRecord r = record_from_fields(body);
  if (const Value* causes = body.find(Value("causes")); causes != nullptr && causes->is_list())
    for (const Value& c : causes->as_list()) r.causes.push_back(record_from_fields(c));
  return r;
}

// Waits for `pid` to end; a child another reaper took first is simply gone.
int reap(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Waits until each of `pids` (children not reaped yet) has ended or `until`
// passes, leaving them to be reaped: a process descriptor becomes readable
// when its process ends, so nothing sleeps a fixed time. A kernel without
// process descriptors gets short sleeps instead.
void wait_ended(const std::vector<pid_t>& pids, Clock::time_point until) {
  std::vector<UniqueFd> owned;
  std::vector<struct pollfd> fds;
  bool fallback = false;
  for (pid_t pid : pids) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      owned.emplace_back(fd);
      fds.push_back({fd, POLLIN, 0});
    } else if (errno != ESRCH) {
      fallback = true;
    }
  }
  if (fallback) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(1), until - Clock::now()));
    return;
  }
  std::size_t open = fds.size();
  while (open > 0) {
    const int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(until));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    for (auto& p : fds) {
      if (p.fd >= 0 && p.revents != 0) {
        p.fd = -1;  // poll skips it from now on
        --open;
      }
    }
  }
}

// Reaps a worker whose socket closed: it normally ends at once; one that
// lingers is killed rather than waited for without end.
int reap_closed(pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (Clock::now() >= until) break;
    wait_ended({pid}, until);
  }
  ::kill(pid, SIGKILL);
  return reap(pid);
}

// How a worker ended, for the broken-pool report.
std::string end_text(int status) {
  if (status < 0) return std::string(messages::kWorkerReapedElsewhere);
  if (WIFSIGNALED(status))
    return fmt::format(fmt::runtime(messages::kWorkerKilledBySignal), WTERMSIG(status));
  if (WIFEXITED(status)) return fmt::format(fmt::runtime(messages::kWorkerExited), WEXITSTATUS(status));
  return std::string(messages::kWorkerEnded);
}

// ---------------------------------------------------------------------------
// Worker processes.

struct WorkerSlot {
  int index = 0;  // the worker's place in the pool, kept by a replacement
  pid_t pid = -1;
  UniqueFd fd;
  std::shared_ptr<TaskFuture> current;
  bool exit_sent = false;
  bool alive = true;
  bool parked = false;     // handed to the warm workers when its pool was done
  std::int64_t tasks = 0;  // tasks run over the process's life
  std::string end;         // how it ended, once it has
};

class ProcessCore : public ExecutorCore {
 public:
  explicit ProcessCore(ProcessExecutorOptions options)
      : options_(std::move(options)),
        launcher_(options_.program.empty() ? worker_program() : options_.program) {
    if (options_.max_workers < 1) options_.max_workers = 1;
    // Each worker runs beside the others: its share of the owner's budget.
    // The budget itself is handed out live among the running workers.
    if (options_.bootstrap.thread_share < 1) {
      pool_threads_ = current_thread_budget();
      options_.bootstrap.thread_share = thread_share(pool_threads_, options_.max_workers);
    }
  }

  ~ProcessCore() override {
    finish_after_shutdown();
    end_all();
  }

  std::shared_ptr<TaskFuture> submit(const std::shared_ptr<ProcessCore>& self, std::string task, Value args,
                                     Value kwargs, std::uint32_t seed, std::int64_t attempt) {
    if (shut_down_) throw RuntimeError(std::string(messages::kSubmitAfterShutdown));
    if (broken_) throw BrokenProcessPool(std::string(messages::kPoolNotUsable));
    if (!started_) start();
    auto f = std::make_shared<TaskFuture>();
    f->id = next_id_++;
    f->task = std::move(task);
    f->args = std::move(args);
    f->kwargs = kwargs_forwarding_handle(kwargs, f->handle);
    f->seed = seed;
    f->attempt = attempt;
    f->core = self;
    queue_.push_back(f);
    dispatch();
    return f;
  }

  Value workers() const {
    Value d = Value::dict();
    for (const auto& w : workers_) {
      d.set(Value(static_cast<long>(w.pid)), Value(w.alive ? std::string(messages::kWorkerRunning) : w.end));
    }
    return d;
  }

  std::optional<std::vector<long>> processes() const {
    if (shut_down_) return std::nullopt;
    std::vector<long> pids;
    for (const auto& w : workers_) {
      if (w.alive) pids.push_back(static_cast<long>(w.pid));
    }
    return pids;
  }

  bool broken() const { return broken_; }

  void reap_ended(double grace) {
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(grace));
    for (;;) {
      std::vector<pid_t> left;
      for (auto& w : workers_) {
        if (!w.alive) continue;
        int status = 0;
        const pid_t r = ::waitpid(w.pid, &status, WNOHANG);
        if (r == w.pid || (r < 0 && errno == ECHILD)) {
          w.alive = false;
          w.end = end_text(r == w.pid ? status : -1);
          w.fd.reset();
          if (w.current) {
            w.current->fail(broken_record(), FutureState::Broken);
            w.current.reset();
          }
        } else {
          left.push_back(w.pid);
        }
      }
      if (left.empty() || Clock::now() >= until) return;
      wait_ended(left, until);
    }
  }

  std::vector<long> parked() const {
    std::vector<long> pids;
    for (const auto& w : workers_) {
      if (w.parked) pids.push_back(static_cast<long>(w.pid));
    }
    return pids;
  }

  // Without `wait`, tasks still queued go on to the workers as the work is
  // moved along (a wait on any future); the workers are let go once the
  // queue is empty.
  void shutdown(bool wait) {
    if (retired_ && !wait) return;
    shut_down_ = true;
    if (wait) pump(std::nullopt, [this] { return queue_.empty() && !any_running(); });
    dispatch();
    if (wait) {
      for (auto& w : workers_) {
        if (!w.alive) continue;
        drain_until_eof(w);
      }
    }
  }

  void wait_until(const std::function<bool()>& done, Deadline deadline) override { pump(deadline, done); }

 private:
  bool any_running() const {
    for (const auto& w : workers_) {
      if (w.alive && w.current) return true;
    }
    return false;
  }

  void start() {
    started_ = true;
    Bootstrap b = options_.bootstrap;
    // A worker carries the title its owner has when it starts it, as a
    // forked child would.
    if (b.proctitle.empty()) b.proctitle = system::get_proctitle();
    if (b.program.empty()) b.program = launcher_.program().string();
    b.worker_index = 0;
    open_live_shares(b);
    // One encoding of the bootstrap serves every worker of the pool, and one
    // of its settings part every pool started under the same settings.
    encoded_settings_ = options_.live_settings ? encoded_settings_part(options_.live_settings, b.load_time)
                                               : std::make_shared<const std::string>(encode_payload(
                                                     settings_part_value(b.settings, b.load_time)));
    encoded_bootstrap_ = encode_payload(pool_part_value(b));
    warm_key_ = warm_key(*encoded_settings_, b);
    limits_ = warm_limits();
    const auto wanted = static_cast<std::size_t>(options_.max_workers);
    workers_.reserve(wanted);
    if (limits_.max_idle > 0) adopt_warm(WarmWorkers::instance().take(warm_key_, wanted, limits_));
    // Fresh workers take the places the adopted ones left free.
    std::vector<int> indexes;
    for (std::size_t i = 0; i < wanted && workers_.size() + indexes.size() < wanted; ++i) {
      const bool used = std::any_of(workers_.begin(), workers_.end(),
                                    [i](const WorkerSlot& w) { return w.index == static_cast<int>(i); });
      if (!used) indexes.push_back(static_cast<int>(i));
    }
    if (indexes.empty()) return;
    std::vector<std::string> payloads;
    for (int i : indexes)
      payloads.push_back(encode_payload(
          bootstrap_message(encoded_bootstrap_, i, nullptr, nullptr, encoded_settings_.get())));
    std::vector<SpawnedWorker> spawned = launcher_.launch_all(payloads);
    for (std::size_t k = 0; k < spawned.size(); ++k) {
      WorkerSlot slot;
      slot.index = indexes[k];
      slot.pid = spawned[k].pid;
      slot.fd = std::move(spawned[k].fd);
      workers_.push_back(std::move(slot));
    }
  }

  // The table of live shares, when the pool's workers have threads to hand
  // each other: more than one worker, and a budget above the fixed share.
  void open_live_shares(Bootstrap& b) {
    const int fixed = options_.bootstrap.thread_share;
    if (options_.max_workers < 2 || pool_threads_ <= fixed || b.diagnostics_dir.empty()) return;
    static std::atomic<int> tables{0};
    const std::filesystem::path path =
        std::filesystem::path(b.diagnostics_dir) /
        fmt::format("thread_shares_{}_{}", static_cast<long>(::getpid()), tables.fetch_add(1));
    live_ = LiveShareTable::create(path, options_.max_workers, fixed);
    if (live_) b.live_shares_path = live_->path();
  }

  // Hands the pool's threads out among the workers that run a task now.
  void rebalance_live_shares() {
    if (!live_) return;
    std::vector<bool> running(static_cast<std::size_t>(live_->slots()), false);
    for (const auto& w : workers_)
      if (w.alive && w.current && w.index >= 0 && w.index < live_->slots())
        running[static_cast<std::size_t>(w.index)] = true;
    int own_threads = 0;
    for (int i = 0; i < live_->slots(); ++i)
      if (running[static_cast<std::size_t>(i)]) own_threads += live_->get(i);
    const std::optional<int> runnable =
        options_.host_runnable ? options_.host_runnable() : host::runnable_threads();
    const int processors =
        options_.host_processors > 0 ? options_.host_processors : host::logical_cpu_count();
    const std::vector<int> shares =
        live_shares(running, pool_threads_, options_.bootstrap.thread_share,
                    host_room(own_threads, runnable, processors).value_or(std::numeric_limits<int>::max()));
    for (int i = 0; i < live_->slots(); ++i)
      if (live_->get(i) != shares[static_cast<std::size_t>(i)])
        live_->set(i, shares[static_cast<std::size_t>(i)]);
  }

  // What a worker fixes at its first bootstrap: a parked worker serves only
  // a pool that would have given it the same. The settings part (settings,
  // their lists and the load-time values) as encoded, the program and the
  // owner.
  static std::string warm_key(const std::string& encoded_settings, const Bootstrap& b) {
    std::string key = encoded_settings;
    key += '\0';
    key += b.program;
    key += '\0';
    key += std::to_string(b.parent_pid);
    return key;
  }

  // Hands parked workers this pool's bootstrap, environment and working
  // directory, all at once, and takes each once it says it is ready; one
  // that does not (it ended or stopped while parked) is ended, and a fresh
  // worker is started in its place.
  void adopt_warm(std::vector<WarmWorker> taken) {
    const std::vector<std::string> env = worker_environment();
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    std::vector<int> indexes(taken.size(), -1);
    std::vector<bool> sent(taken.size(), false);
    for (std::size_t k = 0; k < taken.size(); ++k) {
      indexes[k] = static_cast<int>(k);
      try {
        send_message(taken[k].fd.get(), MessageType::Bootstrap,
                     bootstrap_message(encoded_bootstrap_, indexes[k], &env, ec ? nullptr : &cwd,
                                       encoded_settings_.get()));
        sent[k] = true;
      } catch (const std::exception&) {
        // Gone: ended below.
      }
    }
    std::vector<bool> ready(taken.size(), false);
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::vector<struct pollfd> fds;
      std::vector<std::size_t> which;
      for (std::size_t k = 0; k < taken.size(); ++k) {
        if (!sent[k] || ready[k]) continue;
        fds.push_back({taken[k].fd.get(), POLLIN, 0});
        which.push_back(k);
      }
      if (fds.empty()) break;
      const int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(until));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const std::size_t k = which[i];
        std::optional<Message> m;
        try {
          m = recv_message(taken[k].fd.get());
        } catch (const std::exception&) {
          m.reset();
        }
        if (m && m->type == MessageType::Ready) {
          ready[k] = true;
        } else {
          sent[k] = false;  // ended or confused: not handed out
        }
      }
    }
    for (std::size_t k = 0; k < taken.size(); ++k) {
      if (!ready[k]) {
        end_worker(taken[k], std::chrono::milliseconds(200));
        continue;
      }
      WorkerSlot slot;
      slot.index = indexes[k];
      slot.pid = taken[k].pid;
      slot.fd = std::move(taken[k].fd);
      slot.tasks = taken[k].tasks;
      workers_.push_back(std::move(slot));
    }
  }

  // Parks every idle worker of a pool that is done, so that the next pool
  // takes it rather than starting a process.
  void park_idle() {
    if (broken_ || limits_.max_idle <= 0) return;
    for (auto& w : workers_) {
      if (!w.alive || w.exit_sent || w.current) continue;
      if (limits_.max_tasks > 0 && w.tasks >= limits_.max_tasks) continue;
      Value body = Value::dict();
      body.set("idle_seconds", limits_.idle_seconds);
      try {
        send_message(w.fd.get(), MessageType::Park, body);
      } catch (const std::exception&) {
        continue;  // gone: ended as the others are
      }
      WarmWorker warm;
      warm.pid = w.pid;
      warm.fd = std::move(w.fd);
      warm.key = warm_key_;
      warm.tasks = w.tasks;
      w.alive = false;
      w.exit_sent = true;
      w.parked = WarmWorkers::instance().park(std::move(warm), limits_);
      w.end = std::string(w.parked ? messages::kWorkerParked : messages::kWorkerEnded);
    }
  }

  void cancel_queue() {
    for (auto& f : queue_) {
      f->fail(error_record(CancelledError::kind_name, ""), FutureState::Cancelled);
    }
    queue_.clear();
  }

  void send_exit(WorkerSlot& w) {
    if (!w.alive || w.exit_sent) return;
    w.exit_sent = true;
    try {
      send_message(w.fd.get(), MessageType::Exit, Value());
    } catch (const std::exception&) {
      // A worker that is already gone is noticed at the next read.
    }
  }

  void dispatch() {
    hand_out_tasks();
    if (shut_down_) retire_when_drained();
    rebalance_live_shares();
  }

  // After a shutdown, once nothing is queued: idle workers parked, the
  // others told to exit after their task.
  void retire_when_drained() {
    if (retired_ || !queue_.empty()) return;
    retired_ = true;
    park_idle();
    for (auto& w : workers_) send_exit(w);
  }

  void hand_out_tasks() {
    while (!queue_.empty() && !broken_) {
      WorkerSlot* idle = nullptr;
      for (auto& w : workers_) {
        if (w.alive && !w.exit_sent && !w.current) {
          idle = &w;
          break;
        }
      }
      if (idle == nullptr) return;
      std::shared_ptr<TaskFuture> f = queue_.front();
      queue_.pop_front();
      Value body = Value::dict();
      body.set("id", f->id);
      body.set("task", f->task);
      body.set("args", f->args);
      body.set("kwargs", f->kwargs);
      body.set("seed", static_cast<std::int64_t>(f->seed));
      body.set("attempt", f->attempt);
      idle->current = f;
      ++idle->tasks;
      f->set_running();
      try {
        send_message(idle->fd.get(), MessageType::Task, body);
      } catch (const OSError&) {
        on_death(*idle);
      }
    }
  }

  void on_death(WorkerSlot& w) {
    const bool expected = w.exit_sent && !w.current;
    w.alive = false;
    w.fd.reset();
    w.end = end_text(reap_closed(w.pid));
    if (expected) return;
    if (w.current && rerun(w)) return;
    break_pool();
  }

  // Runs the task of a worker that died under it once more, when the owner
  // asks for that, on a worker started in its place. False: the pool breaks.
  bool rerun(WorkerSlot& w) {
    if (!options_.rerun_after_death || shut_down_ || broken_) return false;
    std::optional<Value> kwargs;
    try {
      kwargs = options_.rerun_after_death(*w.current, static_cast<long>(w.pid), w.end);
    } catch (const std::exception&) {
      return false;
    }
    if (!kwargs || !replace(w)) return false;
    std::shared_ptr<TaskFuture> f = std::move(w.current);
    w.current.reset();
    f->kwargs = std::move(*kwargs);
    queue_.push_front(std::move(f));
    return true;
  }

  // A new worker in the place of the dead one, started as the first was.
  bool replace(WorkerSlot& w) {
    try {
      std::vector<SpawnedWorker> spawned = launcher_.launch_all({encode_payload(
          bootstrap_message(encoded_bootstrap_, w.index, nullptr, nullptr, encoded_settings_.get()))});
      if (spawned.size() != 1) return false;
      w.pid = spawned.front().pid;
      w.fd = std::move(spawned.front().fd);
      w.alive = true;
      w.exit_sent = false;
      w.tasks = 0;
      w.end.clear();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void on_readable(WorkerSlot& w) {
    std::optional<Message> m;
    try {
      m = recv_message(w.fd.get());
    } catch (const std::exception&) {
      m.reset();
    }
    if (!m) {
      on_death(w);
      return;
    }
    if (m->type == MessageType::HandleCall) {
      answer_call(w, m->body);
      return;
    }
    if (!w.current || (m->type != MessageType::Result && m->type != MessageType::Error)) return;
    const Value& body = m->body;
    if (body.get("id").as_int() != w.current->id) return;
    std::shared_ptr<TaskFuture> f = std::move(w.current);
    w.current.reset();
    if (m->type == MessageType::Result) {
      f->finish(body.get("value"));
    } else {
      f->fail(record_from_body(body), FutureState::Failed);
    }
  }

  // A call the worker's task made on the stand-in of this process's task
  // handle: run on the handle its task came with, answered when the worker
  // waits for that.
  void answer_call(WorkerSlot& w, const Value& call) {
    const std::optional<Value> answer =
        answer_handle_call(w.current ? w.current->handle.get() : nullptr, call);
    if (!answer) return;
    try {
      send_message(w.fd.get(), MessageType::HandleAnswer, *answer);
    } catch (const OSError&) {
      // A worker that is gone is noticed at the next read.
    }
  }

  void break_pool() {
    if (broken_) return;
    broken_ = true;
    for (auto& w : workers_) {
      if (w.current) {
        w.current->fail(broken_record(), FutureState::Broken);
        w.current.reset();
      }
    }
    for (auto& f : queue_) f->fail(broken_record(), FutureState::Broken);
    queue_.clear();
    // The rest of a broken pool is ended at once, as a broken executor does.
    for (auto& w : workers_) {
      if (!w.alive) continue;
      ::kill(w.pid, SIGTERM);
    }
    for (auto& w : workers_) {
      if (!w.alive) continue;
      w.alive = false;
      w.fd.reset();
      w.end = end_text(reap_closed(w.pid));
    }
  }

  // Reads (and drops) what a worker still sends until it closes its end.
  void drain_until_eof(WorkerSlot& w) {
    while (w.alive) {
      struct pollfd p {
        w.fd.get(), POLLIN, 0
      };
      const int r = ::poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      on_readable(w);
    }
  }

  void pump(Deadline deadline, const std::function<bool()>& done) {
    std::vector<struct pollfd> fds;
    std::vector<WorkerSlot*> owners;
    for (;;) {
      dispatch();
      if (done()) return;
      fds.clear();
      owners.clear();
      for (auto& w : workers_) {
        if (!w.alive) continue;
        fds.push_back({w.fd.get(), POLLIN, 0});
        owners.push_back(&w);
      }
      if (fds.empty()) {
        // Nothing can make progress: what is still queued never runs.
        cancel_queue();
        return;
      }
      const int timeout_ms = deadline ? poll_timeout_ms(*deadline) : -1;
      const int r = ::poll(fds.data(), fds.size(), timeout_ms);
      if (r < 0 && errno != EINTR)
        throw OSError(fmt::format(fmt::runtime(messages::kSocketFailed), "poll", std::strerror(errno)));
      if (r > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
          if (fds[i].revents != 0 && owners[i]->alive) on_readable(*owners[i]);
        }
        continue;
      }
      if (deadline && Clock::now() >= *deadline) return;
    }
  }

  // An executor shut down without waiting still owes its tasks: what is
  // queued goes to the workers and what runs completes before the workers
  // are let go, even when nobody waits on the futures before it goes away.
  void finish_after_shutdown() noexcept {
    if (!shut_down_ || broken_) return;
    try {
      pump(std::nullopt, [this] { return queue_.empty() && !any_running(); });
    } catch (const std::exception&) {
      // A failed poll: what is left is ended below.
    }
  }

  // Ends every worker still there: asks them to exit, gives idle ones a
  // moment, then kills the rest.
  void end_all() {
    for (auto& f : queue_) f->fail(error_record(CancelledError::kind_name), FutureState::Cancelled);
    queue_.clear();
    for (auto& w : workers_) send_exit(w);
    for (auto& w : workers_) w.fd.reset();
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    for (;;) {
      std::vector<pid_t> left;
      for (auto& w : workers_) {
        if (!w.alive) continue;
        int status = 0;
        const pid_t r = ::waitpid(w.pid, &status, WNOHANG);
        if (r == w.pid || (r < 0 && errno == ECHILD)) {
          w.alive = false;
        } else {
          left.push_back(w.pid);
        }
      }
      if (left.empty() || Clock::now() >= until) break;
      wait_ended(left, until);
    }
    for (auto& w : workers_) {
      if (!w.alive) continue;
      ::kill(w.pid, SIGKILL);
      reap(w.pid);
      w.alive = false;
    }
    for (auto& w : workers_) {
      if (w.current) w.current->fail(error_record(CancelledError::kind_name), FutureState::Cancelled);
      w.current.reset();
    }
  }

  ProcessExecutorOptions options_;
  WorkerLauncher launcher_;
  std::vector<WorkerSlot> workers_;
  std::string encoded_bootstrap_;
  std::shared_ptr<const std::string> encoded_settings_;
  std::string warm_key_;
  WarmLimits limits_{};
  std::deque<std::shared_ptr<TaskFuture>> queue_;
  bool started_ = false;
  bool shut_down_ = false;
  // Shut down and the queue drained: the workers let go.
  bool retired_ = false;
  bool broken_ = false;
  std::int64_t next_id_ = 1;
  // The budget the pool's workers share (0: the caller fixed their share)
  // and its live table.
  int pool_threads_ = 0;
  std::unique_ptr<LiveShareTable> live_;
};

class ProcessExecutor : public Executor {
 public:
  explicit ProcessExecutor(ProcessExecutorOptions options)
      : core_(std::make_shared<ProcessCore>(std::move(options))) {}

  std::shared_ptr<TaskFuture> submit(std::string task, Value args, Value kwargs, std::uint32_t seed,
                                     std::int64_t attempt) override {
    return core_->submit(core_, std::move(task), std::move(args), std::move(kwargs), seed, attempt);
  }
  std::optional<std::vector<long>> processes() const override { return core_->processes(); }
  std::vector<long> parked() const override { return core_->parked(); }
  Value workers() const override { return core_->workers(); }
  void shutdown(bool wait) override { core_->shutdown(wait); }
  bool broken() const override { return core_->broken(); }
  void reap_ended(double grace) override { core_->reap_ended(grace); }

 private:
  std::shared_ptr<ProcessCore> core_;
};

// ---------------------------------------------------------------------------
// Threads of the owner.

class ThreadCore : public ExecutorCore {
 public:
  ThreadCore(int max_workers, int thread_share)
      : max_workers_(max_workers < 1 ? 1 : max_workers),
        thread_share_(thread_share > 0 ? thread_share : pool_worker_share(max_workers_)) {}
  ~ThreadCore() override { stop(true); }

  std::shared_ptr<TaskFuture> submit(const std::shared_ptr<ThreadCore>& self, std::string task, Value args,
                                     Value kwargs, std::uint32_t seed, std::int64_t attempt) {
    std::unique_lock lock(mutex_);
    if (shut_down_) throw RuntimeError(std::string(messages::kSubmitAfterShutdown));
    if (threads_.empty()) {
      for (int i = 0; i < max_workers_; ++i) threads_.emplace_back([this] { run(); });
    }
    auto f = std::make_shared<TaskFuture>();
    f->id = next_id_++;
    f->task = std::move(task);
    f->args = std::move(args);
    f->kwargs = std::move(kwargs);
    f->seed = seed;
    f->attempt = attempt;
    f->core = self;
    queue_.push_back(f);
    cv_.notify_all();
    return f;
  }

  void wait_until(const std::function<bool()>& done, Deadline deadline) override {
    std::unique_lock lock(mutex_);
    if (deadline) {
      cv_.wait_until(lock, *deadline, done);
    } else {
      cv_.wait(lock, done);
    }
  }

  // Without `wait` the threads run what is queued and are joined later.
  void stop(bool wait) {
    std::vector<std::thread> threads;
    {
      std::unique_lock lock(mutex_);
      shut_down_ = true;
      cv_.notify_all();
      if (wait) threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  void run() {
    const PoolThreadShare share(ThreadShare{thread_share_});
    for (;;) {
      std::shared_ptr<TaskFuture> f;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return shut_down_ || !queue_.empty(); });
        if (queue_.empty()) return;
        f = queue_.front();
        queue_.pop_front();
        f->set_running();
      }
      Value value;
      std::optional<ErrorRecord> error;
      try {
        value =
            run_task(f->task, TaskCall{.args = f->args, .kwargs = f->kwargs, .attempt = f->attempt}, f->seed);
      } catch (const std::exception& e) {
        error = record_of(e);
      } catch (...) {
        error = error_record(Exception::kind_name, std::string(messages::kUnknownError));
      }
      std::unique_lock lock(mutex_);
      if (error) {
        f->fail(std::move(*error), FutureState::Failed);
      } else {
        f->finish(std::move(value));
      }
      cv_.notify_all();
    }
  }

  int max_workers_;
  int thread_share_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<TaskFuture>> queue_;
  std::vector<std::thread> threads_;
  bool shut_down_ = false;
  std::int64_t next_id_ = 1;
};

class ThreadExecutor : public Executor {
 public:
  ThreadExecutor(int max_workers, int thread_share)
      : core_(std::make_shared<ThreadCore>(max_workers, thread_share)) {}
  ~ThreadExecutor() override { core_->stop(true); }
  std::shared_ptr<TaskFuture> submit(std::string task, Value args, Value kwargs, std::uint32_t seed,
                                     std::int64_t attempt) override {
    return core_->submit(core_, std::move(task), std::move(args), std::move(kwargs), seed, attempt);
  }
  std::optional<std::vector<long>> processes() const override { return std::nullopt; }
  std::vector<long> parked() const override { return {}; }
  Value workers() const override { return Value(); }
  void shutdown(bool wait) override { core_->stop(wait); }
  bool broken() const override { return false; }
  void reap_ended(double) override {}

 private:
  std::shared_ptr<ThreadCore> core_;
};

}  // namespace

int poll_timeout_ms(Clock::time_point until, Clock::time_point now) {
  if (until <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

void TaskFuture::finish(Value value) {
  value_ = std::move(value);
  state_.store(FutureState::Finished, std::memory_order_release);
}

void TaskFuture::fail(ErrorRecord error, FutureState state) {
  error_ = std::move(error);
  state_.store(state, std::memory_order_release);
}

bool TaskFuture::wait(std::optional<double> timeout) {
  if (!done()) {
    if (auto c = core.lock()) c->wait_for(*this, deadline_after(timeout));
  }
  return done();
}

Value TaskFuture::result(std::optional<double> timeout) {
  if (!done()) {
    if (auto c = core.lock()) c->wait_for(*this, deadline_after(timeout));
  }
  switch (state()) {
    case FutureState::Finished:
      return value_;
    case FutureState::Failed:
      rethrow(error_);
    case FutureState::Broken:
      throw BrokenProcessPool(error_.message);
    case FutureState::Cancelled:
      throw CancelledError(std::string(messages::kTaskCancelled));
    case FutureState::Pending:
    case FutureState::Running:
      break;
  }
  if (core.expired()) throw CancelledError(std::string(messages::kTaskCancelled));
  throw PoolTimeout(std::string());
}

bool wait_any(const FutureList& futures, double seconds) {
  const auto any_done = [&futures] {
    return std::any_of(futures.begin(), futures.end(), [](const auto& f) { return f->done(); });
  };
  if (futures.empty() || any_done()) return !futures.empty();
  if (auto c = futures.front()->core.lock()) c->wait_until(any_done, deadline_after(seconds));
  return any_done();
}

void pause_moving(const FutureList& futures, double seconds) {
  const Deadline until = deadline_after(seconds);
  if (!futures.empty()) {
    if (auto c = futures.front()->core.lock()) c->wait_until([] { return false; }, until);
  }
  // An executor with no worker left to wait on returns early.
  const auto left = *until - Clock::now();
  if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
}

std::unique_ptr<Executor> make_process_executor(ProcessExecutorOptions options) {
  refuse_on_row_block_thread("a process executor");
  return std::make_unique<ProcessExecutor>(std::move(options));
}

std::unique_ptr<Executor> make_thread_executor(int max_workers, int thread_share) {
  refuse_on_row_block_thread("a thread executor");
  return std::make_unique<ThreadExecutor>(max_workers, thread_share);
}

}  // namespace vennelcore::pools
