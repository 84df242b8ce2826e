#include "vennelcore/system/redis_client.h"

#include <hiredis/hiredis.h>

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

Reply command(redisContext* ctx, std::initializer_list<std::string_view> args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (auto a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  Reply reply(static_cast<redisReply*>(
      redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lens.data())));
  if (!reply) {
    throw OSError("Redis: " + std::string(ctx->err ? ctx->errstr : "no reply"));
  }
  if (reply->type == REDIS_REPLY_ERROR) throw RuntimeError("Redis: " + std::string(reply->str, reply->len));
  return reply;
}

}  // namespace

void RedisClient::Free::operator()(redisContext* c) const {
  redisFree(c);
}

RedisClient RedisClient::connect(const std::string& host, int port, const std::string& password,
                                 std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  std::unique_ptr<redisContext, Free> ctx(redisConnectWithTimeout(host.c_str(), port, tv));
  if (!ctx) throw OSError("Redis: cannot allocate a connection");
  if (ctx->err) throw OSError("Redis " + host + ":" + std::to_string(port) + ": " + ctx->errstr);
  if (redisSetTimeout(ctx.get(), tv) != REDIS_OK) throw OSError("Redis: cannot set the time-out");
  if (!password.empty()) command(ctx.get(), {"AUTH", password});
  return RedisClient(std::move(ctx));
}

std::optional<std::string> RedisClient::get(std::string_view key) {
  Reply r = command(ctx_.get(), {"GET", key});
  if (r->type == REDIS_REPLY_NIL) return std::nullopt;
  if (r->type != REDIS_REPLY_STRING) throw RuntimeError("Redis: GET gave a reply that is not a string");
  return std::string(r->str, r->len);
}

void RedisClient::set(std::string_view key, std::string_view value) {
  command(ctx_.get(), {"SET", key, value});
}

long long RedisClient::publish(std::string_view channel, std::string_view message) {
  Reply r = command(ctx_.get(), {"PUBLISH", channel, message});
  return r->type == REDIS_REPLY_INTEGER ? r->integer : 0;
}

}  // namespace vennelcore::system
