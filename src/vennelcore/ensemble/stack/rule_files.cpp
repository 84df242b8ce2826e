/*
 * Goes through the base model names, and for each "RuleFitModel" loads the fitted model of its
 * lowest fold and lets it write its rules. The file number follows the position among the RuleFit
 * models, not the count of files written.
 */
#include "vennelcore/ensemble/stack/rule_files.h"

#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/rulefit/model.h"

namespace vennelcore::ensemble {

int write_base_rule_files(const StackedBaseModels& base, const std::string& dir,
                          const logging::LoggerArg& logger,
                          std::shared_ptr<system::RundriverRuntimeContext> context) {
  namespace msg = messages;
  std::int64_t n = 1;
  int written = 0;
  for (std::size_t m = 0; m < base.model_names.size(); ++m) {
    if (base.model_names[m] != "RuleFitModel") continue;
    // The number is used up even when the model is skipped below: if the first of two RuleFit
    // models has no fitted fold, the second still writes file 2 and the call returns 1.
    const Value number(n++);
    // The first fold fitted for this base model.
    const TaskKey* key = nullptr;
    // Folds are compared, so the choice does not depend on the order of the map; key points into
    // that map.
    for (const auto& [k, bytes] : base.fitted_cv_models_pickled_bytes)
      if (k.model == static_cast<std::int64_t>(m) && (key == nullptr || k.fold < key->fold)) key = &k;
    if (key == nullptr) continue;
    const std::shared_ptr<models::MainModel> fitted = base.fold_model(*key, context);
    auto* rulefit = dynamic_cast<models::RuleFitModel*>(fitted.get());
    if (rulefit == nullptr) continue;
    logging::loggerinfo(logger, core::pyformat(msg::kWritingRules, number));
    rulefit->save_rules_to_file(
        (std::filesystem::path(dir) / core::pyformat(msg::kRuleFileName, number)).string());
    ++written;
  }
  return written;
}

}  // namespace vennelcore::ensemble
