#pragma once
// The pieces the feature-selection schemes build their seed individuals
// and populations from: gene pools and individuals over the strategy's
// arguments, the target-encoding gene of one column, and mutated copies
// that hold at least one active gene.
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/genes/pool.h"

namespace vennelcore::evolution {

genes::GenePool strategy_pool(const StrategyCtx& ctx, const std::optional<std::string>& booster,
                              bool with_defaults = false, bool do_te = true);

struct SeedOptions {
  bool activate = false;
  PoolPtr defaults_pool = nullptr;
  bool basesimple = true;
  bool num_as_cat = true;
  bool do_te = true;
};
IndividualPtr strategy_individual(const StrategyCtx& ctx, const genes::GenePool& pool, const SeedOptions& o);

// The column list of a type in the map; nullptr when the map has no entry.
const std::vector<std::string>* column_list(const genes::ColumnMap& m, const std::string& type);
void set_column_list(genes::ColumnMap& m, const std::string& type, std::vector<std::string> names);
bool erase_column_list(genes::ColumnMap& m, const std::string& type);

// The out-of-fold target encoding of one categorical column: the multi-class
// kind above two classes, its default parameters, and the column.
GenePtr te_gene(std::int64_t classes, const std::string& col);
// A new gene of the same kind with a deep copy of the parameters (never
// perturbed, no id yet).
GenePtr fresh_copy(const genes::Gene& g);

// A copy of `indiv` re-seeded with `seed` and mutated once; when it has no
// active gene, further copies of `indiv` re-seeded with `retry_base` + 0, 1,
// ... until one has, at most 100 tries (then ValueError).
IndividualPtr mutated_active_copy(const Individual& indiv, std::int64_t seed, std::int64_t retry_base);

// The context the schemes hand their pipelines: the experiment's record
// without its experiment id. A pipeline fitted in this process would
// otherwise rebuild the experiment's logger from the id (as a worker does)
// and the driver's log would stop.
std::shared_ptr<system::RundriverRuntimeContext> pipeline_context(
    const std::shared_ptr<system::RundriverRuntimeContext>& context);

// The stored training frame.
framekit::Frame read_training_frame(const std::string& path);

double wall_seconds();

}  // namespace vennelcore::evolution
