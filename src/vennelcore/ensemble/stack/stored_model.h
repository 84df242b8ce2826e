#pragma once
// A stored stacked ensemble as the final model every consumer of an
// experiment's fitted model sees (experiment/final/final_model.h).

#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::ensemble {

class StackedEnsemble;

std::shared_ptr<experiment::FinalModel> as_final_model(std::shared_ptr<StackedEnsemble> ensemble);

// The loader installed for records of class "StackedEnsemble".
std::shared_ptr<experiment::FinalModel> load_stored_ensemble(
    const Value& record, const std::string& path, std::shared_ptr<system::RundriverRuntimeContext> context);

}  // namespace vennelcore::ensemble
