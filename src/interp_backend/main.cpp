// interp-backend: the stand-in interpretation backend.
//
//   interp-backend --listen 127.0.0.1:0 --root DIR --port-file F --token-file T
//                  [--log FILE] [--cloud-name NAME | --cloud-name-file F] [--threads N]
//                  [--body-limit BYTES] [--request-limit SECONDS] [--client-limit N]
//
// Serves on a loopback address only; port 0 takes a free port, which is
// written to the port file (through a temporary name) once the server
// listens. Every request must carry "Authorization: Bearer <token>", the
// token read from the token file (which is then removed): other users of
// the host reach the loopback address too. A body over the body limit is
// refused (413); a client has the request limit to send a whole request,
// and one client address holds at most the client limit of connections.
// Every file path a request names must lie within DIR. The cloud name it
// reports is what a strict client expects (TORVANE_SERVICE_TOKEN), a
// credential: it comes from a file only its owner may read (which is kept),
// not the command line every user of the host sees; --cloud-name is for a
// name that is no secret. SIGTERM or SIGINT stops it, and so does the end
// of the process that started it: running jobs are cancelled and waited for.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "httpserve/listener.h"
#include "httpserve/token_file.h"

#include "interp_backend/interpret.h"
#include "interp_backend/routes.h"
#include "interp_backend/store.h"
#include "vennelcore/init.h"
#include "vennelcore/storage/paths.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
  g_stop = 1;
}

bool loopback(const std::string& host) {
  return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

// The workers that serve requests (jobs run on threads of their own).
constexpr std::size_t kServerThreads = 8;
constexpr int kReadTimeoutSeconds = 30;

int usage(const std::string& why) {
  std::cerr << "interp-backend: " << why << "\n"
            << "usage: interp-backend --listen 127.0.0.1:PORT --root DIR --port-file FILE --token-file FILE"
               " [--log FILE] [--cloud-name NAME | --cloud-name-file FILE] [--threads N] [--body-limit BYTES]"
               " [--request-limit SECONDS]"
               " [--client-limit N]\n";
  return 2;
}

// The token the file holds, blanks around it dropped; the file is removed
// once read. The reason it cannot be used otherwise.
struct TakenToken {
  std::optional<std::string> token{};
  std::string refusal{};
};
TakenToken take_token(const std::string& path) {
  const httpserve::TokenFile t = httpserve::read_token_file(path);
  // Only a file that is the user's own and was read is removed.
  std::error_code ec;
  if (t.fault == httpserve::TokenFileFault::none || t.fault == httpserve::TokenFileFault::empty)
    std::filesystem::remove(path, ec);
  if (t.fault != httpserve::TokenFileFault::none) return {.refusal = httpserve::token_file_refusal(path, t)};
  return {.token = t.token};
}

// A whole number in [lo, hi], all of `text`; none otherwise.
std::optional<int> whole_number(const std::string& text, int lo, int hi) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || at != end || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen, root, port_file, token_file, log_path, cloud_name = "interp-backend", cloud_name_file;
  bool cloud_name_given = false;
  int threads = 2;
  // 256 MiB: a frame uploaded whole, with room; the stand-in holds what it
  // is sent in memory.
  int body_limit = 256 << 20;
  int request_limit = 60;
  int client_limit = static_cast<int>(httpserve::default_per_client(kServerThreads));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage("option " + a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--listen") listen = v;
    else if (a == "--root") root = v;
    else if (a == "--port-file") port_file = v;
    else if (a == "--token-file") token_file = v;
    else if (a == "--log") log_path = v;
    else if (a == "--cloud-name") {
      cloud_name = v;
      cloud_name_given = true;
    }
    else if (a == "--cloud-name-file") cloud_name_file = v;
    else if (a == "--threads") {
      // Fewer than one thread means one, as it always has.
      const auto n = whole_number(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      if (!n) return usage("--threads takes a whole number, not " + v);
      threads = std::max(1, *n);
    }
    else if (a == "--body-limit" || a == "--request-limit" || a == "--client-limit") {
      const auto n = whole_number(v, 1, std::numeric_limits<int>::max());
      if (!n) return usage(a + " takes a whole number from 1, not " + v);
      (a == "--body-limit" ? body_limit : a == "--request-limit" ? request_limit : client_limit) = *n;
    }
    else return usage("unknown option " + a);
  }
  const auto colon = listen.rfind(':');
  if (listen.empty() || colon == std::string::npos) return usage("--listen HOST:PORT is required");
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const auto port_number = whole_number(listen.substr(colon + 1), 0, 65535);
  if (!port_number) return usage("--listen takes a port from 0 to 65535, not " + listen.substr(colon + 1));
  const int port = *port_number;
  if (!loopback(host)) return usage("refusing to listen on " + host + ": loopback addresses only");
  if (root.empty() || !std::filesystem::is_directory(root)) return usage("--root must name a directory");
  if (port_file.empty()) return usage("--port-file is required");
  if (token_file.empty()) return usage("--token-file is required: every request must carry its token");
  if (!cloud_name_file.empty()) {
    if (cloud_name_given) return usage("--cloud-name and --cloud-name-file exclude each other");
    const httpserve::TokenFile name = httpserve::read_token_file(cloud_name_file);
    if (name.fault != httpserve::TokenFileFault::none)
      return usage(httpserve::token_file_refusal(cloud_name_file, name));
    cloud_name = name.token;
  }
  const TakenToken taken = take_token(token_file);
  if (!taken.token) return usage(taken.refusal);
  const auto& token = taken.token;
  root = std::filesystem::canonical(root).string();

  vennelcore::InitOptions init;
  init.use_redis = false;
  init.working_dir = root;
  vennelcore::init(init);

  interp_backend::Store store;
  interp_backend::ServerSettings settings{.root = root,
                                          .cloud_name = cloud_name,
                                          .log_path = log_path,
                                          .nthreads = threads,
                                          .body_limit = static_cast<std::size_t>(body_limit)};
  httpserve::Listener server({.request_limit = std::chrono::seconds(request_limit),
                              .per_client = static_cast<std::size_t>(client_limit)});
  server.require_bearer(*token, interp_backend::refuse_unauthorised);
  // A body stated over the limit is refused on its headers, whatever the route.
  server.refuse_bodies_over(static_cast<std::size_t>(body_limit), [body_limit](httplib::Response& res) {
    res.status = 413;
    res.set_content(interp_backend::too_large(static_cast<std::size_t>(body_limit)), "application/json");
  });
  server.set_payload_max_length(static_cast<std::size_t>(body_limit));
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_error_handler(httplib::Server::HandlerWithResponse([body_limit](const httplib::Request&, httplib::Response& res) {
    if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(interp_backend::too_large(static_cast<std::size_t>(body_limit)), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  interp_backend::install_routes(server, store, settings);
  const int bound = server.bind(host, port);
  if (bound <= 0) {
    std::cerr << "interp-backend: cannot listen on " << listen << "\n";
    return 1;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  interp_backend::write_file_atomic(port_file, std::to_string(bound) + "\n");
  // The backend serves the process that started it and ends with it.
  const pid_t parent = ::getppid();
  while (!g_stop && ::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  serving.join();
  store.shutdown();
  return 0;
}
