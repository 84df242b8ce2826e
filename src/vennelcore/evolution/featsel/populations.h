#pragma once
// The initial populations of the feature search built by feature selection:
// the Boruta scheme ("DL", "DL2"), the permutation scheme ("FS", through
// its safe entry) and the interaction scheme ("ML"). Each prunes a seed
// individual with the selection's verdict and returns the pruned seed
// followed by mutated copies; the copies are the caller's to keep.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vennelcore/evolution/featsel/fs_permute.h"
#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::evolution {

struct StrategyResult {
  Population pop;
  std::int64_t models_trained = 0;
};

struct FsResult {
  Population pop;
  std::int64_t models_trained = 0;
  std::vector<std::shared_ptr<FSPermuteTransformer>> fs_list;
  GenesCollectionPtr genes_collection;
};

// Boruta scheme. The column map of `ctx` is narrowed in place to the
// selected numeric columns.
StrategyResult get_population_DL2(StrategyCtx& ctx);

// Permutation scheme, safe entry: a failure is logged as a warning and
// gives the empty result (with the genes collection passed in), or, with
// `hard_asserts` on, a RuntimeError carrying the full report.
FsResult get_population_FS(StrategyCtx& ctx, const FsOptions& options = {});
// The scheme itself; every error reaches the caller.
FsResult get_population_FS_body(StrategyCtx& ctx, const FsOptions& options);

// Interaction scheme; the second member is the selector's fold count.
StrategyResult get_population_ML(StrategyCtx& ctx);

// What the interaction scheme ranks: gene ids that produced columns of the
// pipeline's output, best single-gene score first; NaN scores come last in
// either direction. Each gene is scored on its own columns taken as
// predictions.
std::vector<std::int64_t> rank_genes_by_own_score(const framekit::Frame& X, const framekit::NdArray& y,
                                                  const std::string& score_f, bool maximize);

// The genes of the interaction scheme's pair seed: every pair (i < j) of
// the best numeric names followed by the best categorical names, skipping
// equal names; both numeric, both categorical, or one of each ("numcat").
struct PairGeneSpec {
  std::string kind;  // "numeric", "categorical" or "numcat"
  std::vector<std::string> num_cols, cat_cols;
  bool operator==(const PairGeneSpec&) const = default;
};
std::vector<PairGeneSpec> pair_gene_specs(const std::vector<std::string>& best_nums,
                                          const std::vector<std::string>& best_cat);
// A ranking cut after `keep` entries: (kept, the rest).
std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> cut_ranking(
    const std::vector<std::int64_t>& indx, std::size_t keep);

// Gene ids whose every column scored 0 or less (ascending): a gene with one
// relevant column stays.
std::vector<std::int64_t> genes_without_relevant_columns(const std::vector<std::string>& names,
                                                         const std::vector<float>& score);

// The depth settings of the permutation passes, written into `param` for
// one entry of the depth list: "max_depth" when positive, else "max_leaves"
// (2^depth) when positive; false (nothing written, the last pass) otherwise.
struct DepthStep {
  bool applied = false;
  std::optional<std::string> key = std::nullopt;  // "max_depth" or "max_leaves"
  std::int64_t value = 0;
};
DepthStep apply_depth(core::Value& param, const std::optional<std::int64_t>& max_depth);

// Positions kept by every transformer: the first one's, then filtered by
// each later one in its own order.
std::vector<std::int64_t> intersect_kept(const std::vector<std::vector<std::int64_t>>& kept);

}  // namespace vennelcore::evolution
