#pragma once
// A trained (or loaded) XGBoost booster: parameters, feature names and
// types, attributes, the model in the library's own format, text dumps.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

class XgbBooster {
 public:
  // A booster with no data and no trees (to load a model into).
  XgbBooster();
  // Takes ownership of a library handle.
  explicit XgbBooster(void* handle);
  ~XgbBooster();
  XgbBooster(XgbBooster&& other) noexcept;
  XgbBooster& operator=(XgbBooster&& other) noexcept;
  XgbBooster(const XgbBooster&) = delete;
  XgbBooster& operator=(const XgbBooster&) = delete;

  // An independent booster with the same model and configuration.
  XgbBooster copy() const;

  // One parameter; None is ignored and GPU settings get their CPU
  // counterpart (a GPU-only setting such as "gpu_id" or "n_gpus" is dropped).
  // A value the parameter was last given here is not given again: each
  // change makes the library configure the booster anew at its next
  // prediction, which costs a prediction of a few rows many times its work.
  void set_param(std::string_view key, const core::Value& value);
  // After parameters were given to the handle directly: set_param gives
  // every value again (and what was read from the configuration is read
  // again).
  void forget_params() {
    given_.clear();
    parallel_trees_ = -1;
  }

  // Names and types ("q", "int", "float", "c", ...) of the input features, or
  // none when the booster has none.
  std::optional<std::vector<std::string>> feature_names() const;
  // The feature names as feature_names gives them, read from the library
  // once and kept until they are set here: a prediction checks its input's
  // names against them, and the library copies out every name at each read.
  std::shared_ptr<const std::optional<std::vector<std::string>>> kept_feature_names() const;
  void set_feature_names(const std::optional<std::vector<std::string>>& names);
  std::optional<std::vector<std::string>> feature_types() const;
  void set_feature_types(const std::optional<std::vector<std::string>>& types);

  std::optional<std::string> attr(std::string_view key) const;
  // nullopt removes the attribute.
  void set_attr(std::string_view key, const std::optional<std::string>& value);

  size_t num_features() const;
  int num_boosted_rounds() const;
  // "gbtree", "dart" or "gblinear".
  std::string booster_name() const;
  // Trees added per boosting round and class (0 for the linear booster):
  // read from the configuration once, and again after a parameter changes.
  int num_parallel_tree() const;
  // The library's configuration as JSON text.
  std::string save_config() const;

  // The model in the library's format: "ubj" (binary JSON) or "json".
  std::string save_raw(std::string_view format = "ubj") const;
  // The binary model for reading its trees: the last "ubj" save of this
  // booster, or a new one when there was none. A booster's trees never
  // change once it is saved (a fit trains a new booster and a load fills a
  // new one), and the attributes and feature information a later change may
  // set are not read from it, so a fit's model bytes also serve the reading
  // of its trees that its importance does next.
  std::shared_ptr<const std::string> model_for_trees() const;
  static XgbBooster load_raw(std::string_view bytes);

  // The model as save_raw gives it ("ubj"), in the file at `path`, which it
  // replaces whole (a file private to the owner; the directory must exist).
  void save_model(const std::string& path) const;
  // Loads the model of a file save_model wrote into this booster in place:
  // the model, its attributes and its feature names and types become the
  // file's. The library keeps the booster's threads and objective settings
  // but resets the parameters of a linear booster's updater (which updater,
  // its tolerance) to its defaults. FileNotFoundError without the file.
  void load_model(const std::string& path);

  // One text per tree ("text" or "json" format), feature names in place of
  // indices when the booster has names.
  std::vector<std::string> get_dump(bool with_stats = false, std::string_view format = "text") const;

  // Importance per feature of a tree model ("weight", "gain", "cover",
  // "total_gain", "total_cover"), for the features the trees use, as the
  // library orders them; names are "f0", "f1", ... without feature names.
  std::vector<std::pair<std::string, double>> get_score(std::string_view importance_type = "weight") const;

  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  mutable std::shared_ptr<const std::string> last_ubj_;
  std::map<std::string, std::string, std::less<>> given_;  // by set_param
  // num_parallel_tree as last read, -1 for not read since the last change.
  mutable std::atomic<int> parallel_trees_{-1};
  // The feature names as last read or set (none: not read since).
  mutable std::mutex names_mutex_;
  mutable std::shared_ptr<const std::optional<std::vector<std::string>>> names_;
};

}  // namespace vennelcore::models
