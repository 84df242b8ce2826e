#pragma once
// The backend and target-transform steps of the tuning phase.

#include <optional>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"
#include "vennelcore/experiment/tuning/backend.h"
#include "vennelcore/experiment/tuning/target_transform.h"
#include "vennelcore/experiment/tuning/tune_params.h"
#include "vennelcore/genes/factories.h"

namespace vennelcore::experiment {

// The run's column groups and a shape as the tuners take them.
evolution::ColumnMapPtr columns_of(const Value& col_dict);
std::optional<genes::TrainShape> shape_of(const std::optional<Shape>& s);

// When every model family is switched off or ruled out for these knobs and
// data, the run trains the family of `default_booster`: the user is warned
// (the log and the task), since it is a family they did not ask for.
void warn_if_no_model_family(const RundriverArgs& args, RundriverState& st);

// What the backend tuning is given: the training frame's shape (target and
// weight columns included) as `shape` and `train_shape`, the tuning copy's
// classes, one validation split.
BackendTuningArgs backend_tuning_args(const RundriverArgs& args, const RundriverState& st);

// Whether the chosen backend parameters run without GPUs although GPUs were
// not switched off (an FTRL model never uses them): the warning after the
// backend tuning. A parameter map without "n_gpus" is refused (KeyError).
bool backend_leaves_gpus_off(const Value& best_param, bool disable_gpus);

// With `auto_tune_backend`: the chosen model parameters become the run's,
// its trial individual the feature-brain example.
void tune_backend_step(const RundriverArgs& args, RundriverState& st);

// What the target-transform tuning is given: the training frame's shape
// (target and weight columns included) as `shape` and `train_shape`, the
// run's model parameters (which become the run's own when it had none), the
// seed of a run with a fixed seed, its leaderboard path.
TargetTransformTuningArgs target_transform_tuning_args(const RundriverArgs& args, RundriverState& st);

// What the model and feature tuning is given (phases/param_tuning.cpp): the
// training frame's shape as `train_shape`, a copy of the run's parameters.
TuneParamsArgs param_tuning_args(const RundriverArgs& args, RundriverState& st);

// For a regression with `auto_tune_target_transform` and nothing imported
// from the feature brain: the chosen transform becomes the run's. Otherwise
// writes the "No tuning performed" leaderboard text.
void tune_target_transform_step(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
