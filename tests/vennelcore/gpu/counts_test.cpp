// GPU counts per experiment and per model, and the first GPU id.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/counts.h"

namespace vennelcore::gpu {
namespace {

// Checks how the visible GPU count and the settings turn into GPUs per experiment, GPUs per model
// and a first GPU id. Each table row holds the inputs and the three expected answers, and one loop
// passes the same GpuCountInputs to all three functions, with the booster going to the per-model
// count alone. A second test covers a booster name outside the allowed list. The functions work on
// plain values, so no engine is started.
struct CountCase {
  int ngpus;
  // Left unset it takes all 4 visible GPUs; a request for 8 is cut to 4.
  Value per_experiment;
  // Unset gives 1 GPU per model, even for ftrl. With -1 the booster decides: out of 2 GPUs per
  // experiment, gbtree or no booster gets 2, lightgbm 1 and ftrl 0.
  Value per_model;
  Value id_start;
  std::optional<std::string> booster;
  // A zero in either setting turns GPUs off altogether: per_model = 0 brings this to 0 although
  // the experiment setting is unset.
  int experiment;
  int model;
  // The start id is lowered until the model's GPUs fit: with 4 visible and 2 per model, a start of
  // 3 becomes 4 - 2 = 2. A negative start passes through unchanged, and with no GPUs in use the id
  // is 0.
  int first_id;
};

TEST(GpuCounts, FromVisibleGpusAndSettings) {
  // A default-built Value means "not set", which differs from 0: unset gives 4 GPUs per
  // experiment, 0 gives none.
  const Value none;
  const CountCase cases[] = {
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = none,
       .id_start = none,
       .booster = {},
       .experiment = 4,
       .model = 1,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = none,
       .id_start = none,
       .booster = "ftrl",
       .experiment = 4,
       .model = 1,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 2,
       .per_model = -1,
       .id_start = none,
       .booster = {},
       .experiment = 2,
       .model = 2,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 2,
       .per_model = -1,
       .id_start = none,
       .booster = "gbtree",
       .experiment = 2,
       .model = 2,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 2,
       .per_model = -1,
       .id_start = none,
       .booster = "lightgbm",
       .experiment = 2,
       .model = 1,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 2,
       .per_model = -1,
       .id_start = none,
       .booster = "ftrl",
       .experiment = 2,
       .model = 0,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 8,
       .per_model = none,
       .id_start = none,
       .booster = {},
       .experiment = 4,
       .model = 1,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = 0,
       .id_start = 3,
       .booster = {},
       .experiment = 0,
       .model = 0,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = 0,
       .per_model = 1,
       .id_start = 3,
       .booster = {},
       .experiment = 0,
       .model = 0,
       .first_id = 0},
      {.ngpus = 0,
       .per_experiment = -1,
       .per_model = 2,
       .id_start = 3,
       .booster = {},
       .experiment = 0,
       .model = 0,
       .first_id = 0},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = none,
       .id_start = 3,
       .booster = {},
       .experiment = 4,
       .model = 1,
       .first_id = 3},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = none,
       .id_start = 5,
       .booster = {},
       .experiment = 4,
       .model = 1,
       .first_id = 3},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = 2,
       .id_start = 3,
       .booster = {},
       .experiment = 4,
       .model = 2,
       .first_id = 2},
      {.ngpus = 4,
       .per_experiment = none,
       .per_model = none,
       .id_start = -2,
       .booster = {},
       .experiment = 4,
       .model = 1,
       .first_id = -2},
  };
  for (const auto& c : cases) {
    const GpuCountInputs in{.ngpus_vis = c.ngpus,
                            .num_gpus_per_experiment = c.per_experiment,
                            .num_gpus_per_model = c.per_model,
                            .gpu_id_start = c.id_start};
    SCOPED_TRACE(std::to_string(c.ngpus) + " " + c.booster.value_or("-"));
    EXPECT_EQ(num_gpus_per_experiment(in), c.experiment);
    EXPECT_EQ(num_gpus_per_model(in, c.booster), c.model);
    EXPECT_EQ(gpu_id(in), c.first_id);
  }
}

TEST(GpuCounts, UnlistedBoosterIsRefusedOnlyWhenThePerModelSettingHasAValue) {
  GpuCountInputs in{
      .ngpus_vis = 4, .num_gpus_per_experiment = Value(), .num_gpus_per_model = 2, .gpu_id_start = 0};
  try {
    // The per-model setting is 2 here, so the name is checked against the list and the call must
    // throw before FAIL() is reached.
    num_gpus_per_model(in, std::string("xgboost"));
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(
        e.message(),
        "booster=xgboost not in allowed_boosters=['gblinear', 'gbtree', 'dart', 'tensorflow', 'rulefit', "
        "'lightgbm', 'ftrl']");
  }
  // With the setting cleared the same name is accepted and the default of 1 comes back.
  in.num_gpus_per_model = Value();
  EXPECT_EQ(num_gpus_per_model(in, std::string("xgboost")), 1);
}

}  // namespace
}  // namespace vennelcore::gpu
