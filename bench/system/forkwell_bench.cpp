// forkwell's cost per query: 64 clients × 1,000 queries to one echo child
// through the service, against the same lines written straight to a child's
// pipe. Prints the added time per query (the child serves one query at a
// time, so that is the service's share of each query) and, for one client
// alone, the median latency against the direct round trip.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The path is built by joining adjacent literals, so VENNEL_BINARY_DIR has to expand to a string
// literal.
const std::string kChild = VENNEL_BINARY_DIR "/forkwell_test_child";
const std::string kProgram = VENNEL_BINARY_DIR "/forkwell";
constexpr int kClients = 64;
constexpr int kQueries = 1000;

double us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Takes its samples by value, so sorting leaves the caller's vector in order. There must be at
// least one sample; an even count gives the upper middle one, index 500 of 1,000.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* fa) {
  std::vector<char*> argv;
  // The pointers borrow from `args`, which outlives the call below; the cast only satisfies the C
  // signature.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], fa, nullptr, argv.data(), environ) != 0) std::exit(1);
  return pid;
}

// Round trips of one line each, straight through the child's pipes.
std::vector<double> direct(int lines) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child applies these actions in the order they are added: its pipe ends become stdin and
  // stdout, then the parent's ends are closed. A child still holding in[1] would never see end of
  // input, and the wait at the end would hang.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const pid_t pid = spawn({kChild, "echo"}, &fa);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  std::vector<double> times;
  char buf[4096];
  // A reply ends with an empty line and may arrive over several reads, so bytes gather here until
  // "\n\n" shows up.
  std::string pending;
  for (int i = 0; i < lines; ++i) {
    const std::string line = "row " + std::to_string(i) + "\n";
    const auto t0 = Clock::now();
    if (::write(in[1], line.data(), line.size()) < 0) std::exit(1);
    while (pending.find("\n\n") == std::string::npos) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) std::exit(1);
      pending.append(buf, static_cast<std::size_t>(n));
    }
    // Drops one reply with its terminator, so the next search cannot match an old one.
    pending.erase(0, pending.find("\n\n") + 2);
    times.push_back(us(Clock::now() - t0));
  }
  ::close(in[1]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return times;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("forkwell_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the token is on disk before the
  // service starts.
  std::ofstream(dir / "token") << "bench-token\n";
  fs::permissions(dir / "token", fs::perms::owner_read | fs::perms::owner_write);
  // The explicit arrays matter: a plain braced list holding one pair of strings would become an
  // object instead of a list of commands.
  std::ofstream(dir / "allow.json") << json::array({json::array({kChild, "echo"})}).dump();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string log = (dir / "log").string();
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Port 0 lets the system pick a free port, which is read back from the port file. The thread
  // count, 72, exceeds the number of clients.
  const pid_t service = spawn({kProgram, "--address", "127.0.0.1:0", "--token-file", (dir / "token").string(),
                               "--allow", (dir / "allow.json").string(), "--port-file", (dir / "port").string(),
                               "--threads", std::to_string(kClients + 8)},
                              &fa);
  posix_spawn_file_actions_destroy(&fa);
  // Waits at most 10 s (200 × 50 ms). Without the file, port stays 0 and the first request ends
  // the run.
  for (int i = 0; i < 200 && !fs::exists(dir / "port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream port_in(dir / "port");
  int port = 0;
  port_in >> port;

  const auto body = [](int i) {
    return json{{"method", "query"}, {"params", {{"command", {kChild, "echo"}}, {"input", "row " + std::to_string(i)}}}}
        .dump();
  };
  const httplib::Headers auth = {{"Authorization", "Bearer bench-token"}};
  // Each call owns one kept-alive connection and appends to the vector it is given; what threads
  // share here is only read.
  const auto client_run = [&](int queries, std::vector<double>& times) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (int i = 0; i < queries; ++i) {
      const auto t0 = Clock::now();
      const auto r = c.Post("/", auth, body(i), "application/json");
      if (!r || r->status != 200) std::exit(1);
      times.push_back(us(Clock::now() - t0));
    }
  };
  // Warm the child up, then one client alone.
  std::vector<double> single;
  client_run(100, single);
  // Discards the warm-up samples, which include the child's start.
  single.clear();
  client_run(kQueries, single);

  // Sized up front, so each thread appends to its own vector without a lock.
  std::vector<std::vector<double>> per_client(kClients);
  const auto t0 = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) clients.emplace_back([&, c] { client_run(kQueries, per_client[c]); });
  for (auto& t : clients) t.join();
  const double wall = us(Clock::now() - t0);

  const std::vector<double> pipe_times = direct(kClients * kQueries);
  double pipe_total = 0;
  for (double t : pipe_times) pipe_total += t;
  // Wall time over all queries, not latency: 12.8 s for 64,000 queries gives 200 us each.
  const double per_query_service = wall / (kClients * kQueries);
  const double per_query_pipe = pipe_total / static_cast<double>(pipe_times.size());
  std::printf("forkwell: %d clients x %d queries: %.1f us per query through the service, %.1f us straight "
              "through the pipe: %.1f us added per query (target <= 200)\n",
              kClients, kQueries, per_query_service, per_query_pipe, per_query_service - per_query_pipe);
  std::printf("forkwell: one client: median %.1f us against %.1f us straight: %.1f us added\n", median(single),
              median(pipe_times), median(single) - median(pipe_times));
  ::kill(service, SIGTERM);
  ::waitpid(service, nullptr, 0);
  // Removed only after the service has been reaped, as its log lives here.
  fs::remove_all(dir);
  return 0;
}
