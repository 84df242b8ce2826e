#include "vennelcore/pools/worker.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/heap_policy.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/live_shares.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/owner_handle.h"
#include "vennelcore/pools/poll_timeout.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::pools {

namespace {

std::unique_ptr<Bootstrap>& bootstrap_slot() {
  static std::unique_ptr<Bootstrap> b;
  return b;
}

// The crash report's path, fixed before any task runs so that the handler
// only uses what is already there.
char g_crash_path[4096] = {0};

void write_text(int fd, const char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

void write_number(int fd, long value) {
  char buf[32];
  char* p = buf + sizeof(buf) - 1;
  *p = '\0';
  const bool negative = value < 0;
  unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  write_text(fd, p);
}

extern "C" void on_fatal_signal(int sig) {
  if (g_crash_path[0] != '\0') {
    const int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      write_text(fd, "Fatal signal ");
      write_number(fd, sig);
      write_text(fd, " in worker ");
      write_number(fd, static_cast<long>(::getpid()));
      write_text(fd, "\n");
      void* frames[64];
      const int n = ::backtrace(frames, 64);
      ::backtrace_symbols_fd(frames, n, fd);
      ::close(fd);
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void arm_crash_report(const std::string& diagnostics_dir) {
  if (diagnostics_dir.empty()) return;
  const std::string path = diagnostics_dir + "/" + std::to_string(::getpid()) + ".stack";
  if (path.size() >= sizeof(g_crash_path)) return;
  std::memcpy(g_crash_path, path.c_str(), path.size() + 1);
  // backtrace loads its unwinder on first use; do that now, not in the handler.
  void* frame[1];
  ::backtrace(frame, 1);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void set_error_fields(Value& d, const ErrorRecord& record) {
  d.set("kind", record.kind);
  d.set("message", record.message);
  d.set("stack", record.stack_text);
  d.set("suggestion", record.suggestion ? Value(*record.suggestion) : Value());
  d.set("py_text", record.py_text ? Value(*record.py_text) : Value());
}

Value error_body(std::int64_t id, const ErrorRecord& record) {
  Value d = Value::dict();
  d.set("id", id);
  set_error_fields(d, record);
  Value::List causes;
  for (const ErrorRecord& cause : record.causes) {
    Value c = Value::dict();
    set_error_fields(c, cause);
    causes.push_back(std::move(c));
  }
  d.set("causes", Value::list(std::move(causes)));
  return d;
}

// Runs one task message and answers it.
void run_one(int fd, const Value& body) {
  const std::int64_t id = body.get("id").as_int();
  ErrorRecord failure;
  try {
    const Value* attempt = body.as_dict().find(Value("attempt"));
    TaskCall call{.args = body.get("args"),
                  .kwargs = body.get("kwargs"),
                  .attempt = attempt != nullptr && attempt->is_int() ? attempt->as_int() : 0};
    const auto seed = static_cast<std::uint32_t>(body.get("seed").as_int());
    Value value = run_task(body.get("task").as_string(), call, seed);
    Value reply = Value::dict();
    reply.set("id", id);
    reply.set("value", std::move(value));
    send_message(fd, MessageType::Result, reply);
    return;
  } catch (const std::exception& e) {
    failure = record_of(e);
  } catch (const ExitRequest& e) {
    failure = error_record("SystemExit", std::to_string(e.code()));
  } catch (const Interrupted& e) {
    failure = error_record("KeyboardInterrupt", e.message());
  }
  send_message(fd, MessageType::Error, error_body(id, failure));
}

}  // namespace

const Bootstrap* current_worker() {
  return bootstrap_slot().get();
}

namespace {

// Takes on the owner's environment: what an earlier pool's tasks set or
// removed is gone.
void take_environment(const std::vector<std::string>& entries) {
  ::clearenv();
  for (const std::string& e : entries) {
    const auto eq = e.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
}

// The settings a worker took on from its owner's encoded settings part: the
// bytes, what they decoded to (never put in force themselves), and a deep
// copy of those made while the worker waits parked, which its next pool puts
// in force when that pool's settings part is the same bytes.
struct KeptSettings {
  std::string encoded;
  config::Config settings;
  config::LoadTimeSnapshot load_time;
  std::shared_ptr<const config::Config> fresh;
};

void apply_framekit_load_options(const config::LoadTimeSnapshot& load_time) {
  framekit::set_warnings_as_errors(load_time.framekit_warnings_as_errors);
  if (load_time.fread_verbose) {
    framekit::set_core_logger([](const std::string& message) { logging::root_logger()->info(message); });
  } else {
    framekit::set_core_logger(nullptr);
  }
}

// The identifier of this process's working column names: drawn here, never
// taken from the owner, and kept for the process's life whichever pools it
// serves (a process forked from a worker draws its own).
const std::string& own_column_identifier() {
  static pid_t drawn_in = 0;
  static std::string drawn;
  if (drawn_in != ::getpid()) {
    drawn = logging::uuid4_text();
    drawn_in = ::getpid();
  }
  return drawn;
}

// Puts the bootstrap's settings and load-time values in force. Either way
// the settings in force are a copy of their own: what the last pool's tasks
// changed in theirs is gone.
void take_settings(BootstrapMessage& start, Bootstrap& b, std::optional<KeptSettings>& kept) {
  if (start.settings_known) {
    std::shared_ptr<const config::Config> fresh = std::move(kept->fresh);
    if (fresh == nullptr) fresh = std::make_shared<const config::Config>(kept->settings.copy());
    config::config().replace(std::move(fresh));
    b.load_time = kept->load_time;
    b.load_time.secret_uuid = own_column_identifier();
    config::set_load_time(b.load_time);
    return;
  }
  config::set_config(b.settings.copy());
  b.load_time.secret_uuid = own_column_identifier();
  config::set_load_time(b.load_time);
  if (start.encoded_settings) {
    kept = KeptSettings{.encoded = std::move(*start.encoded_settings),
                        .settings = std::move(b.settings),
                        .load_time = b.load_time,
                        .fresh = nullptr};
  } else {
    kept.reset();
  }
}

// Waits until `until` (none: for ever) for the next message of a parked
// worker. `timed_out` tells a wait that ran out from an owner that went
// away (nullopt either way).
std::optional<Message> next_while_parked(int fd, std::optional<std::chrono::steady_clock::time_point> until,
                                         bool& timed_out) {
  timed_out = false;
  for (;;) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    const int r = ::poll(&p, 1, until ? poll_timeout_ms(*until) : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) timed_out = true;
    if (r <= 0) return std::nullopt;
    return recv_message(fd);
  }
}

// How long a parked worker waits before it prepares for its next pool: an
// owner that ends the worker instead (the warm set full) says so at once.
constexpr double kParkedPrepareDelaySeconds = 0.002;

// A parked worker's wait for its next pool, at most `idle_seconds` (0: no
// limit). `prepare` runs once no message came within a moment. The heap the
// last pool's tasks freed goes back to the host only once the worker has
// waited a while: the next pool usually comes at once and would fault the
// same pages in again.
std::optional<Message> wait_parked(int fd, double idle_seconds, const std::function<void()>& prepare) {
  using clock = std::chrono::steady_clock;
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s));
  };
  const auto start = clock::now();
  std::optional<clock::time_point> until;
  if (idle_seconds > 0) until = start + seconds(idle_seconds);
  auto trim_at = start + seconds(kParkedTrimDelaySeconds);
  if (until && *until < trim_at) trim_at = *until;
  bool timed_out = false;
  const auto prepare_at = std::min(trim_at, start + seconds(kParkedPrepareDelaySeconds));
  std::optional<Message> m = next_while_parked(fd, prepare_at, timed_out);
  if (m || !timed_out) return m;
  prepare();
  m = next_while_parked(fd, trim_at, timed_out);
  if (m || !timed_out) return m;
  return_freed_heap();
  if (until && clock::now() >= *until) return std::nullopt;
  return next_while_parked(fd, until, timed_out);
}

}  // namespace

int worker_main(int fd, const WorkerOptions& options) {
  // Die with the owner; a worker is never left to run on its own.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Programs a task starts must not hold the owner's socket open: the owner
  // learns that a worker died from that socket closing.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  keep_freed_heap();
  // A worker whose owner handed it no library flags probes as any process
  // does: each probe the one task of a fresh worker, so that a library whose
  // import fails, crashes or hangs costs only that worker.
  install_probe_runner();
  // A task's calls on the stand-in of its owner's task handle go here.
  set_owner_socket(fd);
  try {
    std::optional<Message> m = recv_message(fd);
    if (!m || m->type != MessageType::Bootstrap) return 2;
    // The worker's share of its owner's budget, for as long as it serves
    // this owner's pool.
    std::optional<ThreadBudget> budget;
    std::optional<KeptSettings> kept;
    for (bool first = true;; first = false) {
      BootstrapMessage start = bootstrap_message_from_value(m->body, kept ? &kept->encoded : nullptr);
      auto bootstrap = std::make_unique<Bootstrap>(std::move(start.bootstrap));
      // The owner may have gone before the parent-death signal was armed.
      if (static_cast<long>(::getppid()) != bootstrap->parent_pid) return 3;
      if (start.environment) take_environment(*start.environment);
      if (start.cwd && ::chdir(start.cwd->c_str()) != 0) return 4;
      take_settings(start, *bootstrap, kept);
      // framekit's default thread count: the CPUs this worker may run on (it
      // inherits its owner's affinity mask), as start-up sets it in the owner.
      framekit::set_cpu_count(host::usable_cpu_count());
      // framekit's core logger and strict warnings as its owner's start-up
      // set them.
      apply_framekit_load_options(bootstrap->load_time);
      if (!bootstrap->program.empty()) set_worker_program(bootstrap->program);
      system::set_proctitle(bootstrap->proctitle);
      arm_crash_report(bootstrap->diagnostics_dir);
      // Worker mode of the logging facility comes from the bootstrap alone:
      // only a node's request process publishes on the node's channels.
      logging::set_worker_mode(bootstrap->worker_node);
      if (bootstrap->modelkit_flags)
        utils::set_modelkit_flags(utils::modelkit_flags_from_value(*bootstrap->modelkit_flags));
      bootstrap_slot() = std::move(bootstrap);
      install_process_hooks();
      if (bootstrap_slot()->thread_share > 0) budget.emplace(ThreadShare{bootstrap_slot()->thread_share});
      attach_live_share(bootstrap_slot()->live_shares_path, bootstrap_slot()->worker_index,
                        bootstrap_slot()->thread_share);
      if (options.after_bootstrap) options.after_bootstrap(*bootstrap_slot());
      // A parked worker says when it is ready again: its owner hands it out
      // only then.
      if (!first) send_message(fd, MessageType::Ready, Value());

      for (;;) {
        m = recv_message(fd);
        if (!m || m->type == MessageType::Exit) return 0;
        if (m->type == MessageType::Park) break;
        if (m->type != MessageType::Task) continue;
        run_one(fd, m->body);
        // Asked to end while the task waited for its owner's answer.
        if (owner_asked_exit()) return 0;
      }
      // Parked: the last pool's share and crash report no longer apply, and
      // the memory its tasks freed goes back to the host while it waits.
      budget.reset();
      detach_live_share();
      g_crash_path[0] = '\0';
      system::set_proctitle(std::string(messages::kParkedWorkerTitle));
      const Value* idle = m->body.is_dict() ? m->body.find(Value("idle_seconds")) : nullptr;
      // The next pool most often runs under the same settings: their copy is
      // made while the worker waits for it.
      m = wait_parked(fd, idle != nullptr && idle->is_number() ? idle->as_double() : 0, [&kept] {
        if (kept && kept->fresh == nullptr)
          kept->fresh = std::make_shared<const config::Config>(kept->settings.copy());
      });
      if (!m || m->type != MessageType::Bootstrap) return 0;
    }
  } catch (const std::exception& e) {
    // The owner sees the socket close and reports the pool broken.
    const std::string line =
        fmt::format(fmt::runtime(messages::kWorkerModeFailed), ::getpid(), e.what()) + "\n";
    std::fputs(line.c_str(), stderr);
    return 2;
  }
}

}  // namespace vennelcore::pools
