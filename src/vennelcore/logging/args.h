#pragma once
// Snapshots of the arguments a piece of work was started with, as one JSON
// object on one line ("args_<function>.json", or a name the caller gives).
// Values without a JSON form are written as their type name; values of keys
// that name secrets (passwords, tokens, keys) are masked.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::logging {

using NamedArgs = std::vector<std::pair<std::string, Value>>;

// Writes "args_<function_name>.json" in `tmp_dir` with the named parameters
// in their declared order; announces it with printflush_info. Returns the path.
std::filesystem::path save_local_args(const std::filesystem::path& tmp_dir, std::string_view function_name,
                                      const NamedArgs& params);

// Writes `filename` in `tmp_dir` from `argsdict` in its order; announces it
// with loggerinfo. Returns the path.
std::filesystem::path save_reportgen_args(const LoggerArg& logger, const std::filesystem::path& tmp_dir,
                                          const std::filesystem::path& filename, const NamedArgs& argsdict);

// The text written for one value: itself when JSON can hold it, else its type name.
std::string snapshot_json(const NamedArgs& args);

// Whether a name looks like it holds a credential.
bool is_secret_name(std::string_view name);

}  // namespace vennelcore::logging
