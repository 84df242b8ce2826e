#pragma once
// AbstractIcePd: what the ICE and partial-dependence explainers share: the
// settings of one explain run (target features and their metadata, grid
// resolution, centring, out-of-range settings, target transform), the checks
// of features, data and bins, the out-of-range points, the text form of the
// explanations, the explanations cache and their JSON persistence.
//
// A feature is a column name (a text value) or a tuple of column names (an
// n-dimensional feature). Bins are values: a list per feature, a tuple of
// lists for an n-dimensional one.
#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "lumex/core/table.h"
#include "lumex/explanation/cachedexplain.h"
#include "lumex/persistence/explainstore.h"
#include "vennelcore/core/value.h"

namespace lumex::explanation {

using vennelcore::core::Value;

class AbstractIcePd : public CachingExplainer<core::Explanations>,
                      public persistence::JsonPersistableExplanations {
 public:
  // The target features; none until set.
  const Value& features() const { return fs_; }
  const Value& features_meta() const { return fs_meta_; }
  const Value& grid_resolution() const { return g_resolution_; }

  // The explanations as text: per feature its name in quotes, then per class
  // its label and table; always ending with a line feed.
  std::string to_string() const;

  // Checks the bins of one feature: no value twice.
  static void check_bin_duplicates(const Value& bin);
  // min_ - k·std_dev for k = 1..max_n, then max_ + k·std_dev; integers stay
  // integers when all operands are.
  static Value create_oor_bins(const Value& min_, const Value& max_, const Value& std_dev,
                               const Value& max_n);
  // The entries of a list that are not none (AssertionError for another kind).
  static Value strip_none(const Value& bin);

  // Write the explanations to a new JSON file, or replace them by a file's;
  // both return the explainer. An empty path means the default place.
  virtual AbstractIcePd& save_json(const std::string& path = {}) = 0;
  virtual AbstractIcePd& load_json(const std::string& path = {}) = 0;

 protected:
  AbstractIcePd() = default;

  void check_and_set_features(const Value& features, const Value& features_meta);
  void check_dataset_features(const framekit::Frame& X) const;
  // The metadata's feature lists ("categorical", "quantile-bin") name
  // columns of the data; other keys are left alone.
  void check_features_meta(const framekit::Frame& X) const;
  // A deep copy of the bins (an empty list for none), after their checks.
  Value check_bins(const Value& bins) const;
  void check_n_bin(const Value& feature, const Value& n_bin) const;
  void check_resolution(const framekit::Frame* X, const Value& grid_resolution);

  Value fs_;
  Value fs_meta_;
  Value g_resolution_;
  Value center_;
  Value oor_;
  Value stds_;
  core::TargetTransform target_transform_;
};

}  // namespace lumex::explanation
