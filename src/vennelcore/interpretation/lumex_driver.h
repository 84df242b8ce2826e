#pragma once
// One model interpretation from its request to its files: `do_lumex`.
//
//   DoLumexArgs a{.experiment_id = "k1", .tmp_dir = dir, .train_df_rel_path = "train.bin",
//                 .target = "p1", .labels = Value::list({...}), ...};
//   do_lumex(a);
//
// The arguments are checked once, before anything runs. With `qiro_ip`
// empty the interpretation starts its own stand-in backend on 127.0.0.1,
// confined to the interpretation directory, and stops it on every way out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

struct DoLumexArgs {
  experiment::RundriverTask* task = nullptr;
  std::string vaz_model_key;
  std::string experiment_id;
  std::string tmp_dir;
  std::string train_df_rel_path;
  std::optional<std::string> fitted_model_path;
  std::string unfitted_pipeline_path;
  std::string target;
  std::vector<std::string> ids_cols;
  Value labels;  // a list of class labels, an integer, or null (a fitted model's own classes win)
  bool use_raw_features = true;
  std::optional<std::string> actual_col;  // none: not given
  std::string tmp_dir_base;               // what stored paths are relative to; empty: the working directory
  std::string cluster_col;
  std::optional<std::string> weight_col;  // none: not given
  std::int64_t nfolds = 0;
  bool make_lumex_scoring_package = true;
  bool run_loco = true;
  bool sample = true;
  // None: `lumex_sample_size` as it stood at start-up; 0 or less: that
  // setting as it stands when the run starts.
  std::optional<std::int64_t> sample_num_rows;
  std::vector<std::string> qbin_cols;
  std::int64_t qbin_count = 0;
  std::string lime_method = "k-LIME";
  std::int64_t dt_tree_depth = 3;
  Value config_overrides;
  std::optional<std::int64_t> seed;
  std::shared_ptr<logging::Logger> logger;
  std::vector<std::string> id_columns;

  // ValueError naming the first argument that cannot be used.
  void check() const;
};

// The interpretation directory's copy of the training rows as the run read
// them, in a frame file: what the package build and the frame services take.
inline constexpr std::string_view kTrainingCopy = "lumex_train_frame.bin";

// What a finished interpretation decided that its records need.
struct LumexResult {
  // The classes as the interpretation used them: with a fitted model, the
  // model's own, in its class order.
  Value labels;
};

LumexResult do_lumex(DoLumexArgs a);

// (nfolds with 1 as 0, the class count of `labels`).
std::pair<std::int64_t, std::int64_t> modify_params(std::int64_t nfolds, const Value& labels);

}  // namespace vennelcore::interpretation
