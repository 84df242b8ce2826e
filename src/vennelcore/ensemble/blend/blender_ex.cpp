/*
 * Searches for the weights that blend base models' predictions to the best metric value. The
 * constructor settles the output width, the scratch directory and the settings of both searches;
 * optimize then hands over to one of two search methods. Each proposes raw weight vectors to
 * objective, which scales them, blends the predictions and returns a score where lower is better.
 * Both searches size their vectors by n_models, which has to be right before either starts.
 */
#include "vennelcore/ensemble/blend/blender_ex.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/ensemble/blend/weights_generator.h"
#include "vennelcore/ensemble/blend/weights_text.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/learnkit/solvers/differential_evolution.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::ensemble {

LinearBlenderEx::LinearBlenderEx(LinearBlenderExArgs args)
    : experiment_id(std::move(args.experiment_id)),
      context(std::move(args.context)),
      n_classes(args.num_classes),
      score_f(std::move(args.score_f)),
      maximize(args.maximize),
      classification(args.classification),
      labels(std::move(args.labels)),
      precision(args.precision),
      repeats(args.repeats),
      seed(args.seed),
      verbose(args.verbose) {
  // Output columns per base model: one for regression and two classes, otherwise one per class. An
  // unset class count leaves pdim empty, which group_width_or_pdim rejects later.
  if (!classification || n_classes == 2)
    pdim = 1;
  else
    pdim = n_classes;
  n_jobs = args.n_jobs == -1 ? utils::max_threads() : args.n_jobs;
  if (context) {
    if (!context->working_dir) throw TypeError(std::string(messages::kExNoWorkingDir));
    const std::filesystem::path dir = std::filesystem::path(*context->working_dir) / names::fresh("blend_");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) raise<OSError>(messages::kExScratchDir, dir.string(), ec.message());
    tmp_dir = dir.string();
    // Set only once the directory exists; from here on the owner's destructor removes it.
    scratch_.path = tmp_dir;
  }
  // maxiter and popsize steer the evo search; n_iter, increment and rounds go to the weights
  // generator. popsize never drops below 5: a precision of 1 gives 5, of 2 gives 10.
  maxiter = 1000;
  popsize = std::max(5.0, 5.0 * precision);
  n_iter = 5;
  const ClimbSteps steps = climb_steps(precision);
  increment = steps.increment;
  rounds = steps.rounds;
  // Any text other than "evo" selects hc, without an error.
  optimizer = args.optimizer == "evo" ? BlendOptimizer::evo : BlendOptimizer::hc;
}

LinearBlenderEx::ScratchDirOwner::~ScratchDirOwner() {
  storage::remove(path);
}

std::shared_ptr<MetaModel> LinearBlenderEx::clone() const {
  return std::make_shared<LinearBlenderEx>(*this);
}

// Clips negatives to 0 and divides by the total, so the result sums to 1: {-0.1, 0.3, 0.1} becomes
// {0, 0.75, 0.25}. The clipping also changes the caller's w.
std::vector<double> LinearBlenderEx::scale_weights(std::vector<double>& w) {
  for (double& v : w)
    if (v < 0) v = 0;
  double total = std::accumulate(w.begin(), w.end(), 0.0);
  // With nothing left to divide by, all models weigh the same: {0, 0} becomes {1, 1}, then {0.5,
  // 0.5}.
  if (total < 1e-15) {
    for (double& v : w) v += 1.0;
    total = std::accumulate(w.begin(), w.end(), 0.0);
  }
  std::vector<double> out(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) out[i] = w[i] / total;
  return out;
}

WeightsGenerator LinearBlenderEx::weights_generator(std::int64_t generator_seed) const {
  return WeightsGenerator(generator_seed, n_models, n_iter, rounds, increment);
}

std::size_t LinearBlenderEx::group_width_or_pdim(std::optional<std::size_t> group_width) const {
  if (group_width) return *group_width;
  if (!pdim) throw ValueError(std::string(messages::kExNoClassCount));
  return static_cast<std::size_t>(*pdim);
}

framekit::NdArray LinearBlenderEx::arithmetic_mean(const framekit::NdArray& X, std::span<const double> w,
                                                   std::optional<std::size_t> group_width) const {
  return blend(BlendKind::arithmetic_mean, X, w, group_width_or_pdim(group_width));
}

framekit::NdArray LinearBlenderEx::geometric_mean(const framekit::NdArray& X, std::span<const double> w,
                                                  std::optional<std::size_t> group_width) const {
  return blend(BlendKind::geometric_mean, X, w, group_width_or_pdim(group_width));
}

double LinearBlenderEx::compute_metric(const framekit::NdArray& actual, const framekit::NdArray& pred,
                                       const framekit::NdArray* sample_weight) const {
  if (!score_f || !score_f->fn) throw ValueError(std::string(messages::kExNoScorer));
  if (!score_f->takes_labels) return score_f->fn(actual, pred, sample_weight, nullptr);
  // Labels reach the scorer only when it takes them and they are set; otherwise it gets a null
  // pointer.
  if (!labels) return score_f->fn(actual, pred, sample_weight, nullptr);
  const framekit::NdArray l = framekit::NdArray::from_vector(*labels);
  return score_f->fn(actual, pred, sample_weight, &l);
}

double LinearBlenderEx::objective(std::vector<double>& w, const ObjectiveArgs& args) const {
  const std::vector<double> s = scale_weights(w);
  const framekit::NdArray p = blend(args.blend, args.X, s, group_width_or_pdim(std::nullopt));
  const double m = compute_metric(args.y, p, args.sample_weight);
  // Both searches minimise, so a metric to maximise is negated: 0.91 becomes -0.91.
  return maximize ? -m : m;
}

SearchResult LinearBlenderEx::optimize(const ObjectiveArgs& args, std::int64_t search_seed) const {
  return optimizer == BlendOptimizer::evo ? optimize_evo(args, search_seed) : optimize_hc(args, search_seed);
}

SearchResult LinearBlenderEx::optimize_hc(const ObjectiveArgs& args, std::int64_t search_seed) const {
  WeightsGenerator gen = weights_generator(search_seed);
  SearchResult res{.fun = std::numeric_limits<double>::max(),
                   .x = std::nullopt,
                   .blender = std::string(blend_name(args.blend))};
  bool improved = false;
  // Each call after the first tells the generator whether its last candidate beat the best so far;
  // a null pointer ends the search.
  for (const std::vector<double>* c = gen.next(); c; c = gen.next(improved)) {
    // A copy, because objective changes the vector it is given.
    std::vector<double> w = *c;
    const double value = objective(w, args);
    // Strictly less: a tie keeps the earlier weights, and a NaN score never wins. If no candidate
    // wins, x stays empty.
    improved = value < res.fun;
    if (improved) {
      res.fun = value;
      res.x = scale_weights(w);
    }
  }
  return res;
}

SearchResult LinearBlenderEx::optimize_evo(const ObjectiveArgs& args, std::int64_t search_seed) const {
  // Values from -0.1 to 0 are clipped to 0 by the scaling, so a model can drop out of the blend
  // entirely.
  learnkit::DifferentialEvolutionOptions o{
      .bounds = std::vector<std::pair<double, double>>(static_cast<std::size_t>(n_models), {-0.1, 1.0}),
      .maxiter = maxiter,
      .popsize = popsize,
      .seed = search_seed};
  const learnkit::DeObjective f = [&](std::span<const double> x) {
    std::vector<double> w(x.begin(), x.end());
    return objective(w, args);
  };
  const learnkit::DifferentialEvolutionResult r = learnkit::differential_evolution(f, o);
  // x is the optimiser's raw point, not scaled as in optimize_hc; scale_weights gives the weights
  // that were scored.
  return {.fun = r.fun, .x = r.x, .blender = std::string(blend_name(args.blend))};
}

void LinearBlenderEx::log_current_best(const logging::LoggerArg& logger, const SearchResult& res,
                                       std::int64_t search_seed) const {
  if (!res.x) throw TypeError(std::string(messages::kExNoWeightsToShow));
  // Undoes the negation in objective, so the log shows the metric's own value.
  const double sgn = maximize ? -1.0 : 1.0;
  logging::loggerdebug(logger, fmt::format(fmt::runtime(messages::kExSeedBest), search_seed, sgn * res.fun,
                                           weights_text(*res.x, 2), res.blender));
}

}  // namespace vennelcore::ensemble
