#pragma once
// Weight of evidence of a group of categorical columns against a
// classification target: per combination of the group's values,
// ln((n + 1) / (s + 0.5) - 1) with n the rows and s the rows of the class
// (the log ratio of non-events to events, each smoothed by 0.5).
//
// A two-class target gives one feature (class 1); a multi-class target one
// feature per class, one class against the rest. With more classes than
// `max_k` (as the class encoder last saw them) each fold's per-class tables
// are reduced by a truncated SVD of that fold's own key-by-class table, and
// the kept state is the folds' reduced tables averaged per combination, with
// the fold-averaged priors of the first classes as fill values.
//
// fit_transform codes the training rows out of fold and keeps the joint
// table (the keys once, then one column per output): the averaged one, or,
// without reduction, the full-data one. A combination the table lacks, and a
// missing or infinite value, take the output's fill value (`woes`). A missing
// key is a value of its own: it matches a missing key seen in fitting.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class WeightOfEvidenceTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "WeightOfEvidenceTransformer";
  static constexpr std::string_view kTargetName = "__VAZ__TARGET__";

  WeightOfEvidenceTransformer() = default;
  // AssertionError "max_k must be > 0, got %d instead." for max_k <= 0.
  explicit WeightOfEvidenceTransformer(std::vector<std::string> cat_cols, int num_folds = 5,
                                       std::optional<std::int64_t> random_state = 42,
                                       std::string cv_type = "StratifiedKFold", std::int64_t max_k = 5,
                                       std::string algorithm = "arpack",
                                       std::vector<std::string> output_features_to_drop = {},
                                       bool copy = false);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Full-data tables and fill values, one per class column, never reduced;
  // what says how the last fit_transform reduced (min_learned_k, algotype)
  // is left as it was.
  WeightOfEvidenceTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                   const FitParams& fit_params = {}) override;
  // Out-of-fold codes of X, in the order of X, under the folds the
  // parameters make; the fold maker's errors pass unchanged.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // The same under given folds (training positions, held-out positions).
  framekit::Frame fit_transform_folds(const framekit::Frame& X, const framekit::Column& y,
                                      const utils::FoldSet& folds);
  // One dtype_global column per kept output, in output order. A key column
  // of another type than in fitting is cast to the fitted type; a value
  // that does not convert is unseen. KeyError for a missing input column.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X) const;

  // One Map of the joint table, one FillNa per output, then AsType where the
  // outputs are not yet of the engine's precision.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;

  // The WoE table of `X` grouped by `cols` against the 0/1 column `target`:
  // the key columns, then the float64 column `name` ("woe" when empty).
  static framekit::Frame get_woe_dt(const framekit::Frame& X, const std::vector<std::string>& cols,
                                    const std::string& target, std::string name = "");
  // "WoE:" and the sorted input names joined by ":".
  std::string get_name() const;

  bool reduced() const { return reduced_; }
  std::optional<std::int64_t> min_learned_k() const { return min_learned_k_; }
  const std::string& algotype() const { return algotype_; }
  const std::vector<double>& woes() const { return woes_; }
  // The keys, then one float64 column per output; empty before a fit.
  const framekit::Frame& joint_table() const { return joint_; }
  std::int64_t max_k() const { return max_k_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, num_folds_, random_state_, cv_type_, max_k_,
       algorithm_, reduced_, min_learned_k_, algotype_, woes_, joint_, fitted_);
    if (version >= 2) ar(ohe_classes_);
  }

 private:
  struct Tables {
    framekit::Frame joint;     // keys, then one WoE column per class column
    std::vector<double> woes;  // overall WoE per class column
  };
  // The per-class tables of `W` (the key columns) against `classes`.
  Tables class_tables(const framekit::Frame& W, const std::vector<framekit::Column>& classes) const;
  // The class columns of `y`; a target of more than two classes refits the
  // class encoder (`ohe_classes_`).
  std::vector<framekit::Column> class_columns(const framekit::Column& y);
  // Resets what a fit_transform rebuilds (the transformer unfitted until it
  // ends) and returns the class columns of `y`.
  std::vector<framekit::Column> start_over(const framekit::Column& y);
  // One fold's keys-then-classes table reduced in place to at most `max_k`
  // value columns under `names`; sets reduced_, algotype_, min_learned_k_
  // and returns the count kept.
  size_t reduce_tables(framekit::Frame& joint, const std::vector<std::string>& names);
  // A numeric, finite target; check_target also its length against X.
  void check_target_values(const Target& y) const;
  void check_target(const framekit::Frame& X, const Target& y) const;
  std::vector<std::string> output_names(size_t n) const;
  // Codes of `W` from `joint` with fills `woes`: one float64 column each;
  // `keyed` is `joint` keyed already, when the caller keeps it so.
  std::vector<framekit::Column> lookup(const framekit::Frame& W, const framekit::Frame& joint,
                                       const std::vector<double>& woes,
                                       std::shared_ptr<const framekit::JoinIndex> keyed = nullptr) const;
  framekit::Frame finish(std::vector<framekit::Column> cols) const;
  void set_descriptions();

  bool copy_ = false;
  int num_folds_ = 5;
  std::optional<std::int64_t> random_state_ = 42;
  std::string cv_type_ = "StratifiedKFold";
  std::int64_t max_k_ = 5;
  std::string algorithm_ = "arpack";

  bool reduced_ = false;
  std::optional<std::int64_t> min_learned_k_;
  std::string algotype_;
  std::vector<double> woes_;
  // Classes of the last target with more than two: what decides a reduction.
  std::optional<std::int64_t> ohe_classes_;
  framekit::Frame joint_;
  bool fitted_ = false;
  // joint_ keyed by the input names (slot 0), for transforms.
  KeyedTables keyed_joint_;
};

}  // namespace vennelcore::transformers
