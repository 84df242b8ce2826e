/*
 * Reads a data file with its shape and duration logged, writes frames as CSV, and changes single
 * columns of a caller's frame in place. The column helpers first turn their reference into a name
 * with column_name. They and the CSV writer then call framekit inside a try block whose handler
 * passes the error to rethrow_as_engine_error, so framekit's errors leave as engine kinds.
 */
#include "vennelcore/storage/frame_helpers.h"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "framekit/csv/csv_writer.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/save_strategy.h"

namespace vennelcore::storage {

namespace {

double now_seconds() {
  // A steady clock has no meaningful zero, so only differences count; changes to the system time
  // do not disturb them.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string column_name(const framekit::Frame& f, const ColumnRef& ref) {
  // A name is returned unchecked, which is what lets set_dt_col add a new column.
  if (const auto* s = std::get_if<std::string>(&ref)) return *s;
  int64_t i = std::get<int64_t>(ref);
  const auto n = static_cast<int64_t>(f.ncols());
  // With 5 columns, -1 becomes 4, while -6 becomes -1 and is refused, as is 5.
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw IndexError("list index out of range");
  return f.names()[static_cast<size_t>(i)];
}

}  // namespace

framekit::Frame read_data(const logging::LoggerArg& logger, const std::string& train_data,
                          const std::optional<std::string>& name, bool to_pandas,
                          const ShortLines& short_lines) {
  (void)to_pandas;
  struct stat st {};
  // Any stat failure ends here, before the importer starts its own attempts and error report.
  if (::stat(train_data.c_str(), &st) != 0) {
    throw Exception(fmt::format(fmt::runtime(storage_messages::kDataPathMissing), train_data));
  }
  const double t0 = now_seconds();
  framekit::Frame frame = import_to_dt(train_data, logger, {}, short_lines);
  logging::loggerinfo(logger, fmt::format("Data shape: ({}, {})", frame.nrows(), frame.ncols()));
  const double t1 = now_seconds();
  loggerinfo(logger, pyformat("Time to read the %s dataset with framekit: %.5g",
                              name ? Value(*name) : Value(), t1 - t0));
  return frame;
}

std::string write_datacsv(const framekit::Frame& data, const std::optional<std::string>& file) {
  try {
    framekit::CsvWriteOptions options;
    options.strategy = process_save_strategy();
    if (!file) return framekit::to_csv_string(data, options);
    framekit::write_csv(data, *file, options);
    return "";
  } catch (...) {
    rethrow_as_engine_error();
  }
}

framekit::Frame& set_dt_col(framekit::Frame& train_dt, const ColumnRef& name, const framekit::Column& value) {
  const std::string col = column_name(train_dt, name);
  try {
    train_dt.set_column(col, value);
  } catch (...) {
    rethrow_as_engine_error();
  }
  return train_dt;
}

framekit::Frame& replace_missing_in_col(framekit::Frame& train_dt, const ColumnRef& col,
                                        const framekit::Scalar& to_replace, const framekit::Scalar& value) {
  const std::string c = column_name(train_dt, col);
  try {
    // replace acts on a whole frame, so the column is taken out alone; otherwise equal cells in
    // other columns would change too.
    framekit::Frame one = train_dt.select_one(c);
    one.replace(to_replace, value);
    train_dt.set_column(c, one.columns()[0]);
  } catch (...) {
    rethrow_as_engine_error();
  }
  return train_dt;
}

}  // namespace vennelcore::storage
