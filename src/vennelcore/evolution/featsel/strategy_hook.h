#pragma once
// The feature search's strategy hook over the three schemes: "DL" and "DL2"
// run the Boruta scheme, "FS" the permutation scheme (through its safe
// entry), "ML" the interaction scheme. The base arguments come from the
// experiment; each request fills the count, seed, limits and knobs.
#include <functional>
#include <string>

#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/evolution/search/suggest_pipeline.h"

namespace vennelcore::evolution {

// Sends one progress message ("Selecting Features...") before a scheme runs.
using ProgressFn = std::function<void(const std::string& message)>;

using StrategyPopulationFn =
    std::function<std::pair<Population, std::int64_t>(const std::string& strategy, const PopulationRequest&)>;

// The context a request gives a scheme: the base with the request's fields.
StrategyCtx strategy_ctx_for(const StrategyCtx& base, const PopulationRequest& req,
                             const std::string& strategy);

StrategyPopulationFn make_strategy_population(StrategyCtx base, ProgressFn progress = nullptr);

}  // namespace vennelcore::evolution
