#pragma once
// The feature search's steps wired to the engine: the initial-population
// builder over the experiment's gene pools, population scoring, the
// tournaments (the feature-style and full-stack ones installed), the
// best-genes pool of the survivors and, when asked, the gene and feature
// limits from the memory estimate.

#include <functional>
#include <memory>
#include <optional>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/evolution/search/suggest_pipeline.h"

namespace vennelcore::evolution {

struct DefaultSearchInputs {
  // Base of every population the loop asks for (columns, classes, target,
  // shapes, knobs, extra options); the request fills count, base, seed,
  // limits and parameters.
  GetPopulationArgs population;
  // Base of every scoring pass; population, training pool, genes collection
  // and iteration come from the loop. Its `p_train` and `genes_collection`
  // are not used.
  std::shared_ptr<const ScorePopulationArgs> scoring;
  // The passes' keyword options ("tmp_dir", "task", ...); "description" is
  // set to the loop's label of each pass.
  core::Value scoring_kwargs = core::Value::dict();
  // The limits' inputs; none: no limits beyond the individuals' own.
  std::optional<SetNgeneArgs> ngene;
  std::function<bool()> is_aborted, is_stopped;
};

SearchHooks default_search_hooks(DefaultSearchInputs in);

}  // namespace vennelcore::evolution
