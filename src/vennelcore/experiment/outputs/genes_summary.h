#pragma once
// The genes summary of an experiment: for the best individual of the final
// population, for each other one and for the genes that left it, a table of
// the feature-creation times and gains that the search recorded per gene
// description ("gene_summary.txt").

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::experiment {

// What the summary reads of one individual: the info paths of each of its
// genes (genome order), its feature count and its active gene count.
struct GenesSummaryIndividual {
  std::vector<std::vector<std::string>> gene_info_paths;
  std::int64_t nfeatures = 0;
  std::int64_t active_len = 0;
};

// The lines of one section's table. `genes_collection`: a dict from info
// path to an 8-item record (description second, creation time seventh,
// gain lists eighth), plus "features_created"; none gives one empty line.
// `indiv` is read for the kinds "best" and "rest", every unreported record
// of the collection is taken otherwise. A divisor of 0 gives a count of 0.
std::vector<std::string> sub_msg(std::int64_t num_validation_splits, std::int64_t epochs,
                                 const std::string& pop_type, const std::string& header1,
                                 const std::string& header2, const GenesSummaryIndividual* indiv,
                                 std::vector<std::string>& info_paths, const Value& genes_collection);

// The sections of the summary: best, the others in population order, then
// the genes not in the final population. `now` is the "%Y-%m-%d %H:%M" text.
std::vector<std::vector<std::string>> make_genes_summary(
    const std::string& experiment_id, std::int64_t num_validation_splits, std::int64_t epochs,
    const std::vector<GenesSummaryIndividual>& population, std::optional<std::int64_t> best_id,
    std::pair<std::int64_t, std::int64_t> train_shape, const Value& genes_collection, const std::string& now);

}  // namespace vennelcore::experiment
