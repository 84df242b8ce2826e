/*
 * Turns experiment settings into a model count per phase, their sum and an iteration estimate, and
 * later logs what was really trained under the same phase names. The estimate asks its callbacks
 * for the counts it cannot work out itself, fills the phase list, derives the sum and the
 * iterations from it, and builds one text that is both returned and logged piece by piece. The
 * report pairs its arguments with the phase names by index, so the order of the shared phase table
 * binds both functions. Nothing is kept between calls.
 */
#include "vennelcore/evolution/search/model_count.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/evolution/search/mutation_params.h"
#include "vennelcore/host/diagnostics.h"
#include "vennelcore/host/limits.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// An unset source ends in a RuntimeError naming the missing count, where calling an empty
// std::function would only give std::bad_function_call.
std::int64_t call(const std::function<std::int64_t()>& f, std::string_view what) {
  if (!f) throw RuntimeError("estimate_total_num_models needs " + std::string(what));
  return f();
}

// Rounds up through double: 7 over 2 is 3.5 and gives 4, 8 over 4 stays 2. Zero has to be caught
// first, since the floating division would yield infinity or NaN, which cannot be cast to an
// integer.
std::int64_t ceil_div(std::int64_t n, std::int64_t d) {
  if (d == 0) throw ZeroDivisionError("division by zero");
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(n) / static_cast<double>(d)));
}

// A multi-line text is logged one entry per piece; the piece after the last
// line break is an empty entry.
std::vector<std::string> pieces(const std::string& text) {
  // Starting with one empty piece keeps back() valid from the first character on, and makes an
  // empty text give one empty piece.
  std::vector<std::string> out(1);
  for (const char ch : text) {
    if (ch == '\n') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

// A discarding argument counts as a logger, so the text is still split and passed on for it.
bool has_logger(const logging::LoggerArg& l) {
  return l.logger() != nullptr || l.is_discard();
}

}  // namespace

ModelCountEstimate estimate_total_num_models(const ModelCountInputs& in) {
  host::show_local_args({"estimate_total_num_models",
                         {{"total_num_models_trained1", Value(in.total_num_models_trained1)},
                          {"num_individuals", Value(in.num_individuals)},
                          {"iterations", Value(in.iterations)},
                          {"num_classes", Value(in.num_classes)},
                          {"accuracy", Value(in.accuracy)},
                          {"time_tolerance", Value(in.time_tolerance)},
                          {"num_validation_splits", Value(in.num_validation_splits)}}});
  const std::int64_t n = call(in.sources.tuning_population_length, "the tuning population length");
  // The starting population, then the new individuals of each iteration,
  // each trained once per validation split.
  const std::int64_t e = get_mutation_params(in.accuracy, in.num_individuals).num_indivs_per_epoch;
  // With 8 starting individuals, 4 new ones per iteration, 10 iterations and 3 splits this is (8 +
  // 40) * 3 = 144.
  const std::int64_t evolution = (in.num_individuals + e * in.iterations) * in.num_validation_splits;
  std::int64_t p = 0;
  if (in.strategy && *in.strategy == "FS") {
    const std::int64_t folds = in.accuracy > 8 ? 5 : 3;
    p = in.have_num_or_categorical ? folds : 0;
    // With parameter tuning on, the fold count gives way to the number of individuals the tuning
    // population falls short by: n = 5 of 8 gives 3, n = 8 or more gives 0. A p that is already 0
    // stays 0.
    if (p > 0 && in.parameter_tuning_num_models > 0) p = n < in.num_individuals ? in.num_individuals - n : 0;
  }
  const std::int64_t l = call(in.sources.num_target_transforms, "the number of target transforms");
  ModelCountEstimate r;
  // A braced list is evaluated left to right, so the source for the final models runs after the
  // two calls above.
  r.total_num_models_dict = {
      {std::string(kExperimentPhases[0]), in.total_num_models_trained1},
      {std::string(kExperimentPhases[1]),
       in.auto_tune_target_transform && in.num_classes <= 1 ? l * in.num_validation_splits : 0},
      {std::string(kExperimentPhases[2]), in.num_validation_splits * n},
      {std::string(kExperimentPhases[3]), p},
      {std::string(kExperimentPhases[4]), evolution},
      {std::string(kExperimentPhases[5]), call(in.sources.num_final_models, "the number of final models")},
  };
  for (const auto& [name, count] : r.total_num_models_dict) r.total_num_models_to_train += count;
  // Asked for even when time_tolerance is 0, but used as a divisor only above 0, so a batch size
  // of zero throws only then.
  const std::int64_t b = in.sources.tasks_per_tuning_batch
                             ? in.sources.tasks_per_tuning_batch()
                             : host::get_tasks_per_tuning_batch(in.disable_gpus);
  const std::int64_t t =
      in.auto_tune_target_transform && in.num_classes == 1 && in.time_tolerance > 0 ? ceil_div(l, b) : 0;
  // Tuning runs in batches and a part-filled batch still costs an iteration: n = 10 with b = 4
  // gives 3.
  const std::int64_t u = in.time_tolerance > 0 ? ceil_div(n, b) : 0;
  r.max_iterations_estimate = in.iterations + t + u;

  // Each line ends with a line break, so the split below yields one empty entry after the last
  // phase.
  r.msg += pyformat(msg::kEstIndividuals, in.num_individuals) + "\n";
  r.msg += pyformat(msg::kEstTargetIters, t) + "\n";
  r.msg += pyformat(msg::kEstTuningIters, u) + "\n";
  r.msg += pyformat(msg::kEstTotalIters, r.max_iterations_estimate) + "\n";
  r.msg += pyformat(msg::kEstTotalModels, r.total_num_models_to_train) + "\n";
  for (const auto& [name, count] : r.total_num_models_dict)
    r.msg += pyformat(msg::kEstPhase, name, count) + "\n";

  if (has_logger(in.logger)) {
    logging::loggerinfo(in.logger, "");
    for (const std::string& piece : pieces(r.msg)) {
      logging::loggerinfo(in.logger, piece);
      logging::loggerdebug(in.logger, piece);
    }
  }
  return r;
}

void report_models_trained(const logging::LoggerArg& logger, double models_backend,
                           double models_targettransform, double models_tuning, double models_fs,
                           double models_evolution, double models_final, double total_num_features_created,
                           double iterations_tuning, double iterations_evolution) {
  // Must keep the order and length of kExperimentPhases: the loop below indexes both with the same
  // i and takes its bound from the phase table.
  const double counts[] = {models_backend, models_targettransform, models_tuning,
                           models_fs,      models_evolution,       models_final};
  logging::loggerinfo(logger, "");
  std::string text;
  text += pyformat(msg::kRepFeatures, total_num_features_created) + "\n";
  text += pyformat(msg::kRepTuningIters, iterations_tuning) + "\n";
  text += pyformat(msg::kRepEvolutionIters, iterations_evolution) + "\n";
  text += std::string(msg::kRepModelsTrained) + "\n";
  for (std::size_t i = 0; i < kExperimentPhases.size(); ++i) {
    // The cast drops any fraction, so 2.9 is reported as 2.
    text +=
        pyformat(msg::kRepPhase, std::string(kExperimentPhases[i]), static_cast<std::int64_t>(counts[i])) +
        "\n";
  }
  if (!has_logger(logger)) return;
  for (const std::string& piece : pieces(text)) logging::loggerinfo(logger, piece);
}

}  // namespace vennelcore::evolution
