#pragma once
// The gene catalogue: one ordered table of every gene kind in definition
// order, the registry `all_genes` (the table without the withheld kinds), the
// column-type map and the kinds a genome keeps unique. Built once per
// process, by start-up (or by a first use before it), from the settings of
// that moment; later changes of the settings do not reach it.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/genes/gene_class.h"

namespace vennelcore::genes {

// The rows for a given configuration (what the catalogue is built from).
std::vector<GeneClass> build_gene_catalogue(const config::Config& cfg);

// The process's catalogue: every row in definition order (52).
std::span<const GeneClass> gene_catalogue();
// The registry: every row but the withheld ones, in definition order.
const GeneClassList& all_genes();
// The withheld kinds.
const GeneClassList& gene_exclusion_list();
// The row of a kind by name; nullptr when unknown. `Gene` gives the base.
GeneClassRef find_gene_class(std::string_view name);
// KeyError for an unknown kind.
const GeneClass& gene_class(std::string_view name);

// Column type to the parameter that receives its columns, in order.
const std::vector<std::pair<std::string, std::string>>& cats_to_inps();
// The parameter for a column type; KeyError for a type not in the map.
const std::string& column_param(std::string_view coltype);
// The kinds a genome keeps unique, with the parameter holding their columns.
const std::vector<std::pair<GeneClassRef, std::string>>& unique_genes();

}  // namespace vennelcore::genes
