#pragma once
// The files an XGBoost fit or a worker prediction hands over (named by a
// prefix and a fresh UUID, readable by the owner only from their creation
// (storage's writers create files 0600; storage::restrict_to_owner for the
// rest), removed by the operation that made them), and the names of the worker tasks.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

inline constexpr std::string_view kFitTask = "XGBoostModel.fit_xgb_from_dt_or_paths";
inline constexpr std::string_view kBoosterFeatureNamesTask = "MainModel.subprocess_booster_feature_names";
inline constexpr std::string_view kBoosterSubCallTask = "MainModel._predict_internal_booster_sub_call";

// The context's working directory joined with prefix + uuid4 (the directory
// is created when missing). RuntimeError without a working directory.
std::string handoff_path(const MainModel& model, std::string_view prefix);
// The same under the context's tmp_dir (TypeError without one).
std::string tmp_handoff_path(const MainModel& model, std::string_view prefix);

// The keyword map without the entries that cannot cross to a worker
// (objects of classes never registered for loading, such as a task handle,
// which belongs to its process).
ValueMap crossable_kwargs(const ValueMap& kwargs);

// Removes its files when it ends, whatever way the scope is left.
class HandoffFiles {
 public:
  HandoffFiles() = default;
  explicit HandoffFiles(std::initializer_list<std::string> paths) : paths_(paths) {}
  ~HandoffFiles();
  HandoffFiles(const HandoffFiles&) = delete;
  HandoffFiles& operator=(const HandoffFiles&) = delete;
  void add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

}  // namespace vennelcore::models

namespace vennelcore::models {
// The XGBoost family's prediction operation for worker predictions.
void register_xgboost_predict_ops();
}  // namespace vennelcore::models
