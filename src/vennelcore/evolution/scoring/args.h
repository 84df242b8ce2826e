#pragma once
// The arguments every stage of a scoring pass shares, in the order and with
// the defaults of the pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/fit_repeats.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

using Population = std::vector<IndividualPtr>;

struct ScorePopulationArgs {
  utils::TuneLevel tuning = utils::TuneLevel::LARGE;
  core::Value context = core::Value::none();
  logging::LoggerArg logger{};
  core::Value param = core::Value::dict();
  std::vector<std::int64_t> shape{};
  Population population{};
  std::optional<std::string> target{};
  std::optional<std::string> weight_column{};
  std::int64_t num_validation_splits = 0;
  // The scorer's key in the scorer catalogue ("AUC", "RMSE", ...).
  std::string score_f{};
  // Class labels of a classification target (a list), none for regression.
  core::Value labels = core::Value::none();
  bool always_rescore = false;
  std::unique_ptr<pools::mppool> p_train{};
  std::optional<std::vector<std::int64_t>> train_shape{};
  bool terminate_train = false;
  GenesCollectionPtr genes_collection{};
  std::int64_t seed = 1234;
  std::optional<std::int64_t> accuracy{};
  std::optional<std::int64_t> time_tolerance{};
  std::optional<std::int64_t> interpretability{};
  std::optional<std::int64_t> iter_num{};
  // Fold fits of earlier passes over the same folds, which this pass takes
  // instead of fitting again (none: only the pass's own repeats).
  std::shared_ptr<FitRepeats> fit_repeats{};
  // The experiment's task handle: true once the experiment was aborted.
  std::function<bool()> task_aborted{};
};

// Individuals a stage works on: unscored ones, or all with always_rescore.
inline bool needs_scoring(const Individual& ind, bool always_rescore) {
  return always_rescore || !ind.score().has_value();
}

}  // namespace vennelcore::evolution
