/*
 * Decides what kind of thing a data path names, and opens import input within the size bounds
 * taken from the settings. An experiment's path is checked with stat alone, without being opened,
 * and refused unless it names a regular file. Import input is opened under import_limits(), and an
 * exception from opening it or from fetching one of its sources is rethrown as an engine error,
 * which names the setting when a bound was passed.
 */
#include "vennelcore/storage/import_input.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/messages.h"

namespace vennelcore::storage {

namespace {

// Named in the errors for a bound passed. import_limits() spells the same keys out itself, so a
// renamed setting must change in both places.
constexpr std::string_view kStreamLimitKey = "import_stream_limit_mb";
constexpr std::string_view kDecodedLimitKey = "import_decompressed_limit_mb";
constexpr std::string_view kLineLimitKey = "import_line_limit_mb";

size_t megabytes(int64_t mb) {
  // Zero or less becomes 0, which the limits take as no bound; 200 gives 200 << 20 = 209715200
  // bytes.
  return mb <= 0 ? 0 : static_cast<size_t>(mb) << 20;
}

}  // namespace

PathKind classify_path(const std::string& path, std::string* what) {
  struct stat st {};
  // A path that cannot be examined counts as a file, so that the reader that opens it reports the
  // error.
  if (::stat(path.c_str(), &st) != 0) return PathKind::file;
  if (S_ISFIFO(st.st_mode)) return PathKind::stream;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return PathKind::file;
  if (what) {
    *what = S_ISCHR(st.st_mode)    ? "character device"
            : S_ISBLK(st.st_mode)  ? "block device"
            : S_ISSOCK(st.st_mode) ? "socket"
                                   : "special file";
  }
  return PathKind::device;
}

void check_experiment_data_file(const std::string& path, std::string_view data_name) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, since later calls may overwrite errno before the message is built.
    const int err = errno;
    // As the data reader says it.
    if (err == ENOENT) throw Exception(fmt::format(fmt::runtime(storage_messages::kDataPathMissing), path));
    throw OSError(fmt::format("[Errno {}] {}: '{}'", err, std::strerror(err), path));
  }
  if (S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode))
    throw OSError(fmt::format(fmt::runtime(storage_messages::kDataIsDirectory), data_name, path));
  if (S_ISFIFO(st.st_mode))
    throw ValueError(fmt::format(fmt::runtime(storage_messages::kDataIsPipe), data_name, path));
  std::string what;
  classify_path(path, &what);
  throw OSError(fmt::format(fmt::runtime(storage_messages::kNotADataFile), path, what));
}

framekit::InputLimits import_limits() {
  return framekit::InputLimits{
      .max_stream_bytes = megabytes(config::config().get_int("import_stream_limit_mb")),
      .max_decoded_bytes = megabytes(config::config().get_int("import_decompressed_limit_mb")),
      // A large file is read on framekit's threads (the engine sets their count).
      .read_threads = 0,
      .max_line_bytes = megabytes(config::config().get_int("import_line_limit_mb")),
      .check_head = {}};
}

namespace {

// Inside a catch handler: framekit's error as the engine's; a bound passed
// names the setting that sets it.
[[noreturn]] void rethrow_input_error(const framekit::InputLimits& limits) {
  try {
    // Needs an exception in flight: without one, a bare throw ends the program through
    // std::terminate.
    throw;
  } catch (const framekit::InputLimitError& e) {
    std::string_view key = kDecodedLimitKey;
    size_t bound = limits.max_decoded_bytes;
    if (e.limit() == framekit::InputLimit::stream) {
      key = kStreamLimitKey;
      bound = limits.max_stream_bytes;
    } else if (e.limit() == framekit::InputLimit::line) {
      key = kLineLimitKey;
      bound = limits.max_line_bytes;
    }
    // The shift undoes megabytes(): 209715200 bytes are shown as 200, the figure in the setting.
    throw ValueError(fmt::format(fmt::runtime(storage_messages::kInputLimit), e.what(), key, bound >> 20));
  } catch (...) {
    rethrow_as_engine_error();
  }
}

}  // namespace

framekit::Input open_import_input(const std::string& path, std::function<void(std::string_view)> check_head) {
  framekit::InputLimits limits = import_limits();
  limits.check_head = std::move(check_head);
  try {
    return framekit::Input::open(path, limits);
  } catch (...) {
    rethrow_input_error(limits);
  }
}

framekit::InputSource import_source(const framekit::Input& input, size_t i) {
  try {
    return input.source(i);
  } catch (...) {
    rethrow_input_error(import_limits());
  }
}

}  // namespace vennelcore::storage
