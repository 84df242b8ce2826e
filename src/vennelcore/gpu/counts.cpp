/*
 * Works out GPU counts and the first GPU id from the visible number and three settings. The pure
 * functions take a `GpuCountInputs`; the `get_` functions fill one from the live configuration and
 * call them. The results build on each other: the per-model count is capped by the per-experiment
 * count, and the id depends on both.
 */
#include "vennelcore/gpu/counts.h"

#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/messages.h"

namespace vennelcore::gpu {

const std::vector<std::string>& allowed_boosters() {
  static const std::vector<std::string> b = {"gblinear", "gbtree",   "dart", "tensorflow",
                                             "rulefit",  "lightgbm", "ftrl"};
  return b;
}

namespace {
bool equals(const Value& v, long n) {
  return !v.is_null() && v.is_number() && v.as_double() == n;
}
long as_long(const Value& v) {
  return static_cast<long>(v.as_int());
}
}  // namespace

int num_gpus_per_experiment(const GpuCountInputs& in) {
  const Value& s = in.num_gpus_per_experiment;
  // Null or any negative setting means all visible GPUs, and larger settings are capped. With 4
  // visible: null gives 4, 2 gives 2, 8 gives 4.
  long count = (s.is_null() || as_long(s) <= -1) ? in.ngpus_vis : std::min<long>(in.ngpus_vis, as_long(s));
  // A 0 in either setting switches GPUs off for the whole experiment, whatever the other one says.
  if (equals(in.num_gpus_per_model, 0) || equals(s, 0)) count = 0;
  return static_cast<int>(count);
}

int num_gpus_per_model(const GpuCountInputs& in, const std::optional<std::string>& booster) {
  long count = 0;
  if (!in.num_gpus_per_model.is_null()) {
    long c = as_long(in.num_gpus_per_model);
    if (c < 0) c = in.ngpus_vis;
    if (!booster) {
      // Not capped by the visible GPUs here; the experiment count does that below. With 4 visible,
      // a setting of 8 and no experiment limit, 8 becomes 4.
      count = c;
    } else {
      const auto& allowed = allowed_boosters();
      if (std::find(allowed.begin(), allowed.end(), *booster) == allowed.end()) {
        Value list = Value::list();
        for (const auto& b : allowed) list.append(Value(b));
        throw AssertionError(core::pyformat(messages::kBoosterNotAllowed, *booster, core::py_str(list)));
      }
      if (*booster == "gbtree" || *booster == "gblinear" || *booster == "dart") {
        count = std::min<long>(c, in.ngpus_vis);
      } else if (*booster == "ftrl") {
        count = 0;
      } else {
        // The remaining listed boosters use at most one GPU per model, even when the setting asks
        // for more.
        count = std::min<long>(c, 1);
      }
    }
  } else {
    // An unset count means one GPU per model, or 0 when none is visible; the booster is not looked
    // at.
    count = std::min(in.ngpus_vis, 1);
  }
  const int e = num_gpus_per_experiment(in);
  if (count == 0 || e == 0) return 0;
  if (e > 0 && count > 0) count = std::min<long>(count, e);
  return static_cast<int>(count);
}

int gpu_id(const GpuCountInputs& in) {
  long start = in.gpu_id_start.is_null() ? 0 : as_long(in.gpu_id_start);
  if (!(in.ngpus_vis > 0) || num_gpus_per_experiment(in) == 0 || num_gpus_per_model(in) == 0) start = 0;
  // Keeps the window of one model inside the visible GPUs: with 4 visible, 2 per model and a start
  // of 3, the id becomes 2.
  return static_cast<int>(std::min<long>(start, in.ngpus_vis - num_gpus_per_model(in)));
}

int ngpus_vis() {
  // Before the configuration is initialized there is no start-up count to read, so the answer is
  // 0.
  return config::initialized() ? config::load_time().ngpus_vis : 0;
}

GpuCountInputs live_count_inputs() {
  const auto& cfg = config::config();
  return {.ngpus_vis = ngpus_vis(),
          .num_gpus_per_experiment = cfg.get("num_gpus_per_experiment"),
          .num_gpus_per_model = cfg.get("num_gpus_per_model"),
          .gpu_id_start = cfg.get("gpu_id_start")};
}

GpuCountInputs live_count_inputs(int n) {
  GpuCountInputs in = live_count_inputs();
  in.ngpus_vis = n;
  return in;
}

int get_num_gpus_per_experiment() {
  return num_gpus_per_experiment(live_count_inputs());
}
int get_num_gpus_per_model(const std::optional<std::string>& booster) {
  return num_gpus_per_model(live_count_inputs(), booster);
}
int get_gpu_id() {
  return gpu_id(live_count_inputs());
}

}  // namespace vennelcore::gpu
