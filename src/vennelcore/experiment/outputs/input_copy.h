#pragma once
// The experiment's own copy of each data set it was given, as it read it
// (before any column, row or type was changed): what its report describes,
// whatever becomes of the files the run was given. Named in file_names.h
// (kInputTrain, kInputValid, kInputTest) and kept with the directory.

#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// Writes `data` as the frame file `name` in `tmp_dir` (temporary name, then
// rename) and logs where at debug level.
void keep_input_copy(const std::string& tmp_dir, const framekit::Frame& data, std::string_view name,
                     const logging::LoggerArg& logger);

}  // namespace vennelcore::experiment
