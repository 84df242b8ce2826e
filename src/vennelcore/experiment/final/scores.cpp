#include "vennelcore/experiment/final/scores.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

double run_scorer(const metrics::ScorerEntry& s, const fk::NdArray& a, const fk::NdArray& p,
                  const fk::NdArray* w, const fk::NdArray* labels) {
  return s.score_f(a, p, w, s.takes_labels ? labels : nullptr);
}

bool is_failure(double v) {
  return v == config::large_float;
}

struct SampleScore {
  double value = 0;
  bool skipped = false;
  std::exception_ptr error;
};

}  // namespace

BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const fk::NdArray& actual,
                                  const fk::NdArray& preds, const fk::NdArray* weights,
                                  const fk::NdArray* labels_enc, std::optional<std::int64_t> accuracy,
                                  std::int64_t seed) {
  return bootstrapped_score(scorer, actual, preds, weights, labels_enc, accuracy, seed, utils::max_threads());
}

BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const fk::NdArray& actual,
                                  const fk::NdArray& preds, const fk::NdArray* weights,
                                  const fk::NdArray* labels_enc, std::optional<std::int64_t> accuracy,
                                  std::int64_t seed, int threads) {
  BootstrapScore out;
  const auto n = static_cast<std::int64_t>(actual.rows());
  out.score = run_scorer(scorer, actual, preds, weights, labels_enc);
  out.failed = is_failure(out.score);
  const auto [iters, factor] = evolution::get_bootstrap_iters_sample_size_factor(accuracy, n);
  const std::int64_t sample_size =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(factor * n)));
  const std::size_t count = n > 0 ? static_cast<std::size_t>(std::max<std::int64_t>(iters, 0)) : 0;
  // Each sample has its own generator, so the samples are scored side by
  // side and read back in their order: the same values, summed in the same
  // order, and the first error in sample order is the one raised.
  std::vector<SampleScore> samples(count);
  const auto score_one = [&](std::size_t i) {
    SampleScore& s = samples[i];
    try {
      core::RandomState rnd((seed + static_cast<std::int64_t>(i)) % 4294967296LL);
      const std::vector<std::int64_t> rows = rnd.randint(0, n, sample_size);
      const fk::NdArray a = evolution::take_rows(actual, rows);
      const fk::NdArray p = evolution::take_rows(preds, rows);
      std::optional<fk::NdArray> w;
      if (weights) w = evolution::take_rows(*weights, rows);
      try {
        s.value = run_scorer(scorer, a, p, w ? &*w : nullptr, labels_enc);
      } catch (const ValueError&) {
        s.skipped = true;  // a sample the scorer cannot take (one class only); the others count
      }
    } catch (...) {
      s.error = std::current_exception();
    }
  };
  // A thread is worth its hand-over for a few samples, not for one.
  constexpr std::size_t kSamplesPerThread = 4;
  const std::size_t used = std::min<std::size_t>((count + kSamplesPerThread - 1) / kSamplesPerThread,
                                                 static_cast<std::size_t>(std::max(threads, 1)));
  framekit::parallel_tasks(count, score_one, std::max<std::size_t>(used, 1));
  std::vector<double> scores;
  scores.reserve(count);
  for (const SampleScore& s : samples) {
    if (s.error) std::rethrow_exception(s.error);
    if (s.skipped) continue;
    out.failed = out.failed || is_failure(s.value);
    scores.push_back(s.value);
  }
  if (scores.empty()) {
    out.mean = out.score;
    out.sd = 0;
    return out;
  }
  double sum = 0;
  for (const double v : scores) sum += v;
  out.mean = sum / static_cast<double>(scores.size());
  double ss = 0;
  for (const double v : scores) ss += (v - out.mean) * (v - out.mean);
  out.sd = std::sqrt(ss / static_cast<double>(scores.size()));
  return out;
}

Curves empty_curves() {
  Curves c;
  metrics::RocData roc;
  roc.auc = std::nan("");
  roc.aucpr = std::nan("");
  roc.argmax_cm = metrics::ConfusionMatrixData{};
  c.roc = metrics::to_record(roc);
  c.gains = metrics::to_record(metrics::GainLiftData{});
  c.act_vs_pred = metrics::to_record(metrics::ActVsPredData{});
  return c;
}

double f1_threshold(const metrics::CurveTable& roc) {
  if (roc.empty() || !roc.has_col("f1") || !roc.has_col("p")) return 0.5;
  const auto& f1 = roc.col("f1");
  const auto& p = roc.col("p");
  std::size_t best = 0;
  for (std::size_t i = 1; i < f1.size(); ++i)
    if (f1[i] > f1[best]) best = i;
  if (f1.empty() || std::isnan(f1[best])) return 0.5;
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
  const auto at = [&stage](std::string_view text) {
    if (stage) stage(text);
  };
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
