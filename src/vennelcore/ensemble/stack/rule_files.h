#pragma once
// The rule files of a stacked ensemble's RuleFit base models: the n-th
// RuleFit base model, in base-model order and counted from 1, writes its
// rule table to "ensemble_rulefit_model_<n>.json" in the given directory.
// A base model's rules are those of its first fitted fold.

#include <memory>
#include <string>

#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::ensemble {

// A file that cannot be written ends the call with its error; the files
// written before it stay. Returns how many files were written.
int write_base_rule_files(const StackedBaseModels& base, const std::string& dir,
                          const logging::LoggerArg& logger,
                          std::shared_ptr<system::RundriverRuntimeContext> context);

}  // namespace vennelcore::ensemble
