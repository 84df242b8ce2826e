#pragma once
// After every iteration of the feature search: removes the cached gene
// outputs that no gene of the current population refers to any more (those
// of pruned genes, and those registered in the genes collection), and logs
// how many genes and paths it saw, per kind of cached file.
//
// Only regular files whose canonical path lies inside `tmp_dir` (the
// experiment's own temporary directory) are removed; paths recorded
// elsewhere (an imported individual's, a tampered collection's) and
// directories are left alone.

#include <cstdint>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// `genes_collection`: the registered outputs under their info paths (none:
// nothing registered).
void cleanup_dead_genes(std::int64_t epochs, const Population& population, std::int64_t best_id,
                        const GenesCollection* genes_collection, const std::string& tmp_dir,
                        const logging::LoggerArg& logger = nullptr);

}  // namespace vennelcore::evolution
