#pragma once
// Which model an interpretation explains, kept in its directory
// ("lumex_model.json": {"fitted_model_path": absolute path, or null for
// predictions given without a model}), so that a reader of the results (the
// experiment report) can tell an interpretation of another experiment.

#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::interpretation {

inline constexpr std::string_view kModelLinkFile = "lumex_model.json";

// Writes the file (atomically); `fitted_model_path` empty: no model.
void write_model_link(const std::string& tmp_dir, const std::string& fitted_model_path);

struct ModelLink {
  bool recorded = false;              // the directory holds the file
  std::optional<std::string> model;  // the model's absolute path; none: no model
};

// The directory's link; `recorded` false when it has none (an older run).
// ValueError when the file is no such link.
ModelLink read_model_link(const std::string& tmp_dir);

}  // namespace vennelcore::interpretation
