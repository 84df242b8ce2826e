#pragma once
// A training pool held between scoring passes: ended (shut down,
// terminated, killed) when the handle is reset or goes out of scope, so no
// way out of a tuning phase leaves its workers running.

#include <memory>

#include "vennelcore/pools/mppool.h"

namespace vennelcore::experiment {

class PoolHandle {
 public:
  PoolHandle() = default;
  explicit PoolHandle(std::unique_ptr<pools::mppool> pool) : pool_(std::move(pool)) {}
  PoolHandle(const PoolHandle&) = delete;
  PoolHandle& operator=(const PoolHandle&) = delete;
  PoolHandle(PoolHandle&&) noexcept = default;
  PoolHandle& operator=(PoolHandle&& o) noexcept {
    if (this != &o) {
      end_quietly();
      pool_ = std::move(o.pool_);
    }
    return *this;
  }
  ~PoolHandle() { end_quietly(); }

  // Hands the pool on (to a scoring pass); the handle is empty afterwards.
  std::unique_ptr<pools::mppool> release() { return std::move(pool_); }
  // Takes a pool back; a pool held before is ended first.
  void reset(std::unique_ptr<pools::mppool> pool) {
    if (pool_ && pool_ != pool) end_quietly();
    pool_ = std::move(pool);
  }
  // Ends the pool; errors of the shutdown reach the caller.
  void shutdown() {
    if (!pool_) return;
    auto pool = std::move(pool_);
    pool->shutdown_and_cleanup(true, true, true);
  }
  explicit operator bool() const { return pool_ != nullptr; }

 private:
  void end_quietly() noexcept {
    try {
      shutdown();
    } catch (...) {
    }
  }
  std::unique_ptr<pools::mppool> pool_;
};

}  // namespace vennelcore::experiment
