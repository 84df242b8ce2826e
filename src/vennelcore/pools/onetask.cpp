#include "vennelcore/pools/onetask.h"

#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/model_loading.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::pools {

namespace {

class TitleRestore {
 public:
  explicit TitleRestore(std::string title) : title_(std::move(title)) {}
  ~TitleRestore() { detail::set_title(title_); }
  TitleRestore(const TitleRestore&) = delete;
  TitleRestore& operator=(const TitleRestore&) = delete;

 private:
  std::string title_;
};

const Processor& trivial_processor() {
  static const Processor p{.name = "assign_trivial_one", .fn = assign_trivial_one};
  return p;
}

std::unique_ptr<mppool> trial_pool(const OnetaskArgs& a, double stalled_ref, double sleep) {
  const std::int64_t workers = utils::max_threads();
  if (config::config().get("use_dummy_pool_onetask").truthy()) {
    return std::make_unique<dummypool>(PoolArgs{.logger = a.logger,
                                                .max_workers = workers,
                                                .processor = trivial_processor(),
                                                .num_tasks = 1,
                                                .shutdown = true,
                                                .terminate = true,
                                                .kill = true,
                                                .use_gpus = a.use_gpus,
                                                .check_gpu_stall = a.check_gpu_stall,
                                                .stalled_time_ref = stalled_ref,
                                                .max_workers_tf = a.max_workers_tf});
  }
  JobPoolArgs j{.logger = a.logger,
                .max_workers = workers,
                .processor = trivial_processor(),
                .num_tasks = 1,
                .shutdown = true,
                .terminate = true,
                .kill = true,
                .use_gpus = a.use_gpus,
                .check_gpu_stall = a.check_gpu_stall,
                .stalled_time_ref = stalled_ref,
                .max_workers_tf = a.max_workers_tf};
  if (a.large) {
    if (a.gpu_id_list) j.gpu_id_list = a.gpu_id_list;
    return large_job_pool(std::move(j));
  }
  j.sleeptouse = sleep;
  return small_job_pool(std::move(j));
}

}  // namespace

void assign_trivial_one(Value outl, const Value& res) {
  outl.at(0) = res;
}

Value call_subprocess_onetask(OnetaskArgs a) {
  const std::string proctitle_orig = detail::title();
  const std::int64_t trials =
      a.trials_override ? *a.trials_override : config::config().get_int("onetask_trials");
  if (trials < 1) {
    throw ValueError(core::pyformat(messages::kOnetaskNoTrials, a.func, trials));
  }
  const bool loaded = config::initialized();
  const double stalled_ref =
      a.stalled_time_ref ? *a.stalled_time_ref : (loaded ? config::load_time().stalled_time_ref : 0.0);
  const double sleep = a.sleeptouse ? *a.sleeptouse : (loaded ? config::load_time().onetask_sleeptouse : 0.1);
  Value ret_list = Value::list({Value()});
  for (std::int64_t t = 0; t < trials; ++t) {
    if (t > 0) {
      if (const Value* rc = a.kwargs.find(Value("reduce_count"))) {
        // Outside the guarded part: a count that cannot be compared ends the call.
        if (!rc->is_number()) throw TypeError(core::pyformat(messages::kReduceCountCompare, rc->type_name()));
        if (static_cast<double>(t) > rc->as_double()) a.kwargs.set("reduce_count", t);
      }
    }
    TitleRestore restore(proctitle_orig);
    try {
      if (!a.proctitle) a.proctitle = detail::title();
      std::unique_ptr<mppool> pool = trial_pool(a, stalled_ref, sleep);
      // The task knows its try, so that a fault injected at random in a
      // task whose keywords hold no try count of their own is drawn afresh.
      pool->task_attempt = t;
      pool->submit_tryget(SubmitArgs{.logger = a.logger,
                                     .function = a.func,
                                     .out = ret_list,
                                     .justcount = false,
                                     .args = a.args,
                                     .kwargs = a.kwargs,
                                     .proctitle = a.proctitle,
                                     .is_tf = a.is_tf});
      pool->finish();
      break;
    } catch (const std::exception& e) {
      logging::loggerwarning(a.logger, logging::current_exception_text());
      if (t == trials - 1 || config::config().get_bool("hard_asserts")) {
        logging::loggerwarning(a.logger,
                               core::pyformat(messages::kOnetaskFailed, a.func, py_str_of_error(e)));
        throw;
      }
      logging::loggerwarning(a.logger, core::pyformat(messages::kOnetaskRetry, a.func, py_str_of_error(e)));
    }
  }
  return ret_list.at(0);
}

Value call_subprocess_onetask_fast(OnetaskArgs a) {
  a.sleeptouse = config::config().get_double("onetask_fast_sleeptouse");
  a.max_workers_tf = 0;
  a.is_tf = false;
  return call_subprocess_onetask(std::move(a));
}

void install_onetask_call() {
  utils::set_onetask_call([](const utils::OnetaskRequest& r) {
    return call_subprocess_onetask(OnetaskArgs{
        .func = r.task, .args = r.args, .logger = r.logger, .stalled_time_ref = r.stalled_time_ref});
  });
}

void install_probe_runner() {
  utils::set_probe_runner([](const utils::ProbeTask& p) {
    return utils::probe_answer_from_value(
        call_subprocess_onetask(OnetaskArgs{.func = p.task, .args = p.args, .check_gpu_stall = false}));
  });
}

}  // namespace vennelcore::pools
