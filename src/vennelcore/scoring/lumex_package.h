#pragma once
// The interpretation scoring package: the interpretation's K-LIME scoring
// pipeline ("klime_vexo.zip") with the training frame's schema, built into
// "scorer.zip" in the folder "scoring_pipeline_lumex" of the interpretation
// directory from the scorer templates ("scoring-pipeline-lumex",
// "build_lumex.sh"); the experiment's own "scorer.zip", when the
// interpreted model has one, is merged into it.
//
// Like the experiment's package, it is built in a sibling folder and put in
// place once its archive exists.
#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

struct BuildLumexPackageArgs {
  std::string lumex_path;      // the interpretation directory
  std::string vaz_model_path;  // the experiment directory of the model, relative to tmp_dir_base; "" for none
  bool use_raw_features = false;
  int classes = 1;
  bool clean_scoring_dir = true;
  std::string orig_dt_path;  // the training frame the schema is taken from
  std::optional<std::string> target{};
  bool force = false;
  // None: the experiment logger of `experiment_id` (its interpretation
  // directory as the experiment temporary folder); without an id, the
  // server logger.
  logging::LoggerArg logger{};
  // The base of `vaz_model_path` and of the result; none: the data
  // directory of start-up.
  std::optional<std::string> tmp_dir_base{};
  std::optional<std::string> experiment_id{};
  double build_timeout = 3600;
  // The interpretation's seed, which the schema's sample values are drawn
  // from (none: 0), so that a package is the same at any thread count.
  std::optional<std::int64_t> seed{};
};

// The archive's path relative to tmp_dir_base; none when a package exists
// and `force` is off. For a model of more than two classes no K-LIME module
// is built (its reason codes are made for one output): the archive is the
// experiment's package alone; without an experiment the result names an
// archive that is not made.
std::optional<std::string> build_lumex_scoring_package(const BuildLumexPackageArgs& args);

}  // namespace vennelcore::scoring
