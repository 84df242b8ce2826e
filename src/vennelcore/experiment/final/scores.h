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
  double score = 0;  // on all rows (the bootstrap mean without `full_score`)
  double mean = 0, sd = 0;
  // The score is the scorer's failure value.
  bool failed = false;
};

// How one bootstrap of the final pipeline draws: the number of samples and
// the sample-size factor follow the accuracy knob and the row count; a
// validation sample holds the factor times the rows, a test sample
// (`rows_as_sample_size`) exactly as many rows as there are.
struct BootstrapPlan {
  std::optional<std::int64_t> accuracy;
  std::int64_t seed = 0;
  std::string tmp_dir;
  // Also score all rows at once (else the score is the bootstrap mean).
  bool full_score = true;
  bool rows_as_sample_size = false;
};

// The population scoring's bootstrapped score (one owner for every
// bootstrap of the engine) sized by `plan`. `actual` holds class codes for
// classification, `labels_enc` the codes of the classes.
BootstrapScore bootstrapped_score(const metrics::ScorerEntry& scorer, const framekit::NdArray& actual,
                                  const framekit::NdArray& preds, const framekit::NdArray* weights,
                                  const framekit::NdArray* labels_enc, const BootstrapPlan& plan);

// Whether a score is the scorer's failure value.
bool is_failed_score(double score);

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
