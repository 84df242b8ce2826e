#pragma once
// A small synchronous Redis client (hiredis underneath) for the few places
// the engine talks to Redis directly: the worker's read of the master's
// settings and the log publisher. Every call has a time-out; failures are
// OSError (connection, time-out) or RuntimeError (a reply of the server).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct redisContext;

namespace vennelcore::system {

class RedisClient {
 public:
  // Connects and, when `password` is not empty, authenticates.
  static RedisClient connect(const std::string& host, int port, const std::string& password,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // GET: the value, or nullopt when the key is absent.
  std::optional<std::string> get(std::string_view key);
  void set(std::string_view key, std::string_view value);
  // PUBLISH: the number of subscribers that received the message.
  long long publish(std::string_view channel, std::string_view message);

 private:
  struct Free {
    void operator()(redisContext* c) const;
  };
  explicit RedisClient(std::unique_ptr<redisContext, Free> ctx) : ctx_(std::move(ctx)) {}
  std::unique_ptr<redisContext, Free> ctx_;
};

}  // namespace vennelcore::system
