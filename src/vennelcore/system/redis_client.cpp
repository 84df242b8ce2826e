/*
 * Sends each Redis command as a pointer-and-length argument vector over one blocking hiredis
 * connection and turns the reply into plain C++ values or an exception. Public methods take the
 * client's mutex, pass their words to the file's helpers and copy the result out before the reply
 * is freed. The helpers take the raw context and do no locking, so they must be called with the
 * mutex held; `connect` is the exception, as no other thread can have the client yet. The mutex is
 * not recursive, so a method holding it must not call another public method.
 */
#include "vennelcore/system/redis_client.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::system {

namespace {

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// The views are not copied: the strings behind `args` must live until this returns. Lengths travel
// beside the pointers, so a zero byte inside a key or value does not end it.
Reply command_argv(redisContext* ctx, const std::vector<std::string_view>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (auto a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  Reply reply(static_cast<redisReply*>(
      redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lens.data())));
  // A null reply means the exchange itself failed and the reason is in the context, so this test
  // must come before `type` is read.
  if (!reply) {
    throw OSError("Redis: " + std::string(ctx->err ? ctx->errstr : "no reply"));
  }
  if (reply->type == REDIS_REPLY_ERROR) throw RuntimeError("Redis: " + std::string(reply->str, reply->len));
  return reply;
}

Reply command(redisContext* ctx, std::initializer_list<std::string_view> args) {
  return command_argv(ctx, std::vector<std::string_view>(args));
}

long long integer_of(const Reply& r, std::string_view what) {
  if (r->type != REDIS_REPLY_INTEGER)
    throw RuntimeError("Redis: " + std::string(what) + " gave a reply that is not an integer");
  return r->integer;
}

// Copies an array reply's elements in order. An element that is not a string becomes an empty
// string instead of being dropped, so positions hold, which `hgetall` needs to pair names with
// values.
std::vector<std::string> strings_of(const Reply& r, std::string_view what) {
  if (r->type != REDIS_REPLY_ARRAY)
    throw RuntimeError("Redis: " + std::string(what) + " gave a reply that is not an array");
  std::vector<std::string> out;
  out.reserve(r->elements);
  for (std::size_t i = 0; i < r->elements; ++i) {
    const redisReply* e = r->element[i];
    out.emplace_back(e->type == REDIS_REPLY_STRING ? std::string(e->str, e->len) : std::string());
  }
  return out;
}

// Three decimals, so 0.25 gives "0.250"; anything below half a millisecond would print as "0.000".
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

}  // namespace

void RedisClient::Free::operator()(redisContext* c) const {
  redisFree(c);
}

RedisClient RedisClient::connect(const std::string& host, int port, const std::string& password,
                                 std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into whole seconds and microseconds: 2500 gives tv_sec 2 and tv_usec
  // 500000.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  // Owned from here on, so each throw below also closes the connection.
  std::unique_ptr<redisContext, Free> ctx(redisConnectWithTimeout(host.c_str(), port, tv));
  if (!ctx) throw OSError("Redis: cannot allocate a connection");
  if (ctx->err) throw OSError("Redis " + host + ":" + std::to_string(port) + ": " + ctx->errstr);
  // The connect call's limit covers connecting; this one covers later reads and writes. It has to
  // exceed the one-second slices of `blpop`, or a quiet list would end in a time-out error before
  // the server answers.
  if (redisSetTimeout(ctx.get(), tv) != REDIS_OK) throw OSError("Redis: cannot set the time-out");
  if (!password.empty()) command(ctx.get(), {"AUTH", password});
  return RedisClient(std::move(ctx));
}

std::optional<std::string> RedisClient::get(std::string_view key) {
  std::lock_guard lock(*mu_);
  Reply r = command(ctx_.get(), {"GET", key});
  // Nil is kept apart from an empty string: an absent key gives nullopt, a key holding "" gives
  // "".
  if (r->type == REDIS_REPLY_NIL) return std::nullopt;
  if (r->type != REDIS_REPLY_STRING) throw RuntimeError("Redis: GET gave a reply that is not a string");
  return std::string(r->str, r->len);
}

void RedisClient::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(*mu_);
  command(ctx_.get(), {"SET", key, value});
}

long long RedisClient::publish(std::string_view channel, std::string_view message) {
  std::lock_guard lock(*mu_);
  Reply r = command(ctx_.get(), {"PUBLISH", channel, message});
  // Unlike the other counting commands, a reply of another type counts as 0 here and does not
  // throw; an error reply still throws inside `command`.
  return r->type == REDIS_REPLY_INTEGER ? r->integer : 0;
}

long long RedisClient::incr(std::string_view key) {
  std::lock_guard lock(*mu_);
  return integer_of(command(ctx_.get(), {"INCR", key}), "INCR");
}

namespace {
// Shared by `rpush` and `lpush`. One command carries all the values, so they enter the list
// together; the result is the list's new length.
long long push(redisContext* ctx, std::string_view verb, std::string_view key,
               const std::vector<std::string>& values) {
  std::vector<std::string_view> args{verb, key};
  for (const auto& v : values) args.emplace_back(v);
  return integer_of(command_argv(ctx, args), verb);
}
}  // namespace

long long RedisClient::rpush(std::string_view key, const std::vector<std::string>& values) {
  std::lock_guard lock(*mu_);
  return push(ctx_.get(), "RPUSH", key, values);
}

long long RedisClient::lpush(std::string_view key, const std::vector<std::string>& values) {
  std::lock_guard lock(*mu_);
  return push(ctx_.get(), "LPUSH", key, values);
}

long long RedisClient::lrem(std::string_view key, long long count, std::string_view value) {
  std::lock_guard lock(*mu_);
  // A named string, because the argument list holds only a view of it; `lrange` does the same with
  // its two bounds.
  const std::string n = std::to_string(count);
  return integer_of(command(ctx_.get(), {"LREM", key, n, value}), "LREM");
}

long long RedisClient::del(std::string_view key) {
  std::lock_guard lock(*mu_);
  return integer_of(command(ctx_.get(), {"DEL", key}), "DEL");
}

long long RedisClient::exists(std::string_view key) {
  std::lock_guard lock(*mu_);
  return integer_of(command(ctx_.get(), {"EXISTS", key}), "EXISTS");
}

long long RedisClient::ttl(std::string_view key) {
  std::lock_guard lock(*mu_);
  return integer_of(command(ctx_.get(), {"TTL", key}), "TTL");
}

void RedisClient::hset(std::string_view key, std::string_view field, std::string_view value) {
  std::lock_guard lock(*mu_);
  command(ctx_.get(), {"HSET", key, field, value});
}

void RedisClient::hmset(std::string_view key,
                        const std::vector<std::pair<std::string, std::string>>& fields) {
  std::lock_guard lock(*mu_);
  // HSET takes several field and value pairs in one command, so the fields are set together.
  std::vector<std::string_view> args{"HSET", key};
  for (const auto& [f, v] : fields) {
    args.emplace_back(f);
    args.emplace_back(v);
  }
  command_argv(ctx_.get(), args);
}

std::optional<std::string> RedisClient::hget(std::string_view key, std::string_view field) {
  std::lock_guard lock(*mu_);
  Reply r = command(ctx_.get(), {"HGET", key, field});
  if (r->type == REDIS_REPLY_NIL) return std::nullopt;
  if (r->type != REDIS_REPLY_STRING) throw RuntimeError("Redis: HGET gave a reply that is not a string");
  return std::string(r->str, r->len);
}

std::vector<std::pair<std::string, std::string>> RedisClient::hgetall(std::string_view key) {
  std::lock_guard lock(*mu_);
  const auto flat = strings_of(command(ctx_.get(), {"HGETALL", key}), "HGETALL");
  std::vector<std::pair<std::string, std::string>> out;
  // The reply alternates names and values: four elements give pairs at i = 0 and i = 2. The `i +
  // 1` test keeps the read within bounds for an odd count, and an absent key gives an empty
  // result.
  for (std::size_t i = 0; i + 1 < flat.size(); i += 2) out.emplace_back(flat[i], flat[i + 1]);
  return out;
}

std::vector<std::string> RedisClient::lrange(std::string_view key, long long start, long long stop) {
  std::lock_guard lock(*mu_);
  const std::string a = std::to_string(start);
  const std::string b = std::to_string(stop);
  return strings_of(command(ctx_.get(), {"LRANGE", key, a, b}), "LRANGE");
}

std::vector<std::string> RedisClient::keys(std::string_view pattern) {
  std::lock_guard lock(*mu_);
  return strings_of(command(ctx_.get(), {"KEYS", pattern}), "KEYS");
}

std::optional<std::string> RedisClient::blpop(std::string_view key, double timeout_seconds,
                                              const std::function<bool()>& keep_waiting) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  // With a limit of 2.5 seconds and an empty list, the slices are about 1, 1 and 0.5 seconds. A
  // limit of 0 or below skips the deadline test and uses full slices.
  for (;;) {
    double slice = 1.0;
    if (timeout_seconds > 0) {
      const double left = timeout_seconds - std::chrono::duration<double>(clock::now() - start).count();
      if (left <= 0) return std::nullopt;
      slice = std::min(slice, left);
    }
    // Asked before the lock is taken, so the callback may use this client itself, and a false
    // answer on the first round pops nothing.
    if (keep_waiting && !keep_waiting()) return std::nullopt;
    {
      // Held for one slice only, which lets other threads' commands in between two pops.
      std::lock_guard lock(*mu_);
      // The floor of a millisecond matters: a tiny remainder would be written as "0.000", which
      // BLPOP takes as waiting without end.
      const std::string t = seconds_text(std::max(slice, 0.001));
      Reply r = command(ctx_.get(), {"BLPOP", key, t});
      // A pop answers with the list's name and the value. A slice that ran out answers nil, which
      // fails this test and starts the next round.
      if (r->type == REDIS_REPLY_ARRAY && r->elements == 2 && r->element[1]->type == REDIS_REPLY_STRING)
        return std::string(r->element[1]->str, r->element[1]->len);
    }
  }
}

void RedisClient::transaction(const std::vector<std::vector<std::string>>& commands) {
  // Held from MULTI to EXEC, since a command from another thread on this connection would be
  // queued into the transaction.
  std::lock_guard lock(*mu_);
  command(ctx_.get(), {"MULTI"});
  try {
    for (const auto& c : commands)
      command_argv(ctx_.get(), std::vector<std::string_view>(c.begin(), c.end()));
  } catch (const RuntimeError&) {
    // The server has marked the transaction as failed: end it before raising.
    try {
      command(ctx_.get(), {"DISCARD"});
    } catch (const Error&) {
    }
    // Raises the server's refusal of the command; a failure of DISCARD is swallowed above so that
    // it cannot replace it.
    throw;
  }
  Reply r = command(ctx_.get(), {"EXEC"});
  if (r->type == REDIS_REPLY_ARRAY) {
    // A command can be queued and still fail when it runs, and its error then sits inside the EXEC
    // array. The first one found is raised, though the other commands have taken effect.
    for (std::size_t i = 0; i < r->elements; ++i) {
      if (r->element[i]->type == REDIS_REPLY_ERROR)
        throw RuntimeError("Redis: " + std::string(r->element[i]->str, r->element[i]->len));
    }
  }
}

}  // namespace vennelcore::system
