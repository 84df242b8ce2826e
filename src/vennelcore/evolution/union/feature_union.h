#pragma once
// The feature union of one individual: one pipeline entry per gene, in
// genome order. Every run spills the input frame and the target once to
// frame files, answers pass-through genes (FilterTransformer) in this
// process, answers other genes from the feature cache when the caller gives
// "tmp_dir" and "data_uuid", runs every remaining gene as the task
// "_fit_transform_subprocess" of a worker pool (worker processes, or the
// in-process pool under `use_dummy_pool_final_munging`) and binds the genes'
// new columns in gene order. With the in-process pool the run's files are
// handed over in memory (spill.h): not written at all when nothing
// keeps them, written and not read back when the cache keeps them.
// A transform of a frame without target by a fitted union whose tasks
// would run in this process, with no feature cache, trace or debug copies,
// runs each fitted gene in the caller's thread instead (gene_task.h,
// `transform_gene_here`): the same frame, without pool or run files, and
// the fitted genes stay read from one such transform to the next.
//
//   MyFeatureUnion u(entries, "target");
//   Frame f = u.fit_transform(X, y, {{"tmp_dir", dir}, {"data_uuid", id}});
//   Frame g = u.transform(X2);
//
// Output columns are named gene id + "_" + the transformer's column name.
// The union's drop list is shared with whoever built it (the individual):
// runs extend and shrink that very list.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/transformers/base/feature_union.h"

namespace vennelcore::evolution {

inline constexpr std::string_view kFitTransform = "fit_transform";
inline constexpr std::string_view kTransform = "transform";

// One gene of the union.
struct PipelineEntry {
  std::string action;                                     // the gene's id in its genome, as text
  std::shared_ptr<transformers::FrameTransformer> trans;  // as the gene made it
  std::string key;   // identity without random state and drop list; timing rows are filed under it
  std::string key2;  // full identity; the feature cache is keyed by its MD5

  template <class A>
  void serialize(A& ar) {
    ar(action, trans, key, key2);
  }
};
using PipelineList = std::vector<PipelineEntry>;

// The union-level drop list, shared with the union's builder.
using DropList = std::shared_ptr<std::vector<std::string>>;

// One timing row of a gene task: key, then (action, operation, seconds of
// the entry, seconds of the whole task on the task's first row or 0).
// `trans_info_assign` files the rows of one task under their keys.
void trans_info_assign(Value out, const Value& res);

// The input of a run: a frame, or a frame file that the caller owns.
using UnionInput = std::variant<framekit::Frame, std::filesystem::path>;

// The thread count of one fit_transform or transform call made by one of
// `parent_max_workers` callers side by side: the host's allowance divided by
// that count (at least 1), never above the count in force, raised to the
// setting min_dt_threads_final_munging.
int union_call_threads(std::int64_t parent_max_workers);

class MyFeatureUnion : public transformers::FeatureUnion {
 public:
  static constexpr std::string_view kClassName = "MyFeatureUnion";

  MyFeatureUnion() = default;
  // AssertionError without message when the first entry is missing.
  MyFeatureUnion(PipelineList transformer_list, std::optional<std::string> target, std::int64_t n_jobs = -1,
                 DropList output_features_to_drop_more = {}, std::vector<bool> text_type_list = {},
                 std::vector<bool> cnn_type_list = {}, std::int64_t seed = 1234,
                 std::shared_ptr<system::RundriverRuntimeContext> context = {});

  const transformers::TransformerClassInfo& class_info() const override;

  // Fits each gene's transformer in turn in this process (no workers, no
  // trials); the entries' transformers are fitted in place.
  MyFeatureUnion& fit(const framekit::Frame& X, const transformers::Target& y = std::nullopt,
                      const transformers::FitParams& fit_params = {}) override;
  // The run inside the retry loop of `onetask_trials` trials, under a thread
  // budget of max_threads / fit_params["max_workers"], with the generators
  // seeded before every trial. A run that yields no column falls back to
  // the first gene with drop_type 0; from then on every result is cut to its
  // first column.
  framekit::Frame fit_transform(const framekit::Frame& X, const transformers::Target& y = std::nullopt,
                                const transformers::FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const transformers::Target& y = std::nullopt,
                            const transformers::FitParams& fit_params = {}) override;
  // The same over a frame file the caller owns (never rewritten or removed).
  framekit::Frame fit_transform(const UnionInput& X, const transformers::Target& y,
                                const transformers::FitParams& fit_params);
  framekit::Frame transform(const UnionInput& X, const transformers::Target& y,
                            const transformers::FitParams& fit_params);

  // One run, without trials or thread budget: `operation` is "fit_transform"
  // or "transform". Traced as a transformer call with `fit_params` as its
  // keywords.
  framekit::Frame fit_transform_or_transform(std::string_view operation, const UnionInput& X,
                                             const transformers::Target& y = std::nullopt,
                                             std::optional<std::int64_t> drop_type = std::nullopt,
                                             transformers::FitParams fit_params = {});

  // Capability queries.
  std::vector<std::string> output_feature_names() const override { return transformed_features_; }
  const transformers::DescMap& feature_desc_map() const override { return full_feature_desc_; }
  std::optional<std::int64_t> drop_type() const override { return drop_type_; }
  bool contains_text_transformers() const override;
  bool contains_cnn_transformers() const override;
  bool contains_gpu_transformers() const override;
  bool contains_tf_transformers() const override;
  bool can_make_vexo() const override;
  // Every gene of the last fit, rebuilt from its stored bytes, exports
  // itself on `iframe`; its columns are named "<gene id>_<name>", in gene
  // order. A union never fitted is a ValueError.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // Per-entry classifications: recomputed from the transformers' flags on
  // "fit_transform", the last fit's lists otherwise.
  const std::vector<bool>& get_is_tf(std::string_view operation);
  const std::vector<bool>& get_can_use_gpu(std::string_view operation);
  const std::vector<bool>& get_is_vexo(std::string_view operation);

  const PipelineList& transformer_list() const { return transformer_list_; }
  const std::optional<std::vector<std::string>>& fitted_transformers() const { return fitted_transformers_; }
  const DropList& output_features_to_drop_more() const { return output_features_to_drop_more_; }
  const std::optional<std::string>& target() const { return target_; }
  std::int64_t n_jobs() const { return n_jobs_; }
  std::int64_t seed() const { return seed_; }
  std::int64_t num_tf() const { return num_tf_; }
  std::int64_t num_nontf() const { return num_nontf_; }
  std::int64_t num_gpu() const { return num_gpu_; }
  std::int64_t num_nongpu() const { return num_nongpu_; }
  std::optional<std::int64_t> num_vexo() const { return num_vexo_; }
  std::optional<std::int64_t> num_nonvexo() const { return num_nonvexo_; }
  const std::shared_ptr<system::RundriverRuntimeContext>& context() const { return context_; }

  // What the last run counted (tests and the benchmark read them).
  struct RunCounts {
    std::int64_t filter_hits = 0;
    std::int64_t cache_hits = 0;
    std::int64_t cache_misses = 0;
    std::int64_t tasks = 0;
    std::int64_t max_workers = 0;
    bool in_process = false;
    // Genes transformed in the caller's thread, without a task.
    std::int64_t here = 0;
    // Sum of the tasks' own seconds (their timing rows' task seconds).
    double task_seconds = 0;
  };
  const RunCounts& last_run() const { return last_run_; }

  // Whether a transform may run the fitted genes in the caller's thread
  // (see above); on by default. Off, every gene goes through its task.
  void set_transform_here(bool on) { transform_here_ = on; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<transformers::FeatureUnion>(this), transformer_list_, target_, fitted_transformers_,
       full_feature_desc_, n_jobs_, transformed_features_, num_nontf_, num_tf_, is_tf_, num_nongpu_, num_gpu_,
       is_gpu_, output_features_to_drop_more_, text_type_list_, cnn_type_list_, seed_, drop_type_, context_,
       num_nonvexo_, num_vexo_, is_vexo_);
  }

 private:
  // The run itself; fit_transform_or_transform traces it.
  framekit::Frame run_genes(std::string_view operation, const UnionInput& X, const transformers::Target& y,
                            std::optional<std::int64_t> drop_type, transformers::FitParams fit_params);
  friend class UnionRun;
  framekit::Frame run_with_trials(std::string_view operation, const UnionInput& X,
                                  const transformers::Target& y, const transformers::FitParams& fit_params);
  void recover_from_zero_features();
  framekit::Frame transform_here(const framekit::Frame& X, std::optional<std::int64_t> drop_type,
                                 transformers::FitParams fit_params, const std::vector<std::size_t>& order,
                                 int task_threads, std::string_view pool_description);
  // A pass-through gene's columns of `X`, named and pruned as a task would.
  // The union's drop list goes into fit_params unless `drops_given` says
  // fit_params holds it already and the gene adds no name to it; then
  // `drops_given` is set.
  framekit::Frame filter_gene(const PipelineEntry& entry, framekit::Frame X, const std::string& op,
                              std::optional<std::int64_t> drop_type, transformers::FitParams& fit_params,
                              transformers::DescMap& desc, bool& drops_given);
  // The genes' frames bound in gene order, checked as one run's result.
  framekit::Frame bind_genes(std::vector<framekit::Frame> parts, std::string_view op, std::size_t nrows,
                             std::optional<std::int64_t> drop_type);

  PipelineList transformer_list_;
  std::optional<std::string> target_;
  std::optional<std::vector<std::string>> fitted_transformers_;
  transformers::DescMap full_feature_desc_;
  std::int64_t n_jobs_ = -1;
  std::vector<std::string> transformed_features_;
  std::int64_t num_nontf_ = 0;
  std::int64_t num_tf_ = 0;
  std::vector<bool> is_tf_;
  std::int64_t num_nongpu_ = 0;
  std::int64_t num_gpu_ = 0;
  std::vector<bool> is_gpu_;
  DropList output_features_to_drop_more_ = std::make_shared<std::vector<std::string>>();
  std::vector<bool> text_type_list_;
  std::vector<bool> cnn_type_list_;
  std::int64_t seed_ = 1234;
  std::optional<std::int64_t> drop_type_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
  std::optional<std::int64_t> num_nonvexo_;
  std::optional<std::int64_t> num_vexo_;
  std::vector<bool> is_vexo_;
  RunCounts last_run_;
  bool transform_here_ = true;
  // The fitted genes read from fitted_transformers_ by the transforms in
  // the caller's thread, in gene order (none where not read yet); a fit
  // drops them, and a copy of the union starts without.
  struct ReadGenes {
    std::vector<std::shared_ptr<PipelineList>> genes;
    ReadGenes() = default;
    ReadGenes(const ReadGenes&) {}
    ReadGenes& operator=(const ReadGenes&) {
      genes.clear();
      return *this;
    }
  };
  ReadGenes read_genes_;
};

}  // namespace vennelcore::evolution
