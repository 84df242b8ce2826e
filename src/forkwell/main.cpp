// forkwell: keeps one long-lived child process per command list and answers
// HTTP queries with the child's answer to one input line.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "forkwell/allow_list.h"
#include "forkwell/http.h"
#include "forkwell/log.h"
#include "forkwell/manager.h"
#include "forkwell/messages.h"
#include "forkwell/options.h"
#include "framekit/base/temp_file.h"
#include "httpserve/token_file.h"

namespace {

using namespace forkwell;
namespace fs = std::filesystem;

[[noreturn]] void finish(int status) {
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void refuse_start(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  finish(2);
}

std::string read_token(const std::string& path) {
  const httpserve::TokenFile t = httpserve::read_token_file(path);
  if (t.fault != httpserve::TokenFileFault::none) refuse_start(httpserve::token_file_refusal(path, t));
  return t.token;
}

AllowList read_allow_list(const ServerOpts& o) {
  try {
    if (!o.allow_file.empty()) return AllowList::from_file(o.allow_file);
    return AllowList::on_demand_scorers(fs::absolute(o.data_dir).lexically_normal().string());
  } catch (const std::invalid_argument& e) {
    refuse_start(e.what());
  }
}

// Written as the frame library's writers write a target (framekit/base/
// temp_file.h): a regular file (or none) replaced whole through a temporary
// name, readable by all as a file open(2) makes; a FIFO, a character device
// or /dev/stdout written in place; a disk, a directory, or a link or node of
// another user refused. A port file that cannot be written ends the start:
// whoever waits for it would wait for ever.
void write_port_file(const std::string& path, int port) {
  const std::string text = std::to_string(port) + "\n";
  if (const int err = framekit::write_whole_target(path, text, framekit::default_file_mode()); err != 0) {
    log_line(
        {msg::kStartupFailed, fmt::format(fmt::runtime(msg::kPortFileFailed), path, std::strerror(err))});
    finish(1);
  }
}

// Sleeps `tick` between checks until the process ends.
void run_ticker(Manager& manager, std::chrono::seconds tick) {
  for (;;) {
    std::this_thread::sleep_for(tick);
    manager.tick(Clock::now());
  }
}

// The host and port of an ip:port address, or the reason it is not one.
struct ListenAddress {
  std::string host{};
  int port = -1;
  std::string error{};
};

ListenAddress parse_address(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return {.error = fmt::format(fmt::runtime(msg::kMissingPort), address)};
  ListenAddress a{.host = address.substr(0, colon)};
  const std::string port_text = address.substr(colon + 1);
  try {
    std::size_t used = 0;
    a.port = std::stoi(port_text, &used);
    if (used != port_text.size() || a.port < 0 || a.port > 65535) a.port = -1;
  } catch (const std::exception&) {
    a.port = -1;
  }
  if (a.port < 0) return {.error = fmt::format(fmt::runtime(msg::kBadPort), address)};
  if (a.host.empty()) a.host = "0.0.0.0";
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOpts parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.opts) {
    std::fputs(parsed.message.c_str(), stderr);
    finish(2);
  }
  const ServerOpts o = *parsed.opts;
  const std::string token = read_token(o.token_file);
  AllowList allow = read_allow_list(o);
  // SIGINT and SIGTERM are taken by this thread alone; a dead child's pipe
  // gives a write error, not a signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  ManagerLimits limits;
  limits.idle = std::chrono::seconds(o.idle_limit);
  limits.grace = std::chrono::seconds(std::max<std::int64_t>(o.grace, 0));
  limits.max_children = static_cast<std::size_t>(std::max<std::int64_t>(o.max_children, 1));
  limits.max_waiting = static_cast<std::size_t>(std::max<std::int64_t>(o.max_waiting, 1));
  static Manager manager(std::move(allow), limits);
  std::thread(run_ticker, std::ref(manager), std::chrono::seconds(std::max<std::int64_t>(o.tick, 1))).detach();

  const auto threads = static_cast<std::size_t>(std::max<std::int64_t>(o.threads, 1));
  static Listener server({.request_limit = std::chrono::seconds(std::max<std::int64_t>(o.request_limit, 1)),
                          .per_client = o.client_limit > 0 ? static_cast<std::size_t>(o.client_limit)
                                                           : httpserve::default_per_client(threads)});
  install_query_handler(server, manager,
                        HttpSettings{.token = token,
                                     .timeout = o.timeout,
                                     .body_limit = static_cast<std::size_t>(std::max<std::int64_t>(o.body_limit, 1)),
                                     .threads = threads});
  log_line({msg::kListening, o.address});
  // The address is any text: one that is not of the form ip:port fails the
  // listen like a port that is taken.
  const ListenAddress where = parse_address(o.address);
  if (!where.error.empty()) {
    log_line({msg::kStartupFailed, fmt::format(fmt::runtime(msg::kListenFailed), o.address, where.error)});
    finish(1);
  }
  const int bound = server.bind(where.host, where.port);
  if (bound < 0) {
    const int e = errno;
    log_line({msg::kStartupFailed, fmt::format(fmt::runtime(msg::kListenFailed), o.address,
                                               e ? std::strerror(e) : "cannot bind")});
    finish(1);
  }
  if (!o.port_file.empty()) write_port_file(o.port_file, bound);
  std::thread([] {
    if (!server.listen_after_bind()) {
      // The program ends at once; children that exist are left as they are.
      log_line({msg::kStartupFailed, "accepting connections failed"});
      finish(1);
    }
  }).detach();

  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  manager.shutdown();
  log_line({msg::kShutDown});
  finish(0);
}
