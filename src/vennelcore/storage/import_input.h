#pragma once
// How the data-file import gets at its input: what kind of thing the path
// names, the bytes of a regular file or a pipe read once (within the bounds
// the settings give), and the first bytes of a file for a look at its kind.

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "framekit/input/compressed_input.h"

namespace vennelcore::storage {

enum class PathKind {
  file,    // a regular file, a directory, or nothing (the readers say what is wrong)
  stream,  // a pipe: a named one, or a shell's process substitution
  device,  // a device or a socket: never opened
};

// What `path` names, following symbolic links; `what` is set to "character
// device", "block device" or "socket" for a device.
PathKind classify_path(const std::string& path, std::string* what = nullptr);

// Refuses, before anything is made for it, a data file an experiment cannot
// use: nothing at `path` (Exception, as read_data says it), a directory or a device
// (OSError), or a pipe (ValueError: an experiment reads its data more than
// once, and a pipe gives its bytes once). `data_name` is "training",
// "validation" or "test".
void check_experiment_data_file(const std::string& path, std::string_view data_name);

// The bounds of the settings import_stream_limit_mb and
// import_decompressed_limit_mb (0: no bound).
framekit::InputLimits import_limits();

// The bounds of import_limits() include import_line_limit_mb, the most one
// line of text may hold.
//
// Opens the input once, within import_limits(); `check_head`, when given,
// judges the text by its head before the rest is read or decoded.
// framekit's errors become the engine's: an OSError naming the path, or a
// ValueError for a bound passed that names the setting to raise.
framekit::Input open_import_input(const std::string& path,
                                  std::function<void(std::string_view)> check_head = {});
// Data source `i` of the input, decoded, with the same errors.
framekit::InputSource import_source(const framekit::Input& input, size_t i);

}  // namespace vennelcore::storage
