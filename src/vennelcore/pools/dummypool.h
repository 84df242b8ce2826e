#pragma once
// The in-process pool: the interface of `mppool`, every task run at once in
// the calling thread. Arguments and results go through the same encoding as
// a worker's (what cannot cross a process fails here too) and the task's
// generators are seeded as a worker seeds them, but a task runs in the
// caller's process: what it changes there (the process generators,
// framekit's thread count, the process title, the settings) stays changed
// for the caller and for the tasks after it. A stage's draws on this pool
// therefore differ from its draws on workers from its second task on.
//
// Counting submissions only count; finishing and shutting down do nothing.

#include "vennelcore/pools/mppool.h"

namespace vennelcore::pools {

class dummypool : public mppool {
 public:
  explicit dummypool(PoolArgs args, std::source_location where = std::source_location::current());
  dummypool(PoolArgs args, std::string pool_type,
            std::source_location where = std::source_location::current());

  void submit(SubmitArgs a) override;
  void submit_tryget(SubmitArgs a) override;
  void shutdown() override {}
  void shutdown_nonblock(bool = false) override {}
  void finish(std::optional<Value> = std::nullopt, std::optional<double> = std::nullopt,
              std::optional<double> = std::nullopt) override {}
  void shutdown_and_cleanup(std::optional<bool> = std::nullopt, std::optional<bool> = std::nullopt,
                            std::optional<bool> = std::nullopt) override {}

 protected:
  std::unique_ptr<mppool> make_twin(PoolArgs args) const override;
};

}  // namespace vennelcore::pools
