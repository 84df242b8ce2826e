#include "vennelcore/evolution/featsel/strategy_hook.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/evolution/featsel/populations.h"

namespace vennelcore::evolution {

StrategyCtx strategy_ctx_for(const StrategyCtx& base, const PopulationRequest& req,
                             const std::string& strategy) {
  StrategyCtx c = base;
  c.num = req.num;
  c.random_state = req.random_state;
  c.ngenes_min = req.ngenes_min;
  c.ngenes_max = req.ngenes_max;
  c.ngenes_start = req.ngenes_start;
  c.nfeatures_min = req.nfeatures_min;
  c.nfeatures_max = req.nfeatures_max;
  c.nfeatures_start = req.nfeatures_start;
  c.base_indiv = nullptr;
  // The Boruta scheme gets the knobs too: this build's gene pools need an
  // interpretability to restrict their kinds.
  c.accuracy = req.accuracy;
  c.time_tolerance = req.time_tolerance;
  c.interpretability = req.interpretability;
  if (!req.param.is_null()) c.param = req.param;
  // Only the first fold repetition.
  if (c.folds.size() > 1) c.folds.resize(1);
  const char* description = strategy == "FS"   ? "feature selection (FS)"
                            : strategy == "ML" ? "feature selection (ML)"
                                               : "feature selection (Boruta)";
  c.kwargs = c.kwargs.empty() ? core::ValueMap{} : core::Value(c.kwargs).deep_copy().as_dict();
  c.kwargs.set(core::Value("description"), core::Value(description));
  // The search's own collection, so that the features a scheme creates
  // are the search's from then on.
  if (req.genes_collection) c.genes_collection = req.genes_collection;
  if (!c.genes_collection) c.genes_collection = std::make_shared<GenesCollection>();
  return c;
}

StrategyPopulationFn make_strategy_population(StrategyCtx base, ProgressFn progress) {
  return [base = std::move(base), progress](const std::string& strategy, const PopulationRequest& req) {
    StrategyCtx c = strategy_ctx_for(base, req, strategy);
    if (strategy == "DL" || strategy == "DL2") {
      if (progress) progress(std::string(fsmsg::kSelectingBoruta));
      StrategyResult r = get_population_DL2(c);
      return std::make_pair(std::move(r.pop), r.models_trained);
    }
    if (strategy == "FS") {
      if (progress) progress(std::string(fsmsg::kSelectingFs));
      FsOptions o;
      // The fold count is chosen here, so an unset accuracy fails the
      // search itself (TypeError), not the scheme's own guarded run.
      o.kfolds = knob_above_8(c.accuracy) ? 5 : 3;
      FsResult r = get_population_FS(c, o);
      return std::make_pair(std::move(r.pop), r.models_trained);
    }
    if (strategy == "ML") {
      if (progress) progress(std::string(fsmsg::kSelectingMl));
      StrategyResult r = get_population_ML(c);
      return std::make_pair(std::move(r.pop), r.models_trained);
    }
    throw ValueError(core::pyformat(fsmsg::kNoSuchStrategy, strategy));
  };
}

}  // namespace vennelcore::evolution
