#pragma once
// LinearBlender: a meta model that blends the base models' predictions with
// non-negative weights found by a greedy coordinate search on a fixed grid,
// repeated from zero weights and averaged over the repeats. It has no
// scoring-pipeline export.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <cereal/details/traits.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/ensemble/blend/scorer.h"
#include "vennelcore/ensemble/meta/model.h"

namespace vennelcore::system {
class RundriverRuntimeContext;
}

namespace vennelcore::ensemble {

struct LinearBlenderArgs {
  std::optional<std::string> experiment_id{};
  std::shared_ptr<const system::RundriverRuntimeContext> context{};
  std::optional<std::int64_t> num_classes{};
  std::optional<BlendScorer> score_f{};
  // Defaults to the scorer's own name.
  std::optional<std::string> score_f_name{};
  bool maximize = false;
  bool classification = false;
  std::optional<std::vector<std::int64_t>> labels{};
  double precision = 1;
  // 1 or 0; any other value is refused.
  std::int64_t shuffle_columns = 1;
  std::int64_t seed = 1;
  std::int64_t verbose = 0;
  std::int64_t repeats = 5;
};

class LinearBlender : public MetaModel {
 public:
  explicit LinearBlender(LinearBlenderArgs args = {});

  std::string class_name() const override { return "LinearBlender"; }
  std::shared_ptr<MetaModel> clone() const override;

  void fit(const framekit::NdArray& X, const framekit::NdArray& y,
           const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {}) override;
  // Single-score path (regression, or two classes): one blended value per
  // row; more classes: rows x n_classes shares of each row's blended sum.
  framekit::NdArray predict_proba(const framekit::NdArray& X, bool pred_contribs = false) const override;
  // Blended values, or class positions as floats (0.0, 1.0, ...).
  framekit::NdArray predict(const framekit::NdArray& X, bool pred_contribs = false) const override;
  std::optional<std::vector<double>> model_weights() const override { return weights; }

  double compute_metric(const framekit::NdArray& actual, const framekit::NdArray& pred,
                        const framekit::NdArray* sample_weight = nullptr) const;
  // `w` divided by its sum; nothing clipped.
  static std::vector<double> scale_weights(std::span<const double> w);

  std::optional<std::string> experiment_id;
  bool shuffle_columns = true;
  std::int64_t seed = 1;
  std::shared_ptr<const system::RundriverRuntimeContext> context;
  std::optional<std::int64_t> n_classes;
  std::optional<BlendScorer> score_f;
  std::string score_f_name;
  bool maximize = false;
  bool classification = false;
  double precision = 1;
  std::int64_t verbose = 0;
  std::int64_t repeats = 5;
  std::int64_t n_models = 0;
  std::optional<std::vector<double>> weights;
  std::optional<std::vector<std::int64_t>> labels;
  std::int64_t n_iter = 5;
  double increment = 0.2;
  std::int64_t rounds = 5;
  std::optional<std::pair<std::int64_t, std::int64_t>> X_shape;

  template <class Archive>
  void save(Archive& ar, std::uint32_t version) const;
  template <class Archive>
  void load(Archive& ar, std::uint32_t version);

 private:
  bool multi_class() const;
};

}  // namespace vennelcore::ensemble

// The base's empty `serialize` would also match: the blender's own save and
// load are the ones to use.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::ensemble::LinearBlender,
                                   cereal::specialization::member_load_save);
