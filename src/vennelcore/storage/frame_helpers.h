#pragma once
// Reading a data file for an experiment, writing frames as CSV, and setting
// or patching one column of a frame in place.

#include <optional>
#include <string>
#include <variant>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/import.h"

namespace vennelcore::storage {

// Imports `train_data` (import_to_dt), logging "Data shape: (r, c)" and
// "Time to read the %s dataset with framekit: %.5g". A path where nothing
// exists fails with Exception "Path to data '{}' does not exist." before
// anything is logged. Frames serve where pandas frames were asked for, so
// `to_pandas` changes nothing. `short_lines` says how lines of text with
// fewer fields than the header are read (import.h).
framekit::Frame read_data(const logging::LoggerArg& logger, const std::string& train_data,
                          const std::optional<std::string>& name, bool to_pandas = true,
                          const ShortLines& short_lines = {});

// Writes the frame as CSV to `file` (through a temporary name) and returns
// ""; with no file, returns the CSV text.
std::string write_datacsv(const framekit::Frame& data, const std::optional<std::string>& file);

using ColumnRef = std::variant<std::string, int64_t>;

// Puts `value` into the column `name` (a name, or a position counting from
// the end when negative), replacing it or adding it. IndexError for a
// position outside the frame. Returns `train_dt`.
framekit::Frame& set_dt_col(framekit::Frame& train_dt, const ColumnRef& name, const framekit::Column& value);

// Replaces every cell of one column equal to `to_replace` by `value`.
framekit::Frame& replace_missing_in_col(framekit::Frame& train_dt, const ColumnRef& col,
                                        const framekit::Scalar& to_replace, const framekit::Scalar& value);

}  // namespace vennelcore::storage
