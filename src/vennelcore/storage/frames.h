#pragma once
// Frame files: one framekit frame per file in framekit's binary layout,
// whatever the extension (callers mostly use ".bin", some ".jay"). Writers
// create the directory on demand and replace the file through a temporary
// name, so a reader opens the previous file or the complete new one.
// Readers retry a failed open, 10 times 1 s apart, with two warnings per
// failed trial.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"

namespace vennelcore::storage {

using ColumnList = std::optional<std::vector<std::string>>;

// Inside a catch handler: rethrows the framekit error being handled as the
// engine's kind (a missing frame file as FileNotFoundError, other file
// problems as OSError, KeyError, ValueError, TypeError and IndexError as
// themselves); an engine error or any other exception is rethrown as it is.
[[noreturn]] void rethrow_as_engine_error();

// Creates the directory part of `path` with its parents (none for a path
// without "/").
void make_parent_dirs(const std::string& path);

void write_dataframe_dt(const framekit::Frame& data, const std::string& path);
// A numeric array: columns named "C1", "C2", ... (framekit's automatic names).
void write_dataframe_pd(const framekit::NdArray& data, const std::string& path);
void write_dataframe(const framekit::Frame& data, const std::string& path);
void write_dataframe(const framekit::NdArray& data, const std::string& path);
// The same for a run's own scratch file, which no later run reads: made
// visible whole by the rename, but not synced to disk.
void write_scratch_dataframe(const framekit::Frame& data, const std::string& path);
// For data that is neither: a null value is an AssertionError without
// message, any other the ValueError "Cannot write data of type %s: %r".
// The directory is created first in both cases.
void write_dataframe(const Value& data, const std::string& path);

// Opens a frame file whole, or with the listed columns in the order given
// (an empty list selects none). Any failure of a trial (a missing, cut or
// damaged file, a column the file lacks) is tried again, up to 10 trials.
framekit::Frame open_dt(const std::string& path, const ColumnList& columns = std::nullopt);
// The listed columns that the file holds, each once, in the order asked;
// none or an empty list opens the whole frame.
framekit::Frame open_dt_safe(const std::string& path, const ColumnList& columns = std::nullopt);
// The frame as the caller's tables use it (framekit frames serve where the
// system used pandas frames): open_dt. Under `hard_asserts` the frame is
// also written to "badret2_<uuid4>.jay" in the data directory, which is
// removed before the call returns.
inline constexpr std::string_view kBadRetCopyPrefix = "badret2_";
framekit::Frame read_dt2pd(const std::string& path, const ColumnList& columns = std::nullopt);

// After failed trial `trial` of `ntrials` (inside the catch handler): logs
// the error's text and "trial #{} in open_dt: temporarily unable to open {}
// (cols={})" as warnings, pauses 1 s, and rethrows under `hard_asserts` or
// on the last trial.
void handle_dt_load_exception(const ColumnList& columns, const std::exception& e, int ntrials,
                              const std::string& path, int trial);

}  // namespace vennelcore::storage
