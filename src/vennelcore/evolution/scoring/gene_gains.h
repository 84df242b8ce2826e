#pragma once
// What the search learns of its genes after a population is scored: the
// features made, each cached gene output with its making time, and the
// model gain each gene earned.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

// One cached output of one gene on one fold, under its info path.
struct GeneCacheEntry {
  utils::TuneLevel tuning = utils::TuneLevel::LARGE;
  core::Value description;
  std::string train_X_path;
  std::string valid_X_path;
  std::string feature_desc_path;
  core::Value gene_store;  // the gene as its job stored it
  double munge_time = 0;
  std::vector<std::vector<double>> gainslist;  // one list per holder and call (LARGE only)
};

// Lives for the experiment: the caller keeps what each pass returns.
struct GenesCollection {
  std::vector<std::string> features_created;
  // Info path -> entry, in the order first met.
  std::vector<std::pair<std::string, GeneCacheEntry>> entries;
  GeneCacheEntry* find(const std::string& info_path);
};
using GenesCollectionPtr = std::shared_ptr<GenesCollection>;

// What is read of one scored individual.
struct GainsView {
  std::vector<std::string> feature_names;           // of its feature descriptions, in order
  std::vector<std::shared_ptr<genes::Gene>> genes;  // every gene of the genome, in order
  // Importance rows: interaction name (none: missing) and unnormalised gain.
  std::vector<std::pair<std::optional<std::string>, double>> importance;
};

// Gene id -> its shares of the gain of every importance row naming it.
std::map<std::int64_t, std::vector<double>> get_gains_per_gene(const GainsView& individual);

GenesCollectionPtr save_genes_times_gains(const std::string& tmp_dir, utils::TuneLevel tuning,
                                          std::int64_t num_folds, const std::vector<GainsView>& new_pop,
                                          GenesCollectionPtr genes_collection);

}  // namespace vennelcore::evolution
