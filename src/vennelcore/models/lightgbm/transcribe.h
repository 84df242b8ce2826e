#pragma once
// The "lightgbm" family's parameter transcription: the engine's parameter
// map of a tree model (XGBoost's names) becomes the record of LightGBM
// parameters, and the map is rewritten so that its holder sees the family's
// choices ("booster", objective defaults, the depth and leaf pair, the leaf
// count written back as "max_leaves"). All work happens on copies: the map
// changes only when the whole transcription succeeded.

#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

// Settings the transcription reads.
struct LgbTranscribeSettings {
  bool have_gpu_lightgbm = false;
  std::int64_t default_lightgbm_max_bin = 256;
  std::int64_t min_max_bin = 2;
};

// The model fields the transcription sets.
struct LgbTranscription {
  // The record completed with the estimator's full parameter set, without
  // "metric" and "early_stopping_rounds" (those are the two fields below).
  core::Value lightgbm_params;
  core::Value labels;
  core::Value num_classes;
  std::string tmp_dir = "./";
  std::vector<std::string> output_features_to_drop_more;
  bool silent = true;
  core::Value eval_metric;
  core::Value early_stopping_rounds;
};

// The two lists of LightGBM objectives the class count is derived from
// (repeated names are drawn twice as often by the parameter policy).
bool lightgbm_linear_objective(const core::Value& objective);
bool lightgbm_binary_objective(const core::Value& objective);

// Transcribes `params` (a dict), rewriting it in place step by step: a
// failure leaves the edits made before it.
// Errors: "objective or num_classes is needed.", "Must know the number of
// classes for multinomial classification." (Exception), "self.classes
// invalid: %s" (AssertionError), a depthwise tree without leaves and a leaf
// count below 2 (ValueError, naming the values).
LgbTranscription transcribe_lightgbm_params(core::Value& params, const LgbTranscribeSettings& settings);

// The settings as configured (the GPU build flag as start-up bound it).
LgbTranscribeSettings lightgbm_transcribe_settings();

}  // namespace vennelcore::models
