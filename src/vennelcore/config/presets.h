#pragma once
// Feature-engineering effort presets and the compliant recipe.

#include <functional>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/value.h"

namespace vennelcore::config {

// What the gene catalogue tells the presets: sorted distinct transformer
// names and sorted distinct gene names.
struct GeneCatalogueNames {
  std::vector<std::string> transformers;
  std::vector<std::string> genes;
};
using GeneNamesProvider = std::function<GeneCatalogueNames()>;

// The gene catalogue registers its provider during start-up; without one
// both lists are empty.
void set_gene_names_provider(GeneNamesProvider provider);
GeneCatalogueNames all_transformer_and_gene_names();

// Applies the row of `feature_engineering_effort` and then, for the recipe
// "compliant", its pinned settings, to `params` (the settings map of
// `config`). Black lists are stored as list-literal texts; the next
// post-processing turns them into lists.
void apply_feature_engineering_effort(ValueMap& params, const Config& config);

// "[" + "'a', 'b'" + "]": the list-literal form of names.
std::string list_literal(const std::vector<std::string>& names);

// The three knobs under the configuration's rule: the compliant recipe pins
// interpretability to 10.
struct Knobs {
  Value accuracy;
  Value time_tolerance;
  Value interpretability;
};
Knobs override_parameters_with_config(const Value& accuracy, const Value& time_tolerance,
                                      const Value& interpretability);

}  // namespace vennelcore::config
