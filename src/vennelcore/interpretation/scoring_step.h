#pragma once
// The interpretation's last step: its scoring package (the K-LIME scorer,
// merged with the experiment's own package), the package archive's
// checksum file, and the logs archive.
//
//   write_scoring_pipeline({.logger = log, .task = task, .experiment_id = "k1",
//                           .tmp_dir = dir, .train_df_path = train, ...});
//
// A failed package build is logged with its traceback and reported to the
// server as a warning; the logs are still archived unless `hard_asserts` is
// on, when the failure is raised again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

struct ScoringStepArgs {
  std::shared_ptr<logging::Logger> logger{};
  experiment::RundriverTask* task = nullptr;
  std::string experiment_id{};
  std::optional<std::string> fitted_model_path{};  // relative to model_base
  std::string tmp_dir{};
  std::string train_df_path{};  // the interpretation's training data, as read
  bool use_raw_features = true;
  std::string target{};
  std::int64_t classes = 1;
  std::string lime_method = "k-LIME";
  Value config_overrides{};   // accepted; the builder reads the experiment's own
  std::string model_base{};  // what fitted_model_path is relative to; empty: the data directory
  std::optional<std::int64_t> seed{};  // the interpretation's seed, for the package's schema
};

void write_scoring_pipeline(const ScoringStepArgs& a);

}  // namespace vennelcore::interpretation
