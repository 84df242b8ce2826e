#pragma once
// A GLM final model's coefficients beside its fitted feature names, with the
// means, scales and variances of its input scaler: the record in a fixed row
// order ("Features", "Coefficients" or one "Coefficients_Class_<k>" per
// class, "Means", "Scales", "Variances"), written as a "psql" text table
// under a heading and as indented JSON into the final pipeline's tmp_dir.

#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::models {
class GLMModel;
}

namespace vennelcore::experiment {

// The record (an ordered dict of lists). ValueError when the coefficients
// do not fill whole blocks of the feature count, or there is no scaler or
// no feature name.
Value glm_artifact_record(models::GLMModel& model);

// Writes both files (each whole, by rename); failures propagate.
void write_glm_artifacts(models::GLMModel& model, const std::string& tmp_dir,
                         const logging::LoggerArg& logger);

}  // namespace vennelcore::experiment
