#pragma once
// Names of the transformers and gene kinds of the catalogue, and of those a
// pool allows for given knobs: for logs, the effort presets, the preview and
// the report.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/genes/factories.h"
#include "vennelcore/genes/gene_class.h"
#include "vennelcore/genes/time_params.h"

namespace vennelcore::genes {

// Transformer names, gene names (each distinct and sorted by code point),
// and the gene kinds.
struct Listing {
  std::vector<std::string> transformers;
  std::vector<std::string> genes;
  GeneClassList classes;
};

std::vector<std::string> get_all_text_transformers();
// Over the whole registry; `classes` is `all_genes()` itself.
Listing get_all_transformers();
// Over what a pool built for the knobs allows (the compliant recipe pins
// interpretability to 10). `time_series` marks a time-series experiment.
Listing knobs_to_transformers(std::optional<int> accuracy, std::optional<int> time_tolerance,
                              std::optional<int> interpretability, bool time_series,
                              const TrainShape& train_shape);

// One line per catalogue row, in definition order: name, parent kind,
// transformer, column type, column bounds ("min-max"), "p" perturbations,
// "w" weight, "mc" and "cl" the multi-class and classification flags (T, F
// or - for any), "e" start epoch, clean or keep (dead-gene files), the
// count rule (base, one, nnD), reg or withheld (registry), on or off
// (transformer enabled in this build).
std::vector<std::string> catalogue_listing();

// Lets the configuration presets list the catalogue's names; called by
// start-up.
void install_gene_names_provider();

}  // namespace vennelcore::genes
