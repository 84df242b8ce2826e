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
#include "vennelcore/evolution/search_individual.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// `genes_collection`: a dict from info-record path to its entry (a list whose
// items 2, 3 and 4 are the training-output, validation-output and
// feature-description paths), plus the key "features_created".
void cleanup_dead_genes(std::int64_t epochs, const Population& population, std::int64_t best_id,
                        const core::Value& genes_collection, const std::string& tmp_dir,
                        const logging::LoggerArg& logger = nullptr);

}  // namespace vennelcore::evolution
