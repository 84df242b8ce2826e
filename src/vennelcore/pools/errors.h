#pragma once
// The error kinds of the pools' executors.

#include <string>
#include <string_view>
#include <utility>

#include "vennelcore/core/errors.h"

namespace vennelcore::pools {

// A worker process ended abruptly: the executor is broken; its pending tasks
// and every later submission fail with this.
VZ_DEFINE_ERROR_KIND(BrokenProcessPool, RuntimeError);
// A bounded wait on a task ran out, or a pool's overall limit passed with
// tasks unfinished.
VZ_DEFINE_ERROR_KIND(PoolTimeout, TimeoutError);
// The task was dropped by a shutdown before it started.
VZ_DEFINE_ERROR_KIND(CancelledError, Exception);

// A record of `kind` with `message` and no stack.
inline ErrorRecord error_record(std::string_view kind, std::string message = {}) {
  ErrorRecord r;
  r.kind = std::string(kind);
  r.message = std::move(message);
  return r;
}

}  // namespace vennelcore::pools
