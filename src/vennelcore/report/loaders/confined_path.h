#pragma once
// Paths the report reads from stored records (a training frame, a fitted
// model): a relative path is taken against the experiment base, and either
// way the path must lie inside that base.

#include <optional>
#include <string>

namespace vennelcore::report {

// ValueError "The experiment file <p> lies outside <base>" otherwise.
std::string confined_path(const std::string& p, const std::optional<std::string>& base_dir);

}  // namespace vennelcore::report
