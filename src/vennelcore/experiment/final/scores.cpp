/*
 * Turns predictions into bootstrapped scores, curve records and log text for the final model. For
 * classification the ROC table comes first, because the default threshold is picked from it; the
 * confusion matrix is cut at that threshold and then goes into the ROC record together with the
 * table. Regression yields only the actual-versus-predicted record. The functions keep no shared
 * state.
 */
#include "vennelcore/experiment/final/scores.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace fk = framekit;

// Exact match with the sentinel config::large_float; a NaN score compares unequal and so does not
// count as failed.
bool is_failed_score(double score) {
  return score == config::large_float;
}

BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const fk::NdArray& actual,
                                  const fk::NdArray& preds, const fk::NdArray* weights,
                                  const fk::NdArray* labels_enc, const BootstrapPlan& plan) {
  const auto n = static_cast<std::int64_t>(actual.rows());
  const auto [iters, factor] = evolution::get_bootstrap_iters_sample_size_factor(plan.accuracy, n);
  // The cast truncates: a factor of 0.5 on 1001 rows draws 500 per sample.
  const std::int64_t sample_size =
      plan.rows_as_sample_size ? n : static_cast<std::int64_t>(factor * static_cast<double>(n));
  const auto [score, mean, sd] = evolution::bootstrapped_score(
      scorer.score_f, actual, preds, weights ? std::optional<fk::NdArray>(*weights) : std::nullopt,
      labels_enc ? std::optional<fk::NdArray>(*labels_enc) : std::nullopt, plan.tmp_dir, plan.seed, iters,
      sample_size, 1, plan.full_score);
  // Failure is judged by the score alone; mean and sd are passed on as they came, so check
  // `failed` before using them.
  return {.score = score, .mean = mean, .sd = sd, .failed = is_failed_score(score)};
}

Curves empty_curves() {
  Curves c;
  metrics::RocData roc;
  // NaN marks an area as not computed, where 0 would read as a real result.
  roc.auc = std::nan("");
  roc.aucpr = std::nan("");
  roc.argmax_cm = metrics::ConfusionMatrixData{};
  c.roc = metrics::to_record(roc);
  c.gains = metrics::to_record(metrics::GainLiftData{});
  c.act_vs_pred = metrics::to_record(metrics::ActVsPredData{});
  return c;
}

// Picks the `p` of the row with the highest F1, falling back to 0.5 when the table, its columns or
// a usable F1 is absent.
double f1_threshold(const metrics::CurveTable& roc) {
  if (roc.empty() || !roc.has_col("f1") || !roc.has_col("p")) return 0.5;
  const auto& f1 = roc.col("f1");
  const auto& p = roc.col("p");
  std::size_t best = 0;
  // The strict comparison keeps the first of tied rows. A NaN in row 0 is never beaten, so it ends
  // in the 0.5 fallback.
  for (std::size_t i = 1; i < f1.size(); ++i)
    if (f1[i] > f1[best]) best = i;
  if (f1.empty() || std::isnan(f1[best])) return 0.5;
  // A threshold of exactly 1.0 is avoided by taking the row before: with p 0.7, 1.0 and f1 0.2,
  // 0.5, row 1 wins but 0.7 is returned. Row 0 has no predecessor, hence 0.5.
  if (p[best] == 1.0) {
    if (best == 0) return 0.5;
    --best;
  }
  return p[best];
}

Curves compute_curves(bool classification, const fk::NdArray& actual, const fk::NdArray& preds,
                      const fk::NdArray* weights, const fk::NdArray* labels_enc,
                      const std::vector<std::string>* labels, std::int64_t seed,
                      std::optional<double> threshold, const std::function<void(std::string_view)>& stage) {
  // Called before each step, so the last name reported tells which step was running if one throws;
  // an empty callback is allowed.
  const auto at = [&stage](std::string_view text) {
    if (stage) stage(text);
  };
  // Records the chosen branch does not fill stay as valid empty ones.
  Curves c = empty_curves();
  if (!classification) {
    at("actualvspred");
    c.act_vs_pred =
        metrics::to_record(metrics::make_act_vs_pred(metrics::get_act_vs_pred_curve(actual, preds, seed)));
    return c;
  }
  at("roc");
  const metrics::RocCurve roc = metrics::get_roc_curve(actual, preds, weights, labels_enc);
  c.cms = roc.table;
  // A given threshold wins, though f1_threshold is still evaluated, as value_or takes its argument
  // eagerly.
  c.threshold = threshold.value_or(f1_threshold(roc.table));
  at("conf");
  auto [cm, stats] =
      metrics::get_confusion_matrix(actual, preds, weights, labels_enc, labels, c.threshold, true);
  c.cm_stats = std::move(stats);
  at("makeroc");
  c.roc_data = metrics::make_roc(roc.table, roc.auc, roc.aucpr, cm);
  c.roc = metrics::to_record(*c.roc_data);
  at("gains");
  const metrics::CurveTable gains =
      metrics::get_cumulative_gains_and_lift(actual, preds, weights, labels_enc);
  at("makegains");
  c.gains_data = metrics::make_gains_and_lift(gains);
  c.gains = metrics::to_record(*c.gains_data);
  return c;
}

std::string score_line(const std::string& scorer, const std::string& score_f_name, double score, double sd,
                       bool maximize) {
  const std::string label = scorer == score_f_name ? "optimized: " + scorer : scorer;
  return pyformat(final_msg::kScoreLine, Value(label), Value(score), Value(sd),
                  Value(maximize ? "more" : "less"));
}

// Splits at each newline and keeps empty pieces: "a\nb\n" gives "a", "b" and "", and an empty
// message gives one empty line.
std::vector<std::string> score_block_lines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = message.find('\n', start);
    lines.push_back(message.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace vennelcore::experiment
