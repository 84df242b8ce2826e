// Backend tuning: the candidate list, the trials and the choice.
#include "vennelcore/experiment/tuning/backend.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/pool_handle.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/system/process_memory.h"

namespace vennelcore::experiment {

namespace {

// autotune_backend uses the difference of two calls as its duration.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An unset option becomes a default Knob, not 0, so "not given" stays distinct from a real setting
// of 0.
models::Knob knob(const std::optional<int>& k) {
  return k ? models::Knob(*k) : models::Knob();
}

// The parameter request of one candidate.
struct Request {
  // The label that logs and the final choice report; several requests share one booster, so it is
  // what tells them apart.
  const char* name;
  const char* booster;
  bool disable_gpus;
  std::optional<bool> lossguide;  // not passed for the families without trees of their own
  const char* tree_method;        // the override, or nullptr
};

// Builds the full parameters of one candidate from the shared arguments and the few fields in
// which requests differ. An unset lossguide goes in as false.
core::Value request_params(const BackendTuningArgs& a, const Request& r, bool silent) {
  const std::string booster = r.booster;
  const bool tree_or_linear = booster == "lightgbm" || booster == "gbtree" || booster == "gblinear";
  // Designated initializers must keep the order in which ParamsAnyArgs declares its fields.
  models::ParamsAnyArgs p{.logger = a.logger,
                          .num_classes = a.num_classes,
                          .seed = a.seed,
                          .disable_gpus = r.disable_gpus,
                          .score_f_name = a.score_f_name,
                          .lossguide = r.lossguide.value_or(false),
                          .booster = booster,
                          .silent = silent,
                          .accuracy = knob(a.accuracy),
                          .time_tolerance = knob(a.time_tolerance),
                          .interpretability = knob(a.interpretability),
                          .ensemble_level = a.ensemble_level,
                          .train_shape = a.train_shape,
                          .valid_shape = a.valid_shape,
                          .labels = a.labels};
  // The other boosters keep the defaults of ParamsAnyArgs for these two fields, even when the
  // caller supplied values.
  if (tree_or_linear) {
    p.monotonicity_constraints = a.monotonicity_constraints;
    p.min_child_weight = a.min_child_weight;
  }
  return models::get_params_any(p);
}

// The tree_method override is stored beside the parameters and not merged yet; autotune_backend
// merges it just before the trial. "exact" thus carries one entry in its update, and "hist" an
// empty dict.
void add(std::vector<BackendCandidate>& out, const BackendTuningArgs& a, const Request& r, bool silent) {
  core::Value update = core::Value::dict();
  if (r.tree_method) update.set("tree_method", r.tree_method);
  out.push_back({r.name, request_params(a, r, silent), update});
}

// The failure's report: where it passed, then "Kind: message".
std::string report_text(const std::exception& e) {
  std::string text;
  // The pointer form of the cast gives null for exceptions of other types, such as those of the
  // standard library, which then contribute their kind and message alone.
  if (const auto* err = dynamic_cast<const Error*>(&e)) text = err->stack_text();
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + traceback_line_of(e);
}

// A failure of the feature pipeline itself (a transformer or gene could
// not be built or fitted) ends backend tuning: every other candidate would
// meet it too. The test reads the error's kind and message, never the
// stack, whose frames name engine namespaces that any failure may pass.
bool is_transformer_failure(const std::exception& e) {
  std::string text = traceback_line_of(e);
  // The unsigned char parameter matters: tolower is undefined for negative values, which plain
  // char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("transformer") != std::string::npos;
}

// Imitates the text of a Python set, such as {'a', 'b'}. std::set keeps the order sorted and
// therefore repeatable; an empty set gives {}.
std::string set_text(const std::set<std::string>& texts) {
  std::string out = "{";
  bool first = true;
  for (const auto& t : texts) {
    if (!first) out += ", ";
    first = false;
    out += core::py_repr(core::Value(t));
  }
  return out + "}";
}

// Splits at line breaks and sends each piece to both the log and the console. Empty pieces are
// kept, so a text that ends in a line break produces one last empty line.
void log_lines(const logging::LoggerArg& logger, const std::string& text) {
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    logging::loggerdebug(logger, piece);
    logging::print_debug(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

// The order of the list is the order of preference, because autotune_backend stops at the first
// candidate that works. Within a family the GPU requests come before the CPU ones, so moving an
// entry changes which backend is chosen.
std::vector<BackendCandidate> backend_candidates(const BackendTuningArgs& a) {
  const auto& cfg = config::config();
  const bool silent = cfg.get_int("debug_tvnmodel_level") < 2;
  const auto acc = knob(a.accuracy);
  const auto interp = knob(a.interpretability);
  const bool no_models = models::can_use_nomodels(acc, interp, a.train_shape, a.test_shape, a.valid_shape, 0);
  // The configured default booster counts only when can_use_nomodels holds. It can then bring in
  // LightGBM or XGBoost although their own test refused; the remaining families have no such way
  // in.
  auto default_booster_is = [&](std::initializer_list<std::string_view> names) {
    if (!no_models) return false;
    const std::string b = cfg.get_string("default_booster");
    return std::find(names.begin(), names.end(), b) != names.end();
  };
  std::vector<BackendCandidate> out;

  if (models::can_use_lightgbm(acc, interp) || default_booster_is({"lightgbm"})) {
    if (!a.disable_gpus) add(out, a, {"lightgbm GPU", "lightgbm", false, true, nullptr}, silent);
    add(out, a, {"lightgbm CPU", "lightgbm", true, true, nullptr}, silent);
  }
  // The GPU group is tested with this GPU count and the CPU group below with 0, so one group may
  // qualify without the other.
  const std::int64_t gbtree_gpus = models::get_num_gpus_per_model(std::string("gbtree"));
  const bool xgb_gpu =
      models::can_use_xgboost(acc, interp, a.train_shape, a.test_shape, a.valid_shape, gbtree_gpus) ||
      default_booster_is({"gbtree", "dart"});
  if (!a.disable_gpus && xgb_gpu) {
    // From the preferred to the last resort. The first two differ in lossguide alone; the third
    // needs a tree_method override.
    const Request group[] = {{"lossguide GPU", "gbtree", false, true, nullptr},
                             {"hist GPU", "gbtree", false, false, nullptr},
                             {"exact GPU", "gbtree", false, false, "gpu_exact"}};
    std::vector<BackendCandidate> made;
    for (const auto& r : group) add(made, a, r, silent);
    out.insert(out.end(), made.begin(), made.end());
  }
  if (models::can_use_xgboost(acc, interp, a.train_shape, a.test_shape, a.valid_shape, 0) ||
      default_booster_is({"gbtree", "dart"})) {
    // All four run without GPUs; "approx" and "exact" differ from "hist" just by their override.
    const Request group[] = {{"lossguide", "gbtree", true, true, nullptr},
                             {"hist", "gbtree", true, false, nullptr},
                             {"approx", "gbtree", true, false, "approx"},
                             {"exact", "gbtree", true, false, "exact"}};
    std::vector<BackendCandidate> made;
    for (const auto& r : group) add(made, a, r, silent);
    out.insert(out.end(), made.begin(), made.end());
  }
  if (models::can_use_glm(acc, interp)) {
    if (!a.disable_gpus) add(out, a, {"glm GPU", "gblinear", false, false, nullptr}, silent);
    add(out, a, {"glm", "gblinear", true, false, nullptr}, silent);
  }
  // From here on the requests leave lossguide unset, as these families do not take it.
  if (models::can_use_rulefit(acc, interp, a.train_shape, a.test_shape, a.valid_shape)) {
    if (!a.disable_gpus) add(out, a, {"rulefit GPU", "rulefit", false, std::nullopt, nullptr}, silent);
    add(out, a, {"rulefit", "rulefit", true, std::nullopt, nullptr}, silent);
  }
  if (models::can_use_tensorflow(acc, interp)) {
    if (!a.disable_gpus) add(out, a, {"tensorflow GPU", "tensorflow", false, std::nullopt, nullptr}, silent);
    add(out, a, {"tensorflow", "tensorflow", true, std::nullopt, nullptr}, silent);
  }
  // Last in line, and without a GPU variant.
  if (models::can_use_ftrl(acc, interp)) add(out, a, {"ftrl", "ftrl", true, std::nullopt, nullptr}, silent);

  // The knobs and shapes can rule out every family, which would leave autotune_backend nothing to
  // try.
  VZ_ASSERT(!out.empty(), std::string(kNoBackendCandidates));
  return out;
}

// Derives a cheap variant of the parameters for the trial run. The deep copy matters, because the
// caller later keeps the untouched param as its result.
core::Value backend_trial_params(const core::Value& param) {
  core::Value lparam = param.deep_copy();
  const auto& model_type = models::get_feature_evolution_model_type(param);
  // TensorFlow is limited by epochs, a tenth of one here, and returns before the tree settings are
  // added.
  if (model_type.name == "TensorFlowModel") {
    lparam.set("epochs", 0.1);
    return lparam;
  }
  lparam.set("n_estimators", 2);
  // Read back from the entry above, so the two stay equal if the tree count is changed.
  lparam.set("early_stopping_rounds", lparam.get("n_estimators"));
  if (model_type.name == "LightGBMModel") {
    // Lets LightGBM form leaves and bins from a single row, so that very small data can still be
    // split.
    lparam.set("min_data", 1);
    lparam.set("min_data_in_bin", 1);
  }
  return lparam;
}

// Finds the first candidate that trains and yields a finite score; scores of different candidates
// are never compared. Each trial builds one individual, scores it with reduced parameters and, on
// success, returns it with the full ones. An ordinary failure is recorded and the next candidate
// tried, while a transformer failure is rethrown at once. When no candidate works, an exception
// carries the collected reports.
BackendChoice autotune_backend(const BackendTuningArgs& a, PopulationScorer& scorer) {
  const double start_time = wall_seconds();
  logging::loggerinfo(a.logger, std::string(kBackendTuningStart));
  system::printusage(core::Value("before autotune"));
  auto candidates = backend_candidates(a);

  for (std::size_t ci = 0; ci < candidates.size(); ++ci)
    logging::loggerdebug(
        a.logger,
        core::pyformat(kBackendCandidate, std::vector<core::Value>{static_cast<std::int64_t>(ci),
                                                                   candidates[ci].param.get("booster")}));
  const auto& cfg = config::config();
  BackendChoice choice;
  // This marks success, not best_score, which is written before the finite test and may hold the
  // value of a rejected trial.
  std::optional<std::string> best;
  std::optional<double> best_score;
  // Each distinct failure report, with where it passed.
  std::set<std::string> exceptions;
  // One worker pool travels through the trials: released to the scorer, then taken back from its
  // result for the next candidate.
  PoolHandle p_train;
  // A copy, since the arguments are const and two entries are set for each trial.
  core::ValueMap kwargs = a.kwargs;

  // Bound by reference, so the override merged below changes the candidate itself and reaches
  // best_param.
  for (auto& [name, param, update_param] : candidates) {
    // Must come before backend_trial_params copies param, or the trial would run without the
    // tree_method it is meant to test.
    for (const auto& [k, v] : update_param.as_dict()) param.set(k, v);
    const core::Value lparam = backend_trial_params(param);
    try {
      kwargs.set("description", std::string(kBackendTuningDescription));
      kwargs.set("experiment_id", a.experiment_id);
      // Asks for a single individual that starts with one gene and one feature, which keeps the
      // trial small.
      evolution::GetPopulationArgs g{.logger = a.logger,
                                     .num = 1,
                                     .num_classes = a.num_classes,
                                     .col_dict = a.col_dict,
                                     .target = a.target,
                                     .target_transform = a.target_transform,
                                     .random_state = a.seed,
                                     .dummy = false,
                                     .basesimple = true,
                                     .ngenes_min = 1,
                                     .ngenes_max = 10000000,
                                     .ngenes_start = 1,
                                     .nfeatures_min = 1,
                                     .nfeatures_max = 10000000,
                                     .nfeatures_start = 1,
                                     .accuracy = a.accuracy,
                                     .time_tolerance = a.time_tolerance,
                                     .interpretability = a.interpretability,
                                     .base_indiv = nullptr,
                                     .tsgi = a.tsgi,
                                     .importance = nullptr,
                                     .param = lparam,
                                     .train_shape = a.train_shape,
                                     .kwargs = kwargs};
      auto pop = evolution::get_population(g);
      evolution::ScorePopulationArgs s;
      s.tuning = utils::TuneLevel::SMALL;
      s.context = a.context;
      s.logger = a.logger;
      s.param = lparam;
      s.shape = a.shape;
      s.population = std::move(pop);
      s.target = a.target;
      s.weight_column = a.weight_column;
      s.num_validation_splits = a.num_validation_splits;
      s.score_f = a.score_f;
      s.labels = a.labels;
      s.always_rescore = false;
      s.terminate_train = cfg.get_bool("terminate_train_backend_tuning");
      // Leaves the handle empty until the scorer gives a pool back.
      s.p_train = p_train.release();
      s.seed = a.seed;
      if (a.train_shape)
        s.train_shape = std::vector<std::int64_t>{a.train_shape->first, a.train_shape->second};
      s.accuracy = a.accuracy;
      s.time_tolerance = a.time_tolerance;
      s.interpretability = a.interpretability;
      s.task_aborted = a.task_aborted;
      // A pass that fails hands the pool it was given to nobody: it ends with
      // the pass (the handle it held is gone), as a fresh pass makes its own.
      auto r = scorer.score_population(std::move(s), core::Value(kwargs));
      // Taken back before the checks below, so that a trial rejected for its score still leaves
      // the pool to the next candidate.
      p_train.reset(std::move(r.p_train));
      // Counted before the score is checked, so trials rejected for their score are included in
      // the total.
      choice.models_trained += r.num_tasks;
      // front() on the next line needs at least one individual.
      VZ_ASSERT(!r.new_pop.empty(), core::pyformat(kBestScoreNotFinite, core::Value(std::nan(""))));
      choice.best_individual = r.new_pop.front();
      const auto& desc = choice.best_individual->feature_desc();
      choice.features_survived += desc ? static_cast<std::int64_t>(desc->size()) : 0;
      best_score = choice.best_individual->score();
      // A missing score becomes NaN and so fails the same finite test as a bad one.
      const double score = best_score.value_or(std::nan(""));
      VZ_ASSERT(std::isfinite(score), core::pyformat(kBestScoreNotFinite, core::Value(score)));
      best = name;
      choice.best_param = param;
      // The individual was scored with the reduced parameters; these two calls give it the full
      // ones, so that it does not carry the two-tree or tenth-of-an-epoch limits onward.
      choice.best_individual->set_xgb_parms(choice.best_param);
      choice.best_individual->set_special_parms_from_full_params(choice.best_param);
      logging::loggerdebug(a.logger, name + std::string(kBackendRanSuccessfully));
      break;
    } catch (const std::exception& e) {
      const std::string ex = report_text(e);
      logging::loggerdebug(a.logger, name + core::pyformat(kBackendFailedToRun, core::Value(ex)));
      // A set, so candidates that fail with the same report leave one entry.
      exceptions.insert(ex);
      if (is_transformer_failure(e)) throw;  // the pool handle ends the pool on the way out
    }
  }
  // Reached after a success as well as after the last failure, and before the reports below can
  // throw.
  p_train.shutdown();

  // Earlier failures are reported even when a later candidate succeeded. With hard_asserts on, a
  // single one is enough to throw here, and the message contains the whole set.
  for (const auto& ex : exceptions) {
    logging::loggerdebug(a.logger, std::string(kBackendFailuresHeader));
    log_lines(a.logger, ex);
    if (cfg.get_bool("hard_asserts"))
      throw AssertionError(core::pyformat(kBackendHardAssert, core::Value(set_text(exceptions))));
  }
  if (!best) throw Exception(std::string(kNoSuitableBackend) + set_text(exceptions));
  logging::loggerinfo(a.logger, core::pyformat(kBackendFound, core::Value(*best)));
  logging::loggerinfo(a.logger, core::py_str(choice.best_param));
  logging::loggerinfo(a.logger, core::pyformat(kBackendTuningEnd, core::Value(wall_seconds() - start_time)));
  // best is set only after a finite best_score, so the optional holds a value once the check above
  // has passed.
  choice.best_score = *best_score;
  return choice;
}

}  // namespace vennelcore::experiment
