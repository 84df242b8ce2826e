#pragma once
// A small synchronous Redis client (hiredis underneath) for the few places
// the engine talks to Redis directly: the worker's read of the master's
// settings, the log publisher and the worker node. Every call has a
// time-out; failures are OSError (connection, time-out) or RuntimeError (a
// reply of the server). Commands go out as argument vectors, so keys and
// values are binary-safe. One client may serve several threads: each command
// holds the client's lock for its request and reply.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // The worker node's commands.
  long long incr(std::string_view key);
  long long rpush(std::string_view key, const std::vector<std::string>& values);
  long long lpush(std::string_view key, const std::vector<std::string>& values);
  long long lrem(std::string_view key, long long count, std::string_view value);
  long long del(std::string_view key);
  long long exists(std::string_view key);
  // TTL: seconds left of the key's time limit; -1 without one, -2 when absent.
  long long ttl(std::string_view key);
  void hset(std::string_view key, std::string_view field, std::string_view value);
  void hmset(std::string_view key, const std::vector<std::pair<std::string, std::string>>& fields);
  std::optional<std::string> hget(std::string_view key, std::string_view field);
  std::vector<std::pair<std::string, std::string>> hgetall(std::string_view key);
  std::vector<std::string> lrange(std::string_view key, long long start, long long stop);
  std::vector<std::string> keys(std::string_view pattern);
  // BLPOP of one list: the popped value, or nullopt when `timeout_seconds`
  // (> 0) passed first. 0 waits without limit. The wait is cut into blocking
  // pops of at most a second, and `keep_waiting`, when given, is asked
  // between them: false ends the wait with nullopt (a stop request).
  std::optional<std::string> blpop(std::string_view key, double timeout_seconds,
                                   const std::function<bool()>& keep_waiting = {});
  // MULTI, the commands, EXEC, as one request. RuntimeError when the server
  // refuses a command or the transaction.
  void transaction(const std::vector<std::vector<std::string>>& commands);

  RedisClient(RedisClient&&) noexcept = default;
  RedisClient& operator=(RedisClient&&) noexcept = default;

 private:
  struct Free {
    void operator()(redisContext* c) const;
  };
  explicit RedisClient(std::unique_ptr<redisContext, Free> ctx)
      : ctx_(std::move(ctx)), mu_(std::make_unique<std::mutex>()) {}
  std::unique_ptr<redisContext, Free> ctx_;
  std::unique_ptr<std::mutex> mu_;
};

}  // namespace vennelcore::system
