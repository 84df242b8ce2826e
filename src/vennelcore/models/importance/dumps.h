#pragma once
// The importance files of an individual and of the final model, and the
// parameter file of an individual: comma-separated, text-table and JSON
// forms of the long-form tables, named after a path stem and an iteration.
// Every file is written whole under a temporary name and then renamed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/long_form.h"

namespace vennelcore::models {

// Writes the individual whole to a path (the individual's own serialisation).
using SaveIndividualFn = std::function<void(const std::string& path)>;

// Paths, in order: S.tmp.pickle, S.features.txt, S.coefs.txt,
// S.features.tab.txt ("" when not tabulated), S.features_orig.txt,
// S.features.json, S.coefs.json, S.features_orig.json, where S is
// `pickle_file_path` + ".iter" + `iter_num`. The pickle file is written only
// with `pickle_indiv` (through `save_individual`), the text table only with
// `tabulate_varimp`.
std::array<std::string, 8> dump_varimp(const ImportanceView& individual, const std::string& pickle_file_path,
                                       const Value& iter_num, const logging::LoggerArg& logger,
                                       bool pickle_indiv = true, bool tabulate_varimp = false,
                                       const SaveIndividualFn& save_individual = {});

// The final model's files in `tmp_dir`: ensemble_features.txt,
// ensemble_coefs.txt, ensemble_features_orig.txt, their JSON forms, and
// ensemble_features.tab.txt with `tabulate_varimp`. Returns the paths of
// ensemble_features.txt, ensemble_features_orig.txt and their JSON forms.
std::array<std::string, 4> dump_ensemble_varimp(const ExtendedImportance& importance,
                                                const FeatureDesc* feature_desc,
                                                const std::filesystem::path& tmp_dir,
                                                bool tabulate_varimp = false);

// What the parameter record reads of an individual.
struct ModelParamsSource {
  Value accuracy, time_tolerance, interpretability;
  Value score, score_sd, training_time;
  // A number, or a list of one number; anything else gives -1.
  Value optimal_n_estimators;
  Value ngene, ngenes_max, nfeatures_max;
  // The genome's genes, those switched off included, and its dead genes.
  std::int64_t ngenes = 0;
  std::int64_t ngenes_dead = 0;
  // Entries of the feature descriptions; none counts 0.
  std::optional<std::int64_t> nfeatures;
  // The searched model parameters (a dict); deep-copied into the record.
  Value special_parms = Value::dict();
};

// The ceiling of the estimator count (NaN 0, infinities the extreme finite
// doubles), or -1 when it is not one number.
Value estimator_count(const Value& optimal_n_estimators);

// Writes S.params.json, S.params.csv and, with `tabulate_params`,
// S.params.tab.txt (S = stem + ".iter" + `iter_num`); returns the pair
// (S.params.txt, S.params.json). The text name itself is never written.
std::pair<std::string, std::string> dump_modelparams(const ModelParamsSource& individual,
                                                     const std::string& pickle_file_path,
                                                     const Value& indiv_id, const Value& iter_num,
                                                     bool tabulate_params = false);

}  // namespace vennelcore::models
