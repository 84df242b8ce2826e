#pragma once
// Boruta relevance of the features of one individual's pipeline: for every
// training split of the folds, the pipeline is fitted on the split's rows,
// its missing values are filled, and Boruta over balanced extra trees (depth
// 6), or boosted trees grown as a forest, marks each column selected (1), weakly selected (1) or neither; the
// scores are the per-split sums averaged over the splits.
#include <cstdint>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/evolution/featsel/strategy_ctx.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::evolution {

struct BorutaScore {
  std::vector<float> score;         // one per pipeline output column, in output order
  std::int64_t models_trained = 0;  // 50 per split
  std::vector<std::string> names;   // the pipeline's output columns (of the last split)
};

struct BorutaScoreArgs {
  std::int64_t classes = 1;
  int nthreads = -1;
  std::int64_t seed = 1234;
  // Boosted trees grown as a random forest (one round of parallel trees at
  // learning rate 1, rows and columns sampled) in place of extra trees.
  bool use_xgboost = false;
  bool gpu = false;
};

// The pipeline is fitted anew on every split (and left fitted on the last).
BorutaScore get_boruta_score(transformers::PipelineWrapper& pipe, const framekit::Frame& df,
                             const std::string& target, const FoldList& folds, const BorutaScoreArgs& args);

// The per-split score and ranking vectors combined: the mean score per
// column; when every mean is 0, the columns whose mean ranking is at most
// the second smallest distinct mean ranking score 0.01.
std::vector<float> combine_boruta_scores(const std::vector<std::vector<float>>& scores,
                                         const std::vector<std::vector<double>>& rankings);

}  // namespace vennelcore::evolution
