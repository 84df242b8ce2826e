/*
 * Publishes log records over Redis, one packed message each. Packing happens before the mutex is
 * taken, so the lock covers only the lazily made connection and the publish on it.
 */
#include "vennelcore/worker/log_handler.h"

#include "vennelcore/worker/wire.h"

namespace vennelcore::worker {

RedisLogHandler::RedisLogHandler(logging::RedisLogTarget target) : target_(std::move(target)) {}

std::string RedisLogHandler::message_of(const logging::LogRecord& record, const std::string& node_name) {
  return pack(Value::dict({{"level", record.levelno}, {"msg", record.message}, {"node_name", node_name}}));
}

void RedisLogHandler::emit(const logging::LogRecord& record, const std::string& /*line*/) {
  const std::string packed = message_of(record, target_.node_name);
  std::lock_guard lock(mu_);
  // A record whose publish fails is not sent again here: the client is dropped and the exception
  // goes on to the caller.
  try {
    if (!rc_)
      rc_ = std::make_unique<system::RedisClient>(
          system::RedisClient::connect(target_.redis_ip, target_.redis_port, target_.password));
    rc_->publish(target_.channel, packed);
  } catch (...) {
    // The next record starts on a fresh connection.
    rc_.reset();
    throw;
  }
}

std::shared_ptr<logging::Handler> make_redis_log_handler(const logging::RedisLogTarget& target) {
  return std::make_shared<RedisLogHandler>(target);
}

}  // namespace vennelcore::worker
