#pragma once
// Curves and bootstrapped scores of the final pipeline's predictions on one
// set of rows (the validation holdout or the usable test rows).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

struct BootstrapScore {
  double score = 0;  // on all rows
  double mean = 0, sd = 0;
  // Some sample (or the full score) hit the scorer's failure value.
  bool failed = false;
};

// `iters` samples of `sample_size` rows drawn with replacement, sample i from
// a generator seeded with seed + i; mean and population deviation of their
// scores. `actual` holds class codes for classification.
BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const framekit::NdArray& actual,
                                  const framekit::NdArray& preds, const framekit::NdArray* weights,
                                  const framekit::NdArray* labels_enc, std::optional<std::int64_t> accuracy,
                                  std::int64_t seed);
// The same with the samples scored on up to `threads` threads (the form
// above: the engine's thread allowance); the result is the same for every
// count, bit for bit.
BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const framekit::NdArray& actual,
                                  const framekit::NdArray& preds, const framekit::NdArray* weights,
                                  const framekit::NdArray* labels_enc, std::optional<std::int64_t> accuracy,
                                  std::int64_t seed, int threads);

struct Curves {
  records::RecordPtr roc, gains, act_vs_pred;
  // The same curves as data, for the reports; none where nothing was computed.
  std::optional<metrics::RocData> roc_data;
  std::optional<metrics::GainLiftData> gains_data;
  std::optional<metrics::CurveTable> cms, cm_stats;
  double threshold = 0.5;
};

// The empty records the result starts with.
Curves empty_curves();

// Classification: ROC table, F1-optimal threshold, gains, confusion matrix
// (at `threshold` when given, else at the F1-optimal one). Regression: the
// actual-versus-predicted sample. `stage` is told each step's name ("roc",
// "conf", "makeroc", "gains", "makegains"; "actualvspred"), for the
// process title.
Curves compute_curves(bool classification, const framekit::NdArray& actual, const framekit::NdArray& preds,
                      const framekit::NdArray* weights, const framekit::NdArray* labels_enc,
                      const std::vector<std::string>* labels, std::int64_t seed,
                      std::optional<double> threshold = std::nullopt,
                      const std::function<void(std::string_view)>& stage = {});

// The F1-optimal threshold of a ROC table (0.5 when none is found).
double f1_threshold(const metrics::CurveTable& roc);

// "\n  %20s = %.5g +/- %.5g (%s is better)".
std::string score_line(const std::string& scorer, const std::string& score_f_name, double score, double sd,
                       bool maximize);

// The framed block of a score message, one entry per line.
std::vector<std::string> score_block_lines(const std::string& message);

}  // namespace vennelcore::experiment
