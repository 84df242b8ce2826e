#pragma once
// LinearBlenderEx: the meta learner of the final stacked ensemble. It blends
// the base models' out-of-fold predictions with one weight per base model;
// the weights come from hill climbing over a grid (or differential
// evolution), repeated from consecutive seeds in a thread pool, each
// candidate scored with the experiment's scorer on a weighted arithmetic
// mean of the base predictions.
//
//   LinearBlenderEx blender({.num_classes = 2, .score_f = BlendScorer::from_key("AUC"),
//                            .maximize = true, .classification = true, .seed = 42});
//   blender.fit(oof, y, nullptr, {.logger = logger});
//   NdArray p = blender.predict_proba(preds);
//
// A blender made with a context owns a scratch directory "blend_<uuid4>" in
// the context's working_dir, made at construction and removed with the
// blender that made it; the blender writes nothing into it. Copies carry
// its path but remove nothing, and the saved form keeps no path, so no
// directory named by a saved blender is ever deleted.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <cereal/details/traits.hpp>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/ensemble/blend/means.h"
#include "vennelcore/ensemble/blend/scorer.h"
#include "vennelcore/ensemble/blend/weights_generator.h"
#include "vennelcore/ensemble/meta/model.h"

namespace vennelcore::system {
class RundriverRuntimeContext;
}
namespace framekit {
class Frame;
}

namespace vennelcore::ensemble {

enum class BlendOptimizer { hc, evo };

// The constructor's arguments, each with its default.
struct LinearBlenderExArgs {
  std::optional<std::string> experiment_id{};
  std::shared_ptr<const system::RundriverRuntimeContext> context{};
  // 1 for regression; none leaves `pdim` unknown for a classification.
  std::optional<std::int64_t> num_classes{};
  std::optional<BlendScorer> score_f{};
  bool maximize = false;
  bool classification = false;
  // The class labels handed to scorers that take them.
  std::optional<std::vector<std::int64_t>> labels{};
  double precision = 1;
  std::int64_t repeats = 5;
  std::int64_t seed = 1;
  std::int64_t verbose = 0;
  // -1: the engine's thread allowance.
  std::int64_t n_jobs = -1;
  // "hc" or "evo"; any other text selects the hill climber.
  std::string optimizer = "hc";
};

// The four values the objective takes after the weight vector.
struct ObjectiveArgs {
  const framekit::NdArray& X;
  const framekit::NdArray& y;
  const framekit::NdArray* sample_weight;
  BlendKind blend;
};

// What one weight search returns. `fun` is the objective (smaller is
// better); `x` the weights that gave it, absent when no candidate improved
// (scaled for the hill climber, raw within [-0.1, 1] for evolution).
struct SearchResult {
  double fun = 0.0;
  std::optional<std::vector<double>> x{};
  std::string blender{};
};

class LinearBlenderEx : public MetaModel {
 public:
  explicit LinearBlenderEx(LinearBlenderExArgs args = {});

  std::string class_name() const override { return "LinearBlenderEx"; }
  std::shared_ptr<MetaModel> clone() const override;

  // Caps the rows the search sees (a stratified sample for classification, a
  // uniform one for regression, above `statistical_threshold_data_size_large`
  // / 100 rows) and runs the repeated search; a failure runs the search once
  // more on the full data unless `hard_asserts` is on.
  void fit(const framekit::NdArray& X, const framekit::NdArray& y,
           const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {}) override;
  // The same on a frame's values.
  void fit(const framekit::Frame& X, const framekit::NdArray& y,
           const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {});
  // The repeated search on exactly the rows given.
  void fit_all_rows(const framekit::NdArray& X, const framekit::NdArray& y,
                    const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {});

  framekit::NdArray predict_proba(const framekit::NdArray& X, bool pred_contribs = false) const override;
  framekit::NdArray predict(const framekit::NdArray& X, bool pred_contribs = false) const override;
  bool takes_pred_contribs() const override { return true; }
  std::optional<std::vector<double>> model_weights() const override { return weights; }

  // The objective of one raw weight vector (clipped in place by the scaling).
  double objective(std::vector<double>& w, const ObjectiveArgs& args) const;
  // Clips `w` at 0 in place (and raises it by 1 when it sums below 1e-15);
  // returns `w` divided by its sum.
  static std::vector<double> scale_weights(std::vector<double>& w);
  WeightsGenerator weights_generator(std::int64_t seed = 0) const;
  framekit::NdArray arithmetic_mean(const framekit::NdArray& X, std::span<const double> w,
                                    std::optional<std::size_t> group_width = std::nullopt) const;
  framekit::NdArray geometric_mean(const framekit::NdArray& X, std::span<const double> w,
                                   std::optional<std::size_t> group_width = std::nullopt) const;
  double compute_metric(const framekit::NdArray& actual, const framekit::NdArray& pred,
                        const framekit::NdArray* sample_weight = nullptr) const;

  // One search from `seed`, by the selected optimiser.
  SearchResult optimize(const ObjectiveArgs& args, std::int64_t seed) const;
  SearchResult optimize_hc(const ObjectiveArgs& args, std::int64_t seed) const;
  SearchResult optimize_evo(const ObjectiveArgs& args, std::int64_t seed) const;
  // The blend in the scoring pipeline, "Sum_0" .. "Sum_<pdim-1>" (the
  // values of predict_proba). AssertionError unless the frame holds
  // n_models x pdim columns; NotImplementedError for a blend other than the
  // arithmetic mean. Either leaves the writer as it was.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // "LinearBlenderEx: seed 3 0.90000 [0.50, 0.25, 0.25] (arithmetic_mean)" at debug level.
  void log_current_best(const logging::LoggerArg& logger, const SearchResult& res, std::int64_t seed) const;

  // Constructor fields.
  std::optional<std::string> experiment_id;
  std::shared_ptr<const system::RundriverRuntimeContext> context;
  std::optional<std::int64_t> n_classes;
  std::optional<BlendScorer> score_f;
  bool maximize = false;
  bool classification = false;
  std::optional<std::vector<std::int64_t>> labels;
  double precision = 1;
  std::int64_t repeats = 5;
  std::int64_t seed = 1;
  std::int64_t verbose = 0;
  std::int64_t n_jobs = 1;
  BlendOptimizer optimizer = BlendOptimizer::hc;
  // Derived at construction.
  std::optional<std::int64_t> pdim;
  // The scratch directory, with a context; none without.
  std::optional<std::string> tmp_dir;
  std::int64_t maxiter = 1000;
  double popsize = 5;
  std::int64_t n_iter = 5;
  double increment = 0.2;
  std::int64_t rounds = 5;
  // Set by a fit.
  std::int64_t n_models = 0;
  std::optional<std::vector<double>> weights;
  std::optional<BlendKind> blender;
  std::optional<std::pair<std::int64_t, std::int64_t>> X_shape;

  template <class Archive>
  void save(Archive& ar, std::uint32_t version) const;
  template <class Archive>
  void load(Archive& ar, std::uint32_t version);

 private:
  std::size_t group_width_or_pdim(std::optional<std::size_t> group_width) const;

  // Removes, when it ends, the directory its own blender made; a copy owns
  // nothing.
  struct ScratchDirOwner {
    std::optional<std::string> path;
    ScratchDirOwner() = default;
    ScratchDirOwner(const ScratchDirOwner&) {}
    ScratchDirOwner& operator=(const ScratchDirOwner&) { return *this; }
    ~ScratchDirOwner();
  };
  ScratchDirOwner scratch_;
};

}  // namespace vennelcore::ensemble

// The base's empty `serialize` would also match: the blender's own save and
// load are the ones to use.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::ensemble::LinearBlenderEx,
                                   cereal::specialization::member_load_save);
