#pragma once
// What this build's run makes of the settings the knobs give. The run's own
// model-count estimate and the experiment preview both read these, so the
// preview describes the run that happens; a phase that is not built takes
// its switched-off path here, and both follow.

#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/search/knobs.h"
#include "vennelcore/evolution/search/model_count.h"
#include "vennelcore/evolution/search/preview.h"

namespace vennelcore::experiment {

// The feature-selection strategy the search starts from: the asked one (the
// search leaves it aside when the tuned individuals fill its population).
std::optional<std::string> run_strategy(const std::optional<std::string>& asked);
// The ensemble level of the final pipeline the run fits for the asked level.
std::int64_t run_ensemble_level(std::int64_t asked);
// The knob settings as the run applies them.
void apply_run_plan(evolution::KnobParameters& p);

// The individuals the model and feature tuning scores, as its length-only
// count gives them for an empty population (at least one random candidate,
// whatever the knobs). `col_dict` (may be null) holds the training columns
// by type.
std::int64_t run_tuning_population_length(std::int64_t parameter_tuning_num_models, int accuracy,
                                          int time_tolerance, int interpretability,
                                          evolution::ColumnMapPtr col_dict);

// The counting rules of the run's phases, for its model-count estimate,
// given the ensemble settings and the tuning's knobs.
evolution::ModelCountSources run_model_count_sources(std::int64_t ensemble_level,
                                                     std::int64_t num_ensemble_folds,
                                                     std::int64_t parameter_tuning_num_models, int accuracy,
                                                     int time_tolerance, int interpretability,
                                                     evolution::ColumnMapPtr col_dict);
// The same rules, the run's settings and the runtime model, for the preview.
evolution::PreviewSources run_preview_sources();

}  // namespace vennelcore::experiment
