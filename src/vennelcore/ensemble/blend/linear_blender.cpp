/*
 * Learns one weight per base model by hill climbing and blends the models' predictions with those
 * weights. The constructor derives the step size and the number of steps from `precision`; fit
 * then climbs `repeats` times, scores each candidate through compute_metric and combines the
 * normalised results into `weights`. Both prediction methods need these weights and throw without
 * them. multi_class decides throughout whether a row has one score or one per class, and with that
 * how the columns are read: model by model, with the classes side by side within each model.
 */
#include "vennelcore/ensemble/blend/linear_blender.h"

#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/array_text.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/ensemble/blend/weights_generator.h"
#include "vennelcore/ensemble/blend/weights_text.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::ensemble {

using core::numpy_array_text;
using framekit::NdArray;

LinearBlender::LinearBlender(LinearBlenderArgs args) {
  VZ_ASSERT(args.shuffle_columns == 0 || args.shuffle_columns == 1, "");
  experiment_id = std::move(args.experiment_id);
  shuffle_columns = args.shuffle_columns == 1;
  seed = args.seed;
  context = std::move(args.context);
  n_classes = args.num_classes;
  score_f = std::move(args.score_f);
  // An explicit name wins over the scorer's own. A name without a scorer is accepted here, but
  // compute_metric throws at the first candidate.
  if (args.score_f_name)
    score_f_name = *args.score_f_name;
  else if (score_f && !score_f->name.empty())
    score_f_name = score_f->name;
  else
    throw ValueError(std::string(messages::kNoScorerName));
  maximize = args.maximize;
  classification = args.classification;
  precision = args.precision;
  verbose = args.verbose;
  repeats = args.repeats;
  n_models = 0;
  weights.reset();
  labels = std::move(args.labels);
  n_iter = 5;
  // The two values belong together, since fit tries the weights increment, 2 * increment and so on
  // up to rounds * increment. An increment of 0.2 with 5 rounds covers 0.2 to 1.0.
  const ClimbSteps steps = climb_steps(precision);
  increment = steps.increment;
  rounds = steps.rounds;
}

std::shared_ptr<MetaModel> LinearBlender::clone() const {
  return std::make_shared<LinearBlender>(*this);
}

// Two classes count as a single score per row, as does a classification without a class count.
bool LinearBlender::multi_class() const {
  return classification && n_classes && *n_classes > 2;
}

double LinearBlender::compute_metric(const NdArray& actual, const NdArray& pred,
                                     const NdArray* sample_weight) const {
  if (!score_f || !score_f->fn) throw ValueError(std::string(messages::kNoScorer));
  // Labels are passed on only when the scorer takes them and some were given; otherwise it
  // receives a null pointer.
  if (!score_f->takes_labels || !labels) return score_f->fn(actual, pred, sample_weight, nullptr);
  const NdArray l = NdArray::from_vector(*labels);
  return score_f->fn(actual, pred, sample_weight, &l);
}

// The sum must not be zero, as 0 / 0 would turn every weight into NaN. Unlike LinearBlenderEx,
// nothing is clipped and the input stays unchanged.
std::vector<double> LinearBlender::scale_weights(std::span<const double> w) {
  double total = 0;
  for (const double v : w) total += v;
  std::vector<double> out(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) out[i] = w[i] / total;
  return out;
}

void LinearBlender::fit(const NdArray& X_in, const NdArray& y, const NdArray* sample_weight,
                        const MetaFitOptions& options) {
  const logging::LoggerArg& logger = options.logger;
  X_shape = {static_cast<std::int64_t>(X_in.rows()),
             static_cast<std::int64_t>(X_in.ndim() == 2 ? X_in.cols() : 0)};
  if (X_in.ndim() != 2) raise<IndexError>(messages::kExOneDim, X_in.shape_str());
  // The values are read directly as doubles below, so any other element type has to be converted
  // first.
  const NdArray X = X_in.dtype() == framekit::DType::float64 ? X_in : X_in.astype(framekit::DType::float64);
  const auto n_cols = static_cast<std::int64_t>(X.cols());
  if (!classification) {
    n_models = n_cols;
  } else {
    if (!n_classes) throw ValueError(std::string(messages::kNeedsClassCount));
    if (*n_classes == 2) {
      n_models = n_cols;
    } else if (*n_classes > 2) {
      if (n_cols % *n_classes != 0) throw Exception(std::string(messages::kRemainder));
      n_models = n_cols / *n_classes;
    }
  }
  if (n_models < 1) throw Exception(std::string(messages::kNoModels));

  const std::size_t rows = X.rows();
  const auto m_count = static_cast<std::size_t>(n_models);
  const bool multi = multi_class();
  // A class count below 2 keeps the model count of an earlier fit: the
  // product of X and the weights must still agree in shape.
  if (!multi && X.cols() != m_count) raise<ValueError>(messages::kPredictWidth, X.cols(), m_count);
  const std::size_t k = multi ? static_cast<std::size_t>(*n_classes) : 1;
  const std::span<const double> x = X.values<double>();
  std::vector<double> final_weights(m_count, 0.0);
  NdArray preds = NdArray::zeros(framekit::DType::float64, {rows});

  // Writes its result into `preds`, which the climb scores right after each call.
  auto blend_into = [&](const std::vector<double>& w) {
    if (!multi) {
      std::span<double> p = preds.mutable_values<double>();
      for (std::size_t i = 0; i < rows; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < m_count; ++j) s += x[i * m_count + j] * w[j];
        p[i] = s;
      }
      return;
    }
    // The class scores are added up in place, so each candidate needs a zeroed array. The
    // single-score branch overwrites its entries and can reuse the old one.
    preds = NdArray::zeros(framekit::DType::float64, {rows, k});
    std::span<double> p = preds.mutable_values<double>();
    // With 2 models and 3 classes, row 1, model 1, class 2 is read from position 1 * 6 + 1 * 3 + 2
    // = 11.
    for (std::size_t j = 0; j < m_count; ++j)
      for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t c = 0; c < k; ++c) p[i * k + c] += w[j] * x[i * m_count * k + j * k + c];
    // Rescales each row to sum to 1, so the scorer sees probabilities even if the base rows don't
    // add up: [0.2, 0.2, 0.4] becomes [0.25, 0.25, 0.5].
    for (std::size_t i = 0; i < rows; ++i) {
      double total = 0.0;
      for (std::size_t c = 0; c < k; ++c) total += p[i * k + c];
      for (std::size_t c = 0; c < k; ++c) p[i * k + c] /= total;
    }
  };

  for (std::int64_t rep = 0; rep < repeats; ++rep) {
    // The best score belongs to one repeat, so every repeat climbs from zero weights without being
    // held to an earlier repeat's result.
    std::optional<double> avg_metric;
    weights = std::vector<double>(m_count, 0.0);
    // `acc` refers to the vector inside `weights`, so `weights` must not be reset or reassigned
    // until this repeat is finished with it.
    std::vector<double>& acc = *weights;
    for (std::int64_t e = 0; e < n_iter; ++e) {
      logging::loggerdebug(logger, fmt::format(fmt::runtime(messages::kIter), e + 1));
      std::vector<std::int64_t> cols_to_run(m_count);
      std::iota(cols_to_run.begin(), cols_to_run.end(), 0);
      if (shuffle_columns) {
        // The generator is created anew in each pass from the same seed, so all passes of a repeat
        // visit the columns in the same order. Only the next repeat changes it.
        core::RandomState rng(seed + rep);
        rng.shuffle(cols_to_run);
      }
      for (const std::int64_t c64 : cols_to_run) {
        const auto c = static_cast<std::size_t>(c64);
        std::vector<double> temp = acc;
        for (std::int64_t s = 1; s <= rounds; ++s) {
          // The weight is set, not increased, while the other columns keep their accepted values.
          // From [0.4, 0.2], column 1 at step 2 with increment 0.2 gives [0.4, 0.4], which is
          // scored as [0.5, 0.5].
          temp[c] = static_cast<double>(s) * increment;
          const std::vector<double> scaled = scale_weights(temp);
          blend_into(scaled);
          const double this_metric = compute_metric(y, preds, sample_weight);
          // The first candidate of a repeat is accepted whatever its score, which keeps `acc` from
          // staying all zero. After that only a strictly better score counts, so a tie keeps the
          // earlier weight.
          const bool accept = !avg_metric || (!maximize && this_metric < *avg_metric) ||
                              (maximize && this_metric > *avg_metric);
          if (!accept) continue;
          if (verbose > 0) {
            if (!avg_metric)
              logging::loggerdebug(logger, fmt::format(fmt::runtime(messages::kInitial),
                                                       weights_text(scaled, 3), score_f_name, this_metric));
            else
              logging::loggerdebug(logger,
                                   fmt::format(fmt::runtime(messages::kImprovement), weights_text(scaled, 3),
                                               score_f_name, *avg_metric, this_metric));
          }
          // The unscaled step value is kept, so that later columns are tried on the same grid.
          // Storing the scaled weights would shift the proportions between columns.
          acc[c] = static_cast<double>(s) * increment;
          avg_metric = this_metric;
        }
      }
    }
    // Normalising before adding gives each repeat the same say: [0.5, 0.5] and [1, 0] add up to
    // [1.5, 0.5], which the final scaling turns into [0.75, 0.25].
    acc = scale_weights(acc);
    for (std::size_t j = 0; j < m_count; ++j) final_weights[j] += acc[j];
    if (repeats > 1)
      logging::loggerinfo(logger, fmt::format(fmt::runtime(messages::kRepeatWeights), numpy_array_text(acc)));
  }
  weights = scale_weights(final_weights);
  logging::loggerinfo(logger, fmt::format(fmt::runtime(messages::kFinal), numpy_array_text(*weights)));
  experiment_id.reset();
}

namespace {

// Rows x M (single score) or rows x M*K (classes) blended per row.
std::vector<double> blended_scores(const NdArray& X, const std::vector<double>& w, std::size_t k) {
  const std::size_t m = w.size();
  if (X.ndim() != 2) raise<IndexError>(messages::kExOneDim, X.shape_str());
  const std::size_t rows = X.rows();
  // One score per model: the product's shapes must agree exactly. Per class:
  // the columns read must exist, and any beyond them are never read.
  if (k == 1 && X.cols() != m) raise<ValueError>(messages::kPredictWidth, X.cols(), m);
  if (k > 1 && X.cols() < m * k) raise<IndexError>(messages::kPredictWidth, X.cols(), m * k);
  std::vector<double> s(rows * k, 0.0);
  // Reads the columns in the same layout as fit, but leaves the class scores unnormalised;
  // predict_proba does that step itself.
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t c = 0; c < k; ++c) s[r * k + c] += X.get(r, j * k + c) * w[j];
  return s;
}

// The value as the engine's floating type holds it.
double as_global(double v) {
  return metrics::dtype_global() == framekit::DType::float32 ? static_cast<double>(static_cast<float>(v)) : v;
}

}  // namespace

NdArray LinearBlender::predict(const NdArray& X, bool) const {
  if (!weights) throw ValueError(std::string(messages::kNotFitted));
  const bool multi = multi_class();
  const std::size_t k = multi ? static_cast<std::size_t>(*n_classes) : 1;
  std::vector<double> s = blended_scores(X, *weights, k);
  std::vector<double> out(X.rows());
  for (std::size_t r = 0; r < out.size(); ++r) {
    if (!multi) {
      // Rounding to the engine's type comes before the threshold, so the class agrees with the
      // probability that predict_proba returns. In float32, 0.49999999 becomes 0.5 and so class 1.
      double b = as_global(s[r]);
      if (classification) {
        // Exactly 0.5 is class 1 here, whereas LinearBlenderEx rounds it to 0. NaN fails both
        // tests and stays NaN.
        if (b >= 0.5)
          b = 1;
        else if (b < 0.5)
          b = 0;
      }
      out[r] = b;
      continue;
    }
    double best = s[r * k];
    std::size_t pick = 0;
    for (std::size_t c = 1; c < k; ++c) {
      // The strict comparison gives a tie to the lowest class. Row sums are not needed, since
      // dividing by a positive total would not change which class is largest.
      if (s[r * k + c] > best) {
        best = s[r * k + c];
        pick = c;
      }
    }
    out[r] = static_cast<double>(pick);
  }
  return NdArray::from_vector(out).astype(metrics::dtype_global());
}

NdArray LinearBlender::predict_proba(const NdArray& X, bool) const {
  if (!weights) throw ValueError(std::string(messages::kNotFitted));
  const bool multi = multi_class();
  const std::size_t k = multi ? static_cast<std::size_t>(*n_classes) : 1;
  std::vector<double> s = blended_scores(X, *weights, k);
  // A single score per row is returned one-dimensional and unrescaled, with no second column for
  // the other class.
  if (!multi) return NdArray::from_vector(s).astype(metrics::dtype_global());
  // The same row scaling that fit applied before scoring, so the returned probabilities are of the
  // kind the weights were chosen on.
  for (std::size_t r = 0; r < X.rows(); ++r) {
    double total = 0.0;
    for (std::size_t c = 0; c < k; ++c) total += s[r * k + c];
    for (std::size_t c = 0; c < k; ++c) s[r * k + c] /= total;
  }
  return NdArray::from_vector(s, X.rows(), k).astype(metrics::dtype_global());
}

}  // namespace vennelcore::ensemble
