/*
 * Scores a model fold by fold and condenses the results into one score with a deviation, and lays
 * out per-fold cells as a text table. `score_folds` cuts each fold's validation rows out of the
 * shared arrays, bootstraps them separately and passes the means and deviations to
 * `combine_fold_scores`. `fold_table_text` works on its own, from cells that are already text.
 */
#include "vennelcore/experiment/final/fold_scores.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/experiment/final/scores.h"

namespace vennelcore::experiment {

namespace fk = framekit;

FoldScores combine_fold_scores(std::vector<double> scores, std::vector<double> sds) {
  // At least one fold is required because the sums below are divided by the fold count.
  VZ_ASSERT(!scores.empty() && scores.size() == sds.size(), "per-fold scores need one deviation per fold");
  FoldScores out;
  const auto k = static_cast<double>(scores.size());
  double sum = 0, sd_sum = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    sum += scores[i];
    sd_sum += sds[i];
  }
  out.score = sum / k;
  double sq = 0;
  // Dividing by k, not k - 1, keeps a single fold valid: its spread is 0 and the bootstrap
  // deviation decides. Scores 0.7, 0.8 and 0.9 with deviations of 0.05 give a mean of 0.8, a
  // spread of about 0.082 and so a combined deviation of 0.082.
  for (const double s : scores) sq += (s - out.score) * (s - out.score);
  out.fold_sd = std::sqrt(sq / k);
  out.bootstrap_sd = sd_sum / k;
  out.sd = out.bootstrap_sd > out.fold_sd ? out.bootstrap_sd : out.fold_sd;
  out.scores = std::move(scores);
  out.sds = std::move(sds);
  return out;
}

FoldScores score_folds(const metrics::ScorerEntry& scorer, const FoldScoringInput& in) {
  VZ_ASSERT(in.folds != nullptr, "the per-fold validation scores need the ensemble folds");
  std::vector<double> scores, sds;
  std::int64_t fold_id = 0;
  for (const auto& set : *in.folds)
    for (const auto& fold : set) {
      if (in.before_fold) in.before_fold(fold_id);
      // Actuals, predictions and weights are cut with the same row positions, which keeps them
      // aligned row by row.
      const fk::NdArray actual = evolution::take_rows(*in.actual, fold.second);
      const fk::NdArray preds = evolution::take_rows(*in.preds, fold.second);
      std::optional<fk::NdArray> w;
      if (in.weights) w = evolution::take_rows(*in.weights, fold.second);
      // A fold's score is the mean of its bootstrap scores.
      const BootstrapScore b = bootstrapped_score(
          scorer, actual, preds, w ? &*w : nullptr, in.labels_enc,
          {.accuracy = in.accuracy, .seed = in.seed, .tmp_dir = in.tmp_dir, .full_score = false});
      scores.push_back(b.mean);
      sds.push_back(b.sd);
      // The number is not reset between fold sets: two sets of three folds are numbered 0 to 5.
      ++fold_id;
    }
  FoldScores out = combine_fold_scores(std::move(scores), std::move(sds));
  out.failed = is_failed_score(out.score);
  return out;
}

std::string fold_table_text(const FoldScoreTable& table) {
  std::size_t folds = 0;
  for (const auto& cells : table.cells) folds = std::max(folds, cells.size());
  // The width comes from the last fold's number, not the count: 10 folds end at 9 and need one
  // character, 11 folds end at 10 and need two.
  const std::size_t index_width = std::to_string(folds == 0 ? 0 : folds - 1).size();
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    std::size_t w = table.columns[c].size();
    // `cells` is indexed by column first, so it needs an entry for every column name.
    for (const auto& cell : table.cells[c]) w = std::max(w, cell.size());
    widths.push_back(w);
  }
  const auto pad = [](const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  };
  std::string out(index_width, ' ');
  for (std::size_t c = 0; c < table.columns.size(); ++c) out += "  " + pad(table.columns[c], widths[c]);
  for (std::size_t r = 0; r < folds; ++r) {
    out += "\n" + pad(std::to_string(r), index_width);
    // A column with fewer cells than the longest one is filled with blanks, so the columns after
    // it stay in place.
    for (std::size_t c = 0; c < table.columns.size(); ++c)
      out += "  " + pad(r < table.cells[c].size() ? table.cells[c][r] : std::string(), widths[c]);
  }
  return out;
}

}  // namespace vennelcore::experiment
