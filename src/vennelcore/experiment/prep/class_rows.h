#pragma once
// The check that every target class keeps enough rows for validation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct ClassRowsOptions {
  std::string name = "training";
  // Receives the warning (with `experiment_id` as its key) when given.
  std::shared_ptr<logging::TaskHandle> task;
  std::optional<std::string> experiment_id;
};

// `sanitize_response_class_distribution`: logs the label frequency table,
// and deletes from `train_dt` (in place) the rows of every label with fewer
// rows than max(`min_rows_per_class` given, the setting). Returns the
// removed row positions, ascending. Rows with a missing target are neither
// counted nor removed.
std::vector<std::int64_t> sanitize_response_class_distribution(const logging::LoggerArg& logger,
                                                               framekit::Frame& train_dt,
                                                               const std::string& target,
                                                               std::optional<std::int64_t> min_rows_per_class,
                                                               const ClassRowsOptions& options = {});

// Natural order of texts: digit runs compare as whole numbers, the rest as text.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace vennelcore::experiment
