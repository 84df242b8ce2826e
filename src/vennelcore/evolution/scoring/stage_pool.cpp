/*
 * Chooses the pool a scoring stage runs its tasks in and works out how long that pool's stall
 * reference should be. The setting is read at each call, so a change affects the next pool made.
 */
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/evolution/scoring/messages.h"

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/dummypool.h"

namespace vennelcore::evolution {

std::unique_ptr<pools::mppool> make_stage_pool(std::string_view dummy_setting, bool large,
                                               pools::JobPoolArgs args) {
  if (config::config().get(std::string(dummy_setting)).truthy()) {
    // The in-process pool has its own argument type, so the shared fields are copied by name.
    pools::PoolArgs p{.logger = args.logger,
                      .max_workers = args.max_workers,
                      .processor = args.processor,
                      .description = args.description,
                      .shutdown = args.shutdown,
                      .terminate = args.terminate,
                      .kill = args.kill,
                      .stalled_time_ref = args.stalled_time_ref,
                      .max_workers_tf = args.max_workers_tf};
    return std::make_unique<pools::dummypool>(std::move(p), large ? "large_job_pool" : "small_job_pool");
  }
  return large ? pools::large_job_pool(std::move(args)) : pools::small_job_pool(std::move(args));
}

// With a reference of 5,000,000 cells, a shape of 200,000 x 50 gives twice the reference time. The
// factors become doubles before the product, which keeps it clear of integer overflow.
double scaled_stall_time(const std::vector<std::int64_t>& train_shape) {
  if (train_shape.size() < 2) throw TypeError(std::string(scoring_messages::kTrainShape));
  const double cells = static_cast<double>(train_shape[0]) * static_cast<double>(train_shape[1]);
  return cells / config::config().get("stalled_time_nrowscols_ref").as_double() *
         config::config().get("stalled_time_ref").as_double();
}

}  // namespace vennelcore::evolution
