#pragma once
// The feature brain: the memory of the feature search across experiments.
// Each export writes the best individual, the population and the genes
// collection into the experiment directory and copies them into the
// feature-brain directory that all experiments share (capped in size); the
// matchers read individuals and populations back for a new or resumed
// experiment.
//
// Files read back are untrusted: each is read once through the object-file
// envelope (magic, version, lengths, checksum) and only its expected types
// are built; a file that fails to load, or whose status cannot be read, is
// skipped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// `best_brain_paths_and_files`: the experiment's ids and the experiment- and
// brain-directory paths of the three files.
struct BrainPaths {
  std::string experiment_id;
  std::string resumed_experiment_id;  // "" when not resuming
  std::string best_indiv_pickle_path_final;
  std::string best_indiv_pickle_path_final_brain;
  std::string best_population_pickle_path_final;
  std::string best_population_pickle_path_final_brain;
  std::string genes_collection_pickle_path_final;
  std::string genes_collection_pickle_path_final_brain;
};

// ValueError unless `id` is 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
void check_brain_id(const std::string& id);

// The shared directory: `brain_rel_dir` taken against the parent of the
// experiment directory (an absolute setting stands alone).
std::filesystem::path brain_directory(const std::filesystem::path& experiment_dir);

// The record for one run; ids are checked; `run_id` is a fresh UUID when empty.
BrainPaths make_brain_paths(const std::filesystem::path& experiment_dir,
                            const std::filesystem::path& brain_dir, const std::string& experiment_id,
                            const std::string& resumed_experiment_id = "", std::string run_id = "");

// The export; nothing when `feature_brain_level` is -1. A caller that has
// already serialised `best_individual` (dumps_individual) passes that object
// file, which is written as it is.
void dump_best_brain(const logging::LoggerArg& logger, const Individual& best_individual,
                     const Population& population, const GenesCollectionPtr& genes_collection,
                     const BrainPaths& paths,
                     std::optional<std::string_view> best_individual_file = std::nullopt);

// The genes collection as a plain map: info path -> [tuning, description,
// train_X_path, valid_X_path, feature_desc_path, gene_store, munge_time,
// gainslist], and "features_created" -> the created feature names.
core::Value genes_collection_value(const GenesCollection* c);

// The info record of an individual: [comparison data, summary] as values.
core::Value useful_data_value(const Individual& i);

// The readable form the export writes with `brain_food_full`: the fields of
// an individual (the `get_for_json` copy) by name, nested objects as maps.
core::Value individual_json_value(const Individual& i);

// Orders the candidates best stored score first (stable) and logs the found
// and wanted counts and the stored scores; unchanged without `maximize` or
// `score_f_name`.
Population post_process_best_brain_population(const logging::LoggerArg& logger, const Population& candidates,
                                              std::int64_t num_individuals, std::optional<bool> maximize,
                                              const std::optional<std::string>& score_f_name);

struct BrainMatchArgs {
  logging::LoggerArg logger;
  int accuracy = 5;
  std::optional<bool> maximize;
  std::optional<std::string> score_f_name;
  IndividualPtr example_individual;     // none: nothing is searched
  GenesCollectionPtr genes_collection;  // none: a new empty one
  genes::ColumnMap col_dict;            // the current experiment's columns
  Individual::Shapes shapes;
  // When given, holds the brain file being examined, so that a caller that
  // catches an error can name the file it came from ("" before the first).
  std::string* examining_file = nullptr;
};

// Whether the run that stored a shared-directory entry (its path) has
// finished: the matchers take no entry of a run still at work, or of one
// that never finished, whose entries change or stay half-made. The
// experiment layer installs it; without one every entry is taken.
using BrainEntryFinished = std::function<bool(const std::string& entry_path)>;
void set_brain_entry_finished(BrainEntryFinished fn);

// Best individuals of earlier runs for the tuning population (levels >= 1
// but 5; the shared directory at level 2), at most a cap from the accuracy
// knob and `max_num_brain_indivs`. Objects already in `pop` are not taken.
std::pair<Population, GenesCollectionPtr> get_matching_best_brain_individual(const BrainMatchArgs& args,
                                                                             const Population& pop,
                                                                             const BrainPaths& paths);

struct BrainPopulationMatch {
  Population population;
  GenesCollectionPtr genes_collection;
  std::int64_t num_individuals = 0;
};

// Individuals of stored populations (levels >= 3; the shared directory at 4
// and 5); when resuming at level 3 the population size follows the file.
BrainPopulationMatch get_matching_best_brain_population(const BrainMatchArgs& args,
                                                        std::int64_t num_individuals,
                                                        const BrainPaths& paths);

}  // namespace vennelcore::evolution
