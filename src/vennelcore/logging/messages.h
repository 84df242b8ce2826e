#pragma once
// Fixed messages of the logging and output-capture layer.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::logging::messages {

inline constexpr std::string_view cannot_write_local_path = "At least must be able to write to local path";
inline constexpr std::string_view scored_models = "Scored {}/{} models on {} features";
inline constexpr std::string_view writing_arguments = "Writing arguments to file: {}";
inline constexpr std::string_view writing_reportgen_arguments = "Writing reportgen arguments to file: {}";
inline constexpr std::string_view cannot_get_first_lines = "Cannot get the first lines of '{}'";

inline std::string invalid_experiment_id(std::string_view id) {
  return fmt::format("Invalid experiment id {}: it must be a single path component", py_repr_string(id));
}

}  // namespace vennelcore::logging::messages
