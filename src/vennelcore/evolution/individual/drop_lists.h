#pragma once
// Keeping the genes' drop lists, the feature descriptions and the
// importance table of an individual consistent: what remains once dropped
// features are taken out, the top feature that is never dropped, and the
// wiping of the lists before features are computed again.
#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"

namespace vennelcore::evolution {

// The gene id at the head of an output feature name; ValueError when the
// text before the first separator is not an integer.
std::int64_t gene_id_of_feature(const std::string& name);

// The descriptions of features of the listed genes that the importance
// table names and the drop list does not. Needs the individual's importance.
transformers::DescMap clean_feature_desc(const std::vector<std::int64_t>& geneid_list,
                                         const std::vector<std::string>& output_features_to_drop,
                                         const Individual& indiv, const transformers::DescMap& feature_desc);
// Takes the individual's top feature out of the list and out of its gene's
// drop list; with `final_check` 0 it fails when no feature is left.
std::vector<std::string>& remove_top_feature_from_output_features_to_drop(
    std::int64_t final_check, Individual& indiv, std::vector<std::string>& output_features_to_drop);
// Empties every gene's drop list unless `preserve_varimp_reduced_features`.
void wipe_output_features_to_drop(Individual& indiv);

// The gene's own drop list, sharing its storage with the gene's parameter
// (so that appending changes the gene); KeyError when the gene has none.
core::Value gene_drop_list(const genes::Gene& gene);
// Appends `name` to the gene's drop list unless it is there; true when added.
bool append_to_gene_drop_list(const genes::Gene& gene, const std::string& name);

}  // namespace vennelcore::evolution
