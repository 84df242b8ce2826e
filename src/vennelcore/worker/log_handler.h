#pragma once
// The queue log handler of a worker node: each record of an experiment's
// log is published at once on "intercom:" + id + "-log" as the msgpack map
// {"level", "msg", "node_name"}. The record is never formatted; a DATA
// record goes out like any other, with level 9.

#include <memory>
#include <mutex>
#include <string>

#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

class RedisLogHandler final : public logging::Handler {
 public:
  // The client connects on the first record, and again after a failure.
  explicit RedisLogHandler(logging::RedisLogTarget target);

  const std::string& chan() const { return target_.channel; }
  const std::string& node_name() const { return target_.node_name; }

  // The packed message of one record.
  static std::string message_of(const logging::LogRecord& record, const std::string& node_name);

 protected:
  void emit(const logging::LogRecord& record, const std::string& line) override;

 private:
  logging::RedisLogTarget target_;
  std::mutex mu_;
  std::unique_ptr<system::RedisClient> rc_;
};

std::shared_ptr<logging::Handler> make_redis_log_handler(const logging::RedisLogTarget& target);

}  // namespace vennelcore::worker
