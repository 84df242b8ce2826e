// The blender's fit: the meta-learner sample, then the repeated search.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/blend/search_choice.h"
#include "vennelcore/ensemble/blend/search_pool.h"
#include "vennelcore/ensemble/blend/weights_text.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/learnkit/splitters/labels.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/utils/robust_split.h"

namespace vennelcore::ensemble {
namespace {

using framekit::NdArray;
using Positions = std::vector<std::int64_t>;

// A copy of the rows at `idx`, in that order, keeping the element type.
NdArray take_rows(const NdArray& a, const Positions& idx) {
  // A one-dimensional array counts as a single column, so the flat index i * cols + j works for
  // both shapes: with 3 columns, row 2 starts at flat position 6.
  const std::size_t cols = a.ndim() == 2 ? a.cols() : 1;
  std::vector<double> out;
  out.reserve(idx.size() * cols);
  for (const std::int64_t p : idx) {
    const auto i = static_cast<std::size_t>(p);
    for (std::size_t j = 0; j < cols; ++j) out.push_back(a.get(i * cols + j));
  }
  NdArray r = a.ndim() == 2 ? NdArray::from_vector(out, idx.size(), cols) : NdArray::from_vector(out);
  // The rows are gathered as doubles, so another element type has to be restored here, or labels
  // held as integers would come back as floats.
  return a.dtype() == framekit::DType::float64 ? r : r.astype(a.dtype());
}

// Row limit of the meta learner: statistical_threshold_data_size_large / 100.
std::int64_t max_meta_rows() {
  // The cast drops any fraction: a threshold of 1,000,050 gives a limit of 10,000 rows.
  return static_cast<std::int64_t>(config::config().get_double("statistical_threshold_data_size_large") /
                                   100.0);
}

// The rows the search sees when there are more than `max_nrows`: for a
// classification a stratified share of max_nrows / rows, raised to one over
// the rarest class's count (every row when that class occurs once); for a
// regression `max_nrows` rows drawn from the process's generator.
Positions meta_sample(const LinearBlenderEx& b, const NdArray& y, std::int64_t len_x,
                      std::int64_t max_nrows) {
  if (b.classification) {
    double ds_frac = static_cast<double>(max_nrows) / static_cast<double>(len_x);
    // The raise can push the sample past the limit. With 40,000 rows, a limit of 10,000 and a
    // rarest class of 2 rows, the share goes from 0.25 to 0.5 and about 20,000 rows are kept.
    ds_frac = std::max(ds_frac, utils::max_stratified_downsampling_fraction(y));
    if (ds_frac > 0 && ds_frac < 1) {
      // test_size = 1 - ds_frac rows rounded up; the rest form the kept part.
      const auto n_test = static_cast<std::int64_t>(std::ceil((1.0 - ds_frac) * static_cast<double>(len_x)));
      // Rounding the left-out part up rounds the kept part down: 30 rows at a share of 0.35 leave
      // out ceil(19.5) = 20 and keep 10. The blender's seed fixes which rows are drawn.
      return learnkit::stratified_shuffle_split(learnkit::label_keys(y), learnkit::TrainSize{len_x - n_test},
                                                b.seed)
          .train;
    }
    // Reached when the share is 1 or more, so there is nothing to leave out; the rows keep their
    // order.
    Positions all(static_cast<std::size_t>(len_x));
    for (std::int64_t i = 0; i < len_x; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
  }
  // Drawn without replacement, so no row appears twice. The blender's seed plays no part here: the
  // sample depends on the state of the process-wide generator.
  return core::process_rng().numpy().choice(len_x, max_nrows, false);
}

}  // namespace

void LinearBlenderEx::fit(const framekit::Frame& X, const NdArray& y, const NdArray* sample_weight,
                          const MetaFitOptions& options) {
  // The conversion runs before the other overload enters its try block, so a frame that can't be
  // converted raises at once instead of starting the fallback search.
  fit(NdArray::from_frame(X), y, sample_weight, options);
}

void LinearBlenderEx::fit(const NdArray& X, const NdArray& y, const NdArray* sample_weight,
                          const MetaFitOptions& options) {
  const logging::LoggerArg& logger = options.logger;
  // Everything from reading the limit to the search itself is covered, so a failure in sampling
  // also leads to the full-data search. The arguments are never changed, which leaves them usable
  // for that second attempt.
  try {
    const std::int64_t max_nrows = max_meta_rows();
    NdArray X_ds = X;
    NdArray y_ds = y;
    std::optional<NdArray> w_ds = sample_weight ? std::optional<NdArray>(*sample_weight) : std::nullopt;
    MetaFitOptions ds_options = options;
    const auto len_x = static_cast<std::int64_t>(X.rows());
    // The comparison is strict: an input of exactly max_nrows rows is used whole.
    if (len_x > max_nrows) {
      // One index list serves X, y and the sample weights. Drawing separately for each would pair
      // rows with the wrong targets.
      const Positions idx = meta_sample(*this, y, len_x, max_nrows);
      logging::loggerinfo(logger, fmt::format(fmt::runtime(messages::kExUsingTrain), idx.size()));
      X_ds = take_rows(X, idx);
      y_ds = take_rows(y, idx);
      if (w_ds) w_ds = take_rows(*w_ds, idx);
    }
    if (options.eval_set) {
      // Thrown inside the try block, so an empty list also ends in the fallback search, unless
      // hard_asserts passes the error on.
      if (options.eval_set->empty()) throw IndexError(std::string(messages::kExNoEvalPair));
      const EvalPair& first = options.eval_set->front();
      const auto len_eval = static_cast<std::int64_t>(first.X.rows());
      if (len_eval > max_nrows) {
        const Positions idx = meta_sample(*this, first.y, len_eval, max_nrows);
        logging::loggerinfo(logger, fmt::format(fmt::runtime(messages::kExUsingValid), idx.size()));
        // Only the first pair is sampled, and the list is replaced by that single pair. When the
        // first pair is within the limit, the list stays as given.
        ds_options.eval_set = std::vector<EvalPair>{{take_rows(first.X, idx), take_rows(first.y, idx)}};
        if (options.sample_weight_eval_set)
          ds_options.sample_weight_eval_set = take_rows(*options.sample_weight_eval_set, idx);
      }
    }
    fit_all_rows(X_ds, y_ds, w_ds ? &*w_ds : nullptr, ds_options);
    return;
  } catch (const std::exception&) {
    logging::loggerinfo(logger, std::string(messages::kExFallBack));
    // The message above is logged before this test, so it also appears when the error is rethrown
    // and no second search follows.
    if (config::config().get_bool("hard_asserts")) throw;
  }
  // An error raised here reaches the caller. Invalid input that failed above for its own sake,
  // such as a one-dimensional X, fails again in the same way.
  fit_all_rows(X, y, sample_weight, options);
}

void LinearBlenderEx::fit_all_rows(const NdArray& X_in, const NdArray& y, const NdArray* sample_weight,
                                   const MetaFitOptions& options) {
  const logging::LoggerArg& logger = options.logger;
  // Cleared before any check, so a refit that fails leaves the blender unfitted and predict_proba
  // refuses to run, rather than answering with the weights of the earlier fit.
  weights.reset();
  blender.reset();
  if (X_in.ndim() != 2) raise<IndexError>(messages::kExOneDim, X_in.shape_str());
  const NdArray X = X_in.dtype() == framekit::DType::float64 ? X_in : X_in.astype(framekit::DType::float64);
  X_shape = {static_cast<std::int64_t>(X.rows()), static_cast<std::int64_t>(X.cols())};
  const auto n_cols = static_cast<std::int64_t>(X.cols());
  // Regression and two-class input hold one column per model, other classifications one column per
  // model and class: 6 columns mean 6 models for two classes, but 2 models for three classes.
  if (!classification || n_classes == 2) {
    n_models = n_cols;
  } else {
    if (!n_classes || *n_classes < 1) throw ValueError(std::string(messages::kExNoClassCount));
    if (n_cols % *n_classes != 0) throw Exception(std::string(messages::kExRemainder));
    n_models = n_cols / *n_classes;
  }
  if (n_models < 1) throw Exception(std::string(messages::kExNoModels));
  if (y.rows() != X.rows()) raise<ValueError>(messages::kExRows, X.rows(), y.rows());
  if (sample_weight && sample_weight->rows() != X.rows())
    raise<ValueError>(messages::kExWeightRows, X.rows(), sample_weight->rows());

  const std::vector<BlendKind> blenders{BlendKind::arithmetic_mean};
  std::vector<std::optional<double>> raw;
  const BlendKind chosen = blenders.front();
  // A lone model takes the whole weight, so no search runs and neither the scorer nor `repeats` is
  // consulted.
  if (n_models == 1) {
    raw = {1.0};
  } else {
    if (repeats < 1) raise<ValueError>(messages::kExNoRepeats, repeats);
    std::vector<std::function<SearchResult()>> tasks;
    for (std::int64_t k = 0; k < repeats; ++k) {
      for (const BlendKind kind : blenders) {
        // X, y and this are captured by reference or pointer, so the tasks must finish before this
        // method returns. The loop variables are copied because they change. Seed 42 with 5
        // repeats searches from seeds 42 to 46.
        tasks.emplace_back([this, &X, &y, sample_weight, kind, k] {
          return optimize(ObjectiveArgs{.X = X, .y = y, .sample_weight = sample_weight, .blend = kind},
                          seed + k);
        });
      }
    }
    const std::vector<SearchResult> results = run_in_submission_order(n_jobs, tasks);
    // One blend function is searched, so the best of its results decides.
    const std::optional<std::size_t> w_ix = winning_search(results, blend_name(chosen));
    // Without a winner a single missing value stands in for the weights. It becomes 0.0 below, the
    // sum is then 0, and the fit ends with the all-zero exception.
    if (w_ix)
      raw.assign(results[*w_ix].x->begin(), results[*w_ix].x->end());
    else
      raw = {std::nullopt};
  }

  std::vector<double> vec;
  vec.reserve(raw.size());
  if (std::any_of(raw.begin(), raw.end(), [](const auto& v) { return !v; })) {
    logging::loggerdebug(logger, std::string(messages::kExNoneWeights));
    for (const auto& v : raw) vec.push_back(v.value_or(0.0));
    if (std::fabs(std::accumulate(vec.begin(), vec.end(), 0.0)) <= 1e-8)
      throw Exception(std::string(messages::kExAllZero));
  } else {
    for (const auto& v : raw) vec.push_back(*v);
  }
  // One non-finite weight discards the whole vector in favour of equal weights: [0.4, NaN, 0.6]
  // becomes [1, 1, 1] and is scaled to a third each.
  if (std::any_of(vec.begin(), vec.end(), [](double v) { return !std::isfinite(v); }))
    vec.assign(static_cast<std::size_t>(n_models), 1.0);
  // Evolution returns raw weights that may be slightly negative, so clipping matters here: [-0.05,
  // 0.6, 0.2] becomes [0, 0.75, 0.25].
  weights = scale_weights(vec);
  blender = chosen;
  logging::loggerinfo(logger, fmt::format(fmt::runtime(messages::kExFinalWeights), weights_text(*weights, 3),
                                          blend_name(chosen)));
  experiment_id.reset();
}

}  // namespace vennelcore::ensemble
