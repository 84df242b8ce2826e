#pragma once
// The command line: options start with one or two dashes and take their
// value after a blank or after "="; parsing stops at the first argument that
// is not an option (or after "--").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace forkwell {

struct ServerOpts {
  std::string address = "127.0.0.1:8080";  // ip:port; an empty ip means every interface
  std::int64_t timeout = 500;              // seconds per request
  std::string token_file;                  // holds the token every request must carry
  std::string allow_file;                  // the commands it may run (JSON); default: the on-demand scorers
  std::string data_dir = "tmp";            // where the default allow-list looks
  // Not in the usage text: limits the tests shorten.
  std::int64_t idle_limit = 15 * 60;  // seconds unused before a child is unloaded
  std::int64_t tick = 60;             // seconds between idle checks
  std::int64_t grace = 10;            // seconds from SIGTERM to SIGKILL
  std::int64_t max_children = 64;
  std::int64_t max_waiting = 256;
  std::int64_t body_limit = 1 << 20;  // bytes
  std::int64_t threads = 64;          // HTTP worker threads
  std::int64_t request_limit = 60;    // seconds a client may take to send one request, headers and body
  std::int64_t client_limit = 0;      // connections one client address may hold (0: half the threads)
  std::string port_file;              // written with the bound port once listening
};

// The parse's outcome: the options, or the text to print before ending with
// status 2 (an error, or the usage asked for).
struct ParsedOpts {
  std::optional<ServerOpts> opts{};
  std::string message{};
};

ParsedOpts parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace forkwell
