#pragma once
// Servers the worker node's service tests start on 127.0.0.1: Debian's
// redis-server on a free port with a random password and no persistence,
// and npm's s3rver (installed from tests/tools/package-lock.json into the
// build tree with `npm ci` when missing) on a port it picks. Each is ended
// when its object goes; a missing server program skips the test.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker::testing {

class TempTree {
 public:
  explicit TempTree(const std::string& prefix);
  ~TempTree();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process with its standard output and error captured to a file.
struct Child {
  pid_t pid = -1;
  std::filesystem::path out;
  void stop();
  Child() = default;
  Child(Child&& o) noexcept : pid(o.pid), out(std::move(o.out)) { o.pid = -1; }
  Child& operator=(Child&& o) noexcept {
    stop();
    pid = o.pid;
    out = std::move(o.out);
    o.pid = -1;
    return *this;
  }
  ~Child() { stop(); }
};
Child spawn(const std::vector<std::string>& argv, const std::filesystem::path& out,
            const std::vector<std::string>& extra_env = {});

class RedisServer {
 public:
  // An empty `skip_reason` after construction means it runs.
  RedisServer();
  std::string skip_reason;
  int port = 0;
  std::string password;
  system::RedisClient client() const;

 private:
  TempTree dir_{"vz_worker_redis_"};
  Child child_;
};

class S3Server {
 public:
  S3Server();
  std::string skip_reason;
  int port = 0;
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
  // s3rver's own credentials.
  static constexpr const char* kAccessKey = "S3RVER";
  static constexpr const char* kSecretKey = "S3RVER";
  // The names of the stored objects of `bucket` that begin with `prefix`,
  // read from the server's own directory, sorted.
  std::vector<std::string> object_names(const std::string& bucket, const std::string& prefix = "") const;

 private:
  TempTree dir_{"vz_worker_s3_"};
  Child child_;
};

// A SUBSCRIBE connection that collects the messages of one channel.
class Subscriber {
 public:
  Subscriber(int port, const std::string& password, const std::string& channel);
  ~Subscriber();
  // The messages received so far, waiting up to `wait_ms` for at least `n`.
  std::vector<std::string> messages(std::size_t n, int wait_ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The server's count of each command it ran so far (INFO commandstats),
// by lower-case name; the INFO that asks is not counted.
std::map<std::string, long long> command_counts(int port, const std::string& password);
// The commands run between two counts, with how often (none left out).
std::map<std::string, long long> commands_between(const std::map<std::string, long long>& before,
                                                  const std::map<std::string, long long>& after);

}  // namespace vennelcore::worker::testing
