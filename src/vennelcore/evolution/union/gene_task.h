#pragma once
// The gene task of the feature union: in a pool worker (or the in-process
// pool), fits or applies the transformers of one gene's pipeline file on its
// input columns read from the run's spilled frame, names the output columns
// after the gene and leaves its munged result, descriptions and (after a
// fit) fitted pipeline in files, each written by rename (or in memory, for
// the paths an in-process run claimed, spill.h). Returns one timing
// row per pipeline entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::evolution {

inline constexpr std::string_view kGeneTaskName = "_fit_transform_subprocess";

// The task's positional arguments, in order.
struct GeneTaskArgs {
  std::string operation;
  bool trans_type_tf = false;
  std::optional<std::int64_t> drop_type;
  std::string pipeline_path;
  std::string X_path;
  std::optional<std::string> y_path;
  std::string dest_path;
  std::string trans_feature_desc_path;
  std::optional<std::string> target;
  int threads = 1;          // the task's thread budget, handed by the run
  bool in_process = false;  // run by the in-process pool: no crash is ever injected
  bool scratch = false;     // the result files need not reach the disk: not synced
};
Value encode_gene_task_args(const GeneTaskArgs& a);
GeneTaskArgs decode_gene_task_args(const Value& args);

// The columns a gene's transformer reads of the spilled input: its input
// names without the target, each once and in a fixed order. Empty for a
// transformer that names none besides the target, which reads every column
// but the target.
std::vector<std::string> gene_input_columns(const transformers::FrameTransformer& t,
                                            const std::optional<std::string>& target);

// The task body (what the registry runs), with the run's keyword map.
// A gene task's thread count: its share of the run's allowance, never above
// the framekit count in force where the task starts, raised to the setting
// min_dt_threads_final_munging (which may exceed the allowance).
int gene_task_threads(int share);
Value fit_transform_subprocess(const GeneTaskArgs& a, ValueMap& kwargs);

// The settings a gene's run reads: its injected faults' odds and stall
// times, and the debugging switches. A union reads them once for all its
// genes (a row's scoring applies a few hundred).
struct GeneRunSettings {
  double prob_segfault = 0;
  double prob_stall = 0;
  double prob_stall_kill = 0;
  double stalled_time_ref = 0;
  double stalled_time_kill_ref = 0;
  bool debug_print = false;
  bool hard_asserts = false;
};
GeneRunSettings gene_run_settings();

// What a fitted gene's transform in the caller's thread needs of its task's
// arguments.
struct GeneHereArgs {
  std::optional<std::int64_t> drop_type;
  const std::vector<std::string>& drops;  // the union's drop list
  std::optional<std::string> target;
  int threads = 1;
  bool trans_type_tf = false;
  std::uint32_t seed = 0;  // the seed the pool would have given the task
  const GeneRunSettings& settings;
};

// A fitted gene applied to `X` in the caller's thread: the frame its task
// gives on "transform" without a target (drop lists adjusted, the process
// generator seeded with `seed` and drawn as the task draws it, columns named
// after the gene), with no pool, run file or message in between. The
// thread budget is put back after; the process generators are left as the
// gene left them, for the caller to put back once after all its genes (each
// gene starts from its own seed). The gene's transformers change only as the
// task changes its own copy (their drop lists, the same on every call).
framekit::Frame transform_gene_here(PipelineList& gene, const framekit::Frame& X, const GeneHereArgs& a,
                                    ValueMap& kwargs);

// Registers "_fit_transform_subprocess" (through the tracing wrapper) with
// the pools; a program whose workers run feature unions calls it at start.
void register_union_tasks();

}  // namespace vennelcore::evolution
