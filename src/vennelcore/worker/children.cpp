/*
 * Runs each task in a child process and turns the way it ends into an outcome for the parent's
 * task handle. start launches the child, sends it the task and hands its socket to a reaper
 * thread, which reads the answer, waits for the process, cleans up and reports. The reapers share
 * the pid tables with the waiting calls under one mutex, while a second mutex guards the list of
 * threads. Callers ask wait_for_room before start, which does not check the cap itself.
 */
#include "vennelcore/worker/children.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/bootstrap.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/node_task.h"
#include "vennelcore/worker/task.h"
#include "vennelcore/worker/task_claims.h"

namespace vennelcore::worker {

namespace {

// The settings are encoded twice: once as the bootstrap value, then again inside the message that
// carries it. The program, node flag and node name replace what the current process had.
std::string bootstrap_payload(const std::string& node_name) {
  pools::Bootstrap b = pools::bootstrap_of_current_process();
  b.program = pools::worker_program().string();
  b.worker_node = true;
  b.node_name = node_name;
  return pools::encode_payload(pools::bootstrap_message(pools::encode_payload(pools::to_value(b)), 0));
}

std::string signal_text(int sig) {
  const char* abbrev = ::sigabbrev_np(sig);
  // The abbreviation lacks its prefix, so signal 9 gives "KILL" and then "SIGKILL"; a signal
  // without one yields null and takes the fallback name.
  return abbrev ? std::string("SIG") + abbrev : system::signal_name(sig);
}

std::string end_text(pid_t pid, int status) {
  if (WIFSIGNALED(status))
    return fmt::format(fmt::runtime(messages::kChildSignal), pid, signal_text(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return fmt::format(fmt::runtime(messages::kChildExit), pid, WEXITSTATUS(status));
  // Reached by a child that exited with status 0 but sent no readable answer.
  return fmt::format(fmt::runtime(messages::kChildNoAnswer), pid);
}

}  // namespace

void on_subprocess_done(Task& parent, const ChildOutcome& outcome) {
  if (outcome.error) {
    system::write_all(2, *outcome.error + "\n");
    // When the child already sent its own end, the error is still printed above but the task is
    // not failed a second time.
    if (!outcome.final_reported) parent.failed(ValueMap{{"key", parent.key}, {"error", *outcome.error}});
  }
}

// A cap of 0 becomes 1, since with 0 no size would ever be below it and wait_for_room could not
// succeed.
Children::Children(std::size_t cap) : cap_(cap == 0 ? 1 : cap), shared_(std::make_shared<Shared>()) {}

Children::~Children() {
  end_all();
}

void Children::end_all() {
  {
    std::lock_guard lock(shared_->mu);
    for (const auto& [pid, cid] : shared_->cids) ::kill(pid, SIGKILL);
  }
  // The pid lock is released before joining because each reaper takes it to finish; holding it
  // here would deadlock.
  std::lock_guard lock(threads_mu_);
  for (auto& r : reapers_) {
    if (r.thread.joinable()) r.thread.join();
  }
  reapers_.clear();
}

// With a cap of 2 and two pids listed this waits; once a reaper erases one, 1 < 2 gives true. Room
// is tested before keep_waiting, which runs with the mutex held and so must not call running() or
// wait_idle().
bool Children::wait_for_room(const std::function<bool()>& keep_waiting) {
  std::unique_lock lock(shared_->mu);
  for (;;) {
    if (shared_->pids.size() < cap_) return true;
    if (keep_waiting && !keep_waiting()) return false;
    shared_->cv.wait_for(lock, std::chrono::milliseconds(100));
  }
}

std::size_t Children::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->pids.size();
}

void Children::wait_idle() {
  std::unique_lock lock(shared_->mu);
  shared_->cv.wait(lock, [&] { return shared_->pids.empty(); });
}

void Children::start(std::shared_ptr<Task> parent, const Task& clone, const ValueMap& params,
                     std::optional<std::filesystem::path> remove_after) {
  pools::WorkerLauncher launcher(pools::worker_program(), kNodeTaskCommand);
  // Started on the launcher's long-lived threads: a child's parent-death
  // signal follows the thread that started it.
  std::vector<pools::SpawnedWorker> spawned =
      launcher.launch_all({bootstrap_payload(parent->processor_name)});
  pools::SpawnedWorker child = std::move(spawned.front());
  const pid_t pid = child.pid;
  // The pid is not yet listed, so a failed send must kill and reap the child here; no reaper
  // exists to do it.
  try {
    pools::send_message(
        child.fd.get(), pools::MessageType::Task,
        Value::dict({{"id", 1},
                     {"task", kNodeTaskName},
                     {"args", Value::list()},
                     {"kwargs", Value::dict({{"task", clone.to_value()}, {"params", Value(params)}})},
                     {"seed", 0}}));
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw;
  }
  {
    std::lock_guard lock(shared_->mu);
    shared_->pids.insert(pid);
    shared_->cids[pid] = clone.cid;
  }
  auto shared = shared_;
  std::lock_guard lock(threads_mu_);
  // Reapers of children that already ended are joined as new ones start.
  std::erase_if(reapers_, [](Reaper& r) {
    // The flag is set as a reaper's last step, so this join waits only for the thread to wind
    // down.
    if (!r.finished->load()) return false;
    r.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread reaper([shared, finished, parent = std::move(parent), pid, fd = std::move(child.fd),
                      remove_after = std::move(remove_after)]() mutable {
    ChildOutcome outcome;
    std::optional<pools::Message> answer;
    try {
      answer = pools::recv_message(fd.get());
    } catch (const std::exception&) {
      answer.reset();
    }
    if (answer && answer->type == pools::MessageType::Result) {
      const Value& v = answer->body.get("value");
      if (const Value* e = v.find("error"); e && e->is_string()) outcome.error = e->as_string();
      if (const Value* f = v.find("final"); f && f->is_bool()) outcome.final_reported = f->as_bool();
      if (const Value* r = v.find("returned"); r && r->is_bool()) outcome.returned = r->as_bool();
    } else if (answer && answer->type == pools::MessageType::Error) {
      outcome.error = answer->body.get("message", Value("")).as_string();
    }
    try {
      if (answer) pools::send_message(fd.get(), pools::MessageType::Exit, Value());
    } catch (const std::exception&) {
    }
    // Closed before the wait, so a child still reading its socket meets the end of the stream.
    fd.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      // Only cids drops the pid now, which stops end_all from signalling it; pids keeps it until
      // the report is done, so wait_idle also covers the cleanup.
      std::lock_guard lock(shared->mu);
      shared->cids.erase(pid);
    }
    // Without an answer the exit status is the only evidence, which is why this follows waitpid.
    if (!answer) outcome.error = end_text(pid, status);
    if (remove_after && !outcome.returned) {
      storage::remove(remove_after->string());
      release_task_folder(*remove_after);
    }
    try {
      on_subprocess_done(*parent, outcome);
    } catch (const std::exception& e) {
      print_error(e);
    }
    std::lock_guard lock(shared->mu);
    shared->pids.erase(pid);
    shared->cv.notify_all();
    finished->store(true);
  });
  reapers_.push_back(Reaper{.thread = std::move(reaper), .finished = std::move(finished)});
}

}  // namespace vennelcore::worker
