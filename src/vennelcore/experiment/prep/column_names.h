#pragma once
// Column-name helpers of the driver's data checks: the closest names to a
// missing one, duplicate names in a text file's header, and the training
// names given to headerless validation and test data.

#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

class RundriverTask;

// Up to `n` names of `candidates` closest to `name` (edit distance relative
// to length, case ignored), closest first: those that differ in at most half
// their characters, or the nearest `n` when none does.
std::vector<std::string> closest_names(const std::string& name, const std::vector<std::string>& candidates,
                                       std::size_t n = 3);
// The error text of a target the training data lack, naming its closest
// columns (a name in the wrong case comes first).
std::string target_not_found_message(const std::string& target, const std::vector<std::string>& names);

// Names that occur more than once in the header line of a text data file
// (the frame reader makes them unique, so the header itself is read). Empty
// for files that are not delimited text.
std::vector<std::string> duplicate_header_names(const std::string& path, std::size_t ncols);

// Headerless data ("C1", "C2", ... with the training types, or those
// without the last training column) take the training names; the user is
// told through the log and a warning.
using ColumnDescription = std::pair<std::vector<framekit::LType>, std::vector<std::string>>;
framekit::Frame adapt_column_names(const ColumnDescription& train, framekit::Frame other, RundriverTask& task,
                                   const std::string& experiment_id, const logging::LoggerArg& logger,
                                   const std::string& name);
ColumnDescription describe(const framekit::Frame& frame);

}  // namespace vennelcore::experiment
