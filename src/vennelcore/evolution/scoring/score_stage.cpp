#include "vennelcore/evolution/scoring/score_stage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/simple_score.h"
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/models/importance/dumps.h"
#include "vennelcore/models/importance/extended.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/released_files.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;
using framekit::NdArray;

namespace {

double now_wall() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double mean_of(const std::vector<double>& xs) {
  if (xs.empty()) return NAN;
  double s = 0;
  for (double x : xs) s += x;
  return s / static_cast<double>(xs.size());
}

// Standard deviation with divisor n.
double sd_of(const std::vector<double>& xs) {
  if (xs.empty()) return NAN;
  const double m = mean_of(xs);
  double s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(xs.size()));
}

NdArray fold_column(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold,
                    const std::string& col) {
  const framekit::Frame f = storage::open_dt(get_data_path(tuning, tmp_dir, fold, std::nullopt, false),
                                             std::vector<std::string>{col});
  return framekit::column_to_ndarray(f.column(0));
}

// The fold's predictions: n values, or n x k probabilities (a binary
// problem scores the second class's column).
NdArray load_preds(const Value& pv) {
  NdArray preds = value_to_array(pv.get("values"));
  const std::int64_t cols = pv.get("cols").as_int();
  if (cols > 0) preds = preds.reshape({pv.get("rows").as_int(), cols});
  if (preds.ndim() == 2 && preds.cols() == 2) preds = preds.column(1);
  return preds;
}

std::optional<NdArray> label_codes(const std::optional<NdArray>& labels) {
  if (!labels) return std::nullopt;
  transformers::LabelEncoder enc;
  return column_array(enc.fit_transform(array_column(*labels)));
}

}  // namespace

std::string summary_model_name(const Value& special_parms) {
  std::string name(models::get_feature_evolution_model_type(special_parms).name);
  for (std::size_t at = name.find("Model"); at != std::string::npos; at = name.find("Model"))
    name.erase(at, 5);
  return name;
}

namespace {

// The folds' curves averaged; when they cannot be (other shapes or other
// thresholds), the first fold's curve stands for them.
metrics::CurveTable averaged_or_first(const std::vector<metrics::CurveTable>& tables) {
  try {
    return metrics::average_curves(tables);
  } catch (const Exception&) {
    return tables.front();
  }
}

// What the parameter dump reads of an individual.
models::ModelParamsSource model_params_source(const Individual& ind) {
  auto opt = [](const auto& o) { return o ? Value(*o) : Value::none(); };
  Value n_estimators = Value::list();
  for (std::int64_t n : ind.optimal_n_estimators()) n_estimators.append(n);
  return {.accuracy = opt(ind.accuracy),
          .time_tolerance = opt(ind.time_tolerance),
          .interpretability = opt(ind.interpretability),
          .score = opt(ind.score()),
          .score_sd = opt(ind.score_sd()),
          .training_time = opt(ind.training_time()),
          .optimal_n_estimators = n_estimators,
          .ngene = opt(ind.ngene),
          .ngenes_max = opt(ind.ngenes_max),
          .nfeatures_max = opt(ind.nfeatures_max),
          .ngenes = static_cast<std::int64_t>(ind.genome.size()),
          .ngenes_dead = static_cast<std::int64_t>(ind.genome.dead_genes().size()),
          .nfeatures = ind.feature_desc() ? std::optional<std::int64_t>(
                                                static_cast<std::int64_t>(ind.feature_desc()->size()))
                                          : std::nullopt,
          .special_parms = ind.special_parms().is_dict() ? ind.special_parms() : Value::dict()};
}

}  // namespace

std::int64_t ladder_set_id(utils::TuneLevel tuning, std::int64_t fold_id) {
  return tuning == utils::TuneLevel::LARGE ? fold_id : -(fold_id + 1);
}

double bootstrapped_mean(const std::vector<double>& data, core::RandomState& rnd,
                         std::int64_t bootstrap_iters) {
  const auto n = static_cast<std::int64_t>(data.size());
  std::vector<double> means;
  means.reserve(static_cast<size_t>(bootstrap_iters));
  for (std::int64_t b = 0; b < bootstrap_iters; ++b) {
    if (n == 0) {
      means.push_back(NAN);
      continue;
    }
    double s = 0;
    for (auto i : rnd.randint(0, n, n)) s += data[static_cast<size_t>(i)];
    means.push_back(s / static_cast<double>(n));
  }
  return mean_of(means);
}

std::tuple<double, double, double> bootstrapped_score(metrics::ScorerFn score_f, const NdArray& actual,
                                                      const NdArray& predicted,
                                                      const std::optional<NdArray>& sample_weight,
                                                      const std::optional<NdArray>& labels,
                                                      const std::string& tmp_dir, std::int64_t seed,
                                                      std::int64_t iters, std::int64_t sample_size,
                                                      std::int64_t parent_max_workers, bool full_score) {
  BootstrappedLadder ladder(score_f, actual, iters, labels, sample_weight, tmp_dir, sample_size,
                            parent_max_workers);
  core::RandomState rnd(seed);
  const auto scores = ladder.bootstrapped_scores(predicted, rnd).second;
  const double mean = mean_of(scores), sd = sd_of(scores);
  if (!full_score) return {mean, mean, sd};
  const metrics::ScorerEntry* entry = metrics::find_scorer(score_f);
  const bool takes_labels = entry != nullptr && entry->takes_labels;
  const std::optional<NdArray> codes = takes_labels ? label_codes(labels) : std::nullopt;
  const double s =
      score_f(actual, predicted, sample_weight ? &*sample_weight : nullptr, codes ? &*codes : nullptr);
  return {s, mean, sd};
}

GainsView gains_view(const Individual& ind) {
  GainsView v;
  if (ind.feature_desc())
    for (const auto& [name, desc] : *ind.feature_desc()) v.feature_names.push_back(name);
  for (const auto& [id, g] : ind.genome) v.genes.push_back(g);
  // Without an importance table the individual's genes get no gain shares
  // (their outputs are still recorded).
  if (ind.importance())
    for (const auto& row : ind.importance()->longs)
      v.importance.emplace_back(row.LInteraction, row.LUnnormalizedGain);
  return v;
}

namespace {

// The thresholds every fold of this scoring evaluates at: those of the ROC
// the individual carries, when it has more than two; else each fold picks
// its own.
std::optional<std::vector<double>> reused_thresholds(const Individual& ind) {
  if (!ind.roc()) return std::nullopt;
  const Value& t = ind.roc()->get("thresholds");
  if (!t.is_sequence() || t.size() <= 2) return std::nullopt;
  std::vector<double> out;
  for (const Value& x : t.as_sequence()) out.push_back(x.as_double());
  return out;
}

// The class names of the decision matrix: the labels themselves.
std::vector<std::string> cm_labels_of(const NdArray& labels) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < labels.size(); ++k)
    out.push_back(labels.dtype() == framekit::DType::str ? std::string(*labels.str_at(k))
                                                         : core::py_str(Value(labels.get(k))));
  return out;
}

// The individual's ROC record from the folds' curves: averaged when the
// folds were evaluated at the thresholds the individual carried, else (and
// when they cannot be averaged) the first fold's curve.
metrics::RocData individual_roc(const std::vector<metrics::CurveTable>& rocs,
                                const std::vector<metrics::ConfusionMatrixData>& argmax_cms, double auc,
                                double aucpr, bool had_roc,
                                const std::optional<std::vector<double>>& thresholds) {
  if (!had_roc) {
    VZ_ASSERT(!thresholds, "");
    logging::print_debug(std::string(scoring_messages::kFirstTimeRoc));
    return metrics::make_roc(rocs.front(), auc, aucpr, argmax_cms.front());
  }
  try {
    VZ_ASSERT(thresholds.has_value(), "");
    for (const auto& t : rocs) {
      VZ_ASSERT(t.rows() == rocs.front().rows() && t.cols() == rocs.front().cols(),
                std::string(scoring_messages::kRocShapes));
      if (config::config().get_bool("debug_indiv"))
        VZ_ASSERT(t.col("p") == rocs.front().col("p"), std::string(scoring_messages::kRocThresholds));
    }
    logging::print_debug(std::string(scoring_messages::kAveragingRocs));
    return metrics::make_roc(metrics::average_curves(rocs), auc, aucpr, metrics::sum_argmax_cms(argmax_cms));
  } catch (const AssertionError&) {
    logging::print_debug(std::string(scoring_messages::kRocFallback));
    return metrics::make_roc(rocs.front(), auc, aucpr, argmax_cms.front());
  }
}

// The bootstrap of one fold's predictions: their mean and standard
// deviation over the resamples.
struct FoldBootstrap {
  NdArray actual, predicted;
  std::optional<NdArray> sample_weight;
  std::int64_t iters = 0, sample_size = 0;
  double mean = 0, sd = 0;

  void run(metrics::ScorerFn score_f, const std::optional<NdArray>& labels, const std::string& tmp_dir,
           std::int64_t seed, std::int64_t parent_max_workers) {
    const auto [unused, m, s] = bootstrapped_score(score_f, actual, predicted, sample_weight, labels, tmp_dir,
                                                   seed, iters, sample_size, parent_max_workers);
    (void)unused;
    mean = m;
    sd = s;
  }
};

// What the folds' scoring shares: the task's inputs.
struct FoldInputs {
  utils::TuneLevel tuning;
  std::string tmp_dir, target;
  Value weight_column;
  std::int64_t indiv_id = 0, seed = 0, parent_max_workers = 1;
  std::optional<std::int64_t> accuracy;
  const metrics::ScorerEntry* scorer = nullptr;
  std::optional<NdArray> labels, codes;
  std::optional<std::vector<std::string>> cm_labels;
  std::optional<std::vector<double>> thresholds;
};

// One fold's scoring, filled step by step: its model results, its
// validation rows, its curves, its ladder score and its bootstrap.
struct FoldScoring {
  std::string results_path;
  Value res;
  NdArray preds, valid_y;
  std::optional<NdArray> w;
  metrics::RocCurve roc;
  metrics::CurveTable gains_and_lift, act_vs_pred;
  metrics::ConfusionMatrixData argmax_cm;
  double score = NAN;
  // The ladder's score between its two steps.
  BootstrappedLadder* ladder = nullptr;
  BootstrappedLadder::PendingScore pending;
  FoldBootstrap bootstrap;

  // Once the fold is collected only its bootstrap's mean and deviation are
  // read again: its predictions and rows go, so that the folds still to
  // come do not add theirs to them.
  void release_rows() {
    res = Value::none();
    preds = NdArray();
    valid_y = NdArray();
    w.reset();
    bootstrap.actual = NdArray();
    bootstrap.predicted = NdArray();
    bootstrap.sample_weight.reset();
  }
};

// What the individual keeps of its folds, in fold order.
struct FoldRecords {
  std::vector<double> cv_scores, aucs, aucprs, training_times;
  std::vector<std::int64_t> optimal_n_estimators;
  std::vector<metrics::CurveTable> rocs, act_vs_preds, gains_and_lifts;
  std::vector<metrics::ConfusionMatrixData> argmax_cms;
  std::vector<models::FullImportance> importance;
  std::vector<std::string> results_paths;

  // Takes the fold's curves.
  void add(const FoldInputs& in, FoldScoring& fs) {
    if (in.labels) {
      aucs.push_back(fs.roc.auc);
      aucprs.push_back(fs.roc.aucpr);
      rocs.push_back(std::move(fs.roc.table));
      gains_and_lifts.push_back(std::move(fs.gains_and_lift));
      argmax_cms.push_back(std::move(fs.argmax_cm));
    } else {
      act_vs_preds.push_back(std::move(fs.act_vs_pred));
    }
    cv_scores.push_back(fs.score);
    const Value& res = fs.res;
    training_times.push_back(res.at(4).as_double());
    optimal_n_estimators.push_back(res.at(2).as_int());
    importance.push_back(importance_from_value(res.at(1)).value_or(models::FullImportance{}));
    results_paths.push_back(fs.results_path);
  }
};

// The fold's model results and its predictions.
void read_results(const FoldInputs& in, std::int64_t f, FoldScoring& fs) {
  fs.results_path = get_results_path(in.tuning, in.tmp_dir, in.indiv_id, f);
  fs.res = storage::load_obj<Value>(fs.results_path);
  if (fs.res.size() != 5) throw ValueError(std::string(scoring_messages::kModelResultsSize));
  fs.preds = load_preds(std::as_const(fs.res).at(0));
}

void merge_feature_desc(const FoldScoring& fs, transformers::DescMap& desc) {
  for (const Value& d : fs.res.at(3).as_sequence()) desc.set(d.at(0).as_string(), d.at(1).as_string());
}

// The fold's validation target and weights.
void read_validation(const FoldInputs& in, std::int64_t f, FoldScoring& fs) {
  const NdArray raw_y = fold_column(in.tuning, in.tmp_dir, f, in.target);
  // The ladder holds the labels as their codes, so a classification
  // target is scored by its codes too.
  fs.valid_y =
      in.labels
          ? column_array(
                transformers::LabelEncoder().fit(array_column(*in.labels)).transform(array_column(raw_y)))
          : raw_y;
  if (!in.weight_column.is_null()) fs.w = fold_column(in.tuning, in.tmp_dir, f, in.weight_column.as_string());
}

// The fold's ladder, and its predictions on the target's own scale.
void prepare_ladder(Individual& ind, const FoldInputs& in, std::int64_t f, FoldScoring& fs) {
  // Ladders are kept per tuning level and fold, and made again when the
  // fold's validation rows are no longer those the ladder holds.
  const std::int64_t set_id = ladder_set_id(in.tuning, f);
  if (!ind.check_ladder(set_id) ||
      ind.ladder(set_id).nobservations != static_cast<std::int64_t>(fs.valid_y.size()))
    ind.init_ladder(in.scorer->score_f, fs.valid_y, set_id, in.labels, fs.w, in.tmp_dir,
                    in.parent_max_workers);
  if (!in.labels && ind.target_transformer) {
    // Each fold's predictions go back through that fold's own fitted
    // transform: a stateful transform fitted on another fold mis-scales.
    const std::string train_y_path =
        get_data_path(in.tuning, in.tmp_dir, f, target_transformer_name(ind), true);
    const auto tt = storage::load_obj<std::shared_ptr<transformers::TargetStep>>(get_tt_path(train_y_path));
    fs.preds = column_array(tt->inverse_transform(array_column(fs.preds)));
  }
}

// The fold's curves; they read only the fold's own rows.
void fold_curves(const FoldInputs& in, FoldScoring& fs) {
  const NdArray* w = fs.w ? &*fs.w : nullptr;
  if (in.labels) {
    // Two classes: the second class's probability; more: one column per
    // class, each class against the rest.
    fs.roc = metrics::get_roc_curve(fs.valid_y, fs.preds, w, &*in.codes, std::nullopt,
                                    in.thresholds ? &*in.thresholds : nullptr);
    fs.gains_and_lift = metrics::get_cumulative_gains_and_lift(fs.valid_y, fs.preds, w, &*in.codes);
    fs.argmax_cm = metrics::get_confusion_matrix(fs.valid_y, fs.preds, w, &*in.codes, &*in.cm_labels).first;
  } else {
    fs.act_vs_pred = metrics::get_act_vs_pred_curve(fs.valid_y, fs.preds, in.seed);
  }
}

// The bootstrap of the fold's predictions, still to run.
void plan_bootstrap(const FoldInputs& in, FoldScoring& fs) {
  const auto [iters, factor] =
      get_bootstrap_iters_sample_size_factor(in.accuracy, static_cast<std::int64_t>(fs.preds.rows()));
  fs.bootstrap = FoldBootstrap{
      .actual = fs.valid_y,
      .predicted = fs.preds,
      .sample_weight = fs.w,
      .iters = iters,
      .sample_size = static_cast<std::int64_t>(factor * static_cast<double>(fs.valid_y.size()))};
}

void run_bootstrap(const FoldInputs& in, FoldScoring& fs) {
  fs.bootstrap.run(in.scorer->score_f, in.labels, in.tmp_dir, in.seed, in.parent_max_workers);
}

// The folds scored one after the other, each fold's debug lines in turn.
std::vector<FoldScoring> score_folds_in_turn(Individual& ind, const FoldInputs& in, std::int64_t num_folds,
                                             transformers::DescMap& desc, FoldRecords& records) {
  std::vector<FoldScoring> folds(static_cast<std::size_t>(num_folds));
  for (std::int64_t f = 0; f < num_folds; ++f) {
    FoldScoring& fs = folds[static_cast<std::size_t>(f)];
    logging::print_debug(std::string(scoring_messages::kScoringSubmodel));
    double t0 = now_wall();
    read_results(in, f, fs);
    logging::print_debug(
        core::pyformat(scoring_messages::kTimingLoadedPreds, {now_wall() - t0, in.indiv_id, f}));
    merge_feature_desc(fs, desc);
    t0 = now_wall();
    read_validation(in, f, fs);
    prepare_ladder(ind, in, f, fs);
    fold_curves(in, fs);
    fs.score = ind.score_ladder(ladder_set_id(in.tuning, f), fs.preds);
    plan_bootstrap(in, fs);
    run_bootstrap(in, fs);
    logging::print_debug(
        core::pyformat(scoring_messages::kTimingScoredModel, {now_wall() - t0, in.indiv_id, f}));
    logging::print_debug(core::pyformat(scoring_messages::kFoldScore, fs.score));
    records.add(in, fs);
    fs.release_rows();
  }
  return folds;
}

// The folds scored side by side where they share nothing: the reads, the
// curves, the ladders' comparisons and the bootstraps. What changes the
// individual (its ladder list, its random state) and the records run in
// fold order, and the error raised is the one the loop of
// `score_folds_in_turn` would meet first. `before_folds` (the individual's
// read) runs beside the folds' reads, which need nothing of it; in the loop's
// order it comes first, so its error is raised before theirs.
std::vector<FoldScoring> score_folds_side_by_side(const std::function<Individual&()>& before_folds,
                                                  const FoldInputs& in, std::int64_t num_folds,
                                                  transformers::DescMap& desc, FoldRecords& records) {
  const auto n = static_cast<std::size_t>(num_folds);
  std::vector<FoldScoring> folds(n);
  // A fold's read stops at its first error: the results' (1) or the
  // validation rows' (2).
  std::vector<std::exception_ptr> read_errors(n);
  std::vector<int> read_failed(n, 0);
  Individual* individual = nullptr;
  std::exception_ptr before_error;
  // The first task, the longest, takes `before_folds`.
  framekit::parallel_tasks(n + 1, [&](std::size_t t) {
    if (t == 0) {
      try {
        individual = &before_folds();
      } catch (...) {
        before_error = std::current_exception();
      }
      return;
    }
    const std::size_t k = t - 1;
    const auto f = static_cast<std::int64_t>(k);
    try {
      read_results(in, f, folds[k]);
      read_failed[k] = 2;
      read_validation(in, f, folds[k]);
      read_failed[k] = 0;
    } catch (...) {
      if (read_failed[k] == 0) read_failed[k] = 1;
      read_errors[k] = std::current_exception();
    }
  });
  if (before_error) std::rethrow_exception(before_error);
  Individual& ind = *individual;
  // The folds before the first that cannot go on, and that fold's error.
  std::size_t ready = 0;
  std::exception_ptr stop;
  for (; ready < n; ++ready) {
    FoldScoring& fs = folds[ready];
    const auto f = static_cast<std::int64_t>(ready);
    try {
      if (read_failed[ready] == 1) std::rethrow_exception(read_errors[ready]);
      merge_feature_desc(fs, desc);
      if (read_failed[ready] == 2) std::rethrow_exception(read_errors[ready]);
      prepare_ladder(ind, in, f, fs);
    } catch (...) {
      stop = std::current_exception();
      break;
    }
  }
  // The ladders' scores begin in fold order, as they draw from the
  // individual's random state; the fold whose beginning fails is the last
  // to go on.
  std::size_t begun = 0;
  std::exception_ptr begin_error;
  for (; begun < ready; ++begun) {
    FoldScoring& fs = folds[begun];
    const std::int64_t set_id = ladder_set_id(in.tuning, static_cast<std::int64_t>(begun));
    try {
      fs.pending = ind.begin_ladder_score(set_id, fs.preds);
      fs.ladder = &ind.ladder(set_id);
    } catch (...) {
      begin_error = std::current_exception();
      break;
    }
  }
  const std::size_t going = begin_error ? begun + 1 : begun;
  // Each step's error, raised below in the order the loop meets them.
  std::vector<std::exception_ptr> curve_errors(going), finish_errors(going), plan_errors(going),
      bootstrap_errors(going);
  // Three tasks a fold, which share nothing: the ladder's comparison and
  // the bootstrap, the heavier, first, then the curves.
  framekit::parallel_tasks(3 * going, [&](std::size_t t) {
    const std::size_t k = t % going;
    FoldScoring& fs = folds[k];
    switch (t / going) {
      case 0:
        if (k == begun) return;
        try {
          fs.score = fs.ladder->finish_score(fs.preds, fs.pending);
        } catch (...) {
          finish_errors[k] = std::current_exception();
        }
        return;
      case 1:
        if (k == begun) return;
        try {
          plan_bootstrap(in, fs);
        } catch (...) {
          plan_errors[k] = std::current_exception();
          return;
        }
        try {
          run_bootstrap(in, fs);
        } catch (...) {
          bootstrap_errors[k] = std::current_exception();
        }
        return;
      default:
        try {
          fold_curves(in, fs);
        } catch (...) {
          curve_errors[k] = std::current_exception();
        }
    }
  });
  for (std::size_t k = 0; k < going; ++k) {
    if (curve_errors[k]) std::rethrow_exception(curve_errors[k]);
    if (k == begun) std::rethrow_exception(begin_error);
    if (finish_errors[k]) std::rethrow_exception(finish_errors[k]);
    if (plan_errors[k]) std::rethrow_exception(plan_errors[k]);
    records.add(in, folds[k]);
    folds[k].release_rows();
  }
  if (stop) std::rethrow_exception(stop);
  for (const std::exception_ptr& e : bootstrap_errors)
    if (e) std::rethrow_exception(e);
  return folds;
}

// The extended table as a text box, for the debug output.
std::string importance_text(const ExtendedImportance& imp) {
  models::DumpTable t;
  t.columns = {"Interaction",  "Level",  "Gain",  "Unnormalized Gain",
               "LInteraction", "LLevel", "LGain", "LUnnormalized Gain",
               "geneid",       "OFeat",  "OGain"};
  t.cells.resize(t.columns.size());
  for (std::size_t r = 0; r < imp.nrows(); ++r) {
    const bool s = r < imp.shorts.size(), l = r < imp.longs.size(), o = r < imp.origs.size();
    const Value none = Value::none();
    const Value row[] = {
        s ? Value(imp.shorts[r].Interaction) : none, s ? Value(imp.shorts[r].Level) : none,
        s ? Value(imp.shorts[r].Gain) : none,        s ? Value(imp.shorts[r].UnnormalizedGain) : none,
        l ? Value(imp.longs[r].LInteraction) : none, l ? Value(imp.longs[r].LLevel) : none,
        l ? Value(imp.longs[r].LGain) : none,        l ? Value(imp.longs[r].LUnnormalizedGain) : none,
        l ? Value(imp.longs[r].geneid) : none,       o ? Value(imp.origs[r].OFeat) : none,
        o ? Value(imp.origs[r].OGain) : none};
    for (std::size_t c = 0; c < t.columns.size(); ++c) t.cells[c].push_back(row[c]);
  }
  return models::psql_text(t);
}

// The closing summary of a scored individual.
void print_summary(const Individual& ind, std::int64_t indiv_id) {
  namespace m = scoring_messages;
  logging::print_debug(core::pyformat(m::kSummaryIndividual, indiv_id));
  logging::print_debug(core::pyformat(m::kSummaryAccepted, ind.score().value_or(NAN)));
  logging::print_debug(core::pyformat(m::kSummaryMean, ind.score_mean().value_or(NAN)));
  logging::print_debug(core::pyformat(m::kSummaryBootstrapSd, ind.bootstrap_sd().value_or(NAN)));
  logging::print_debug(core::pyformat(m::kSummaryFoldSd, ind.fold_sd().value_or(NAN)));
  logging::print_debug(core::pyformat(m::kSummaryFinalSd, ind.score_sd().value_or(NAN)));
  if (ind.roc()) logging::print_debug(core::pyformat(m::kSummaryAuc, ind.roc()->get("auc")));
  logging::print_debug(core::pyformat(m::kSummaryAccepted, ind.score().value_or(NAN)));
}

}  // namespace

Value score_indiv_subprocess(const Value& kwargs) {
  const double starttime0 = now_wall();
  const auto tuning = static_cast<utils::TuneLevel>(kwargs.get("tuning").as_int());
  const std::string indiv_path = kwargs.get("indiv_path").as_string();
  const std::string target = kwargs.get("target").as_string();
  const Value& weight_column = kwargs.get("weight_column", Value::none());
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  const std::int64_t num_folds = kwargs.get("num_folds").as_int();
  const metrics::ScorerEntry& scorer = metrics::scorer_entry(kwargs.get("score_f").as_string());
  const Value& labels_v = kwargs.get("labels", Value::none());
  const std::int64_t indiv_id = kwargs.get("indiv_id").as_int();
  const std::int64_t seed = kwargs.get("seed").as_int();
  const Value& accuracy_v = kwargs.get("accuracy");
  const std::int64_t parent_max_workers = kwargs.get("max_workers").as_int();
  const std::optional<std::int64_t> accuracy =
      accuracy_v.is_null() ? std::nullopt : std::optional<std::int64_t>(accuracy_v.as_int());

  // With the debug lines on the folds are scored one after the other, so
  // that the lines come in the loop's order; without them the individual the
  // driver wrote is read while the folds' results are.
  const bool in_turn = logging::logging_settings()->debug_print;
  IndividualPtr ind = in_turn ? load_individual(indiv_path) : nullptr;
  FoldInputs in = [&] {
    try {
      const std::optional<NdArray> labels =
          labels_v.is_null() ? std::nullopt : std::optional<NdArray>(value_to_array(labels_v));
      return FoldInputs{
          .tuning = tuning,
          .tmp_dir = tmp_dir,
          .target = target,
          .weight_column = weight_column,
          .indiv_id = indiv_id,
          .seed = seed,
          .parent_max_workers = parent_max_workers,
          .accuracy = accuracy,
          .scorer = &scorer,
          .labels = labels,
          .codes = label_codes(labels),
          .cm_labels = labels ? std::optional<std::vector<std::string>>(cm_labels_of(*labels)) : std::nullopt,
          .thresholds = std::nullopt};
    } catch (...) {
      // An individual that cannot be read is the first error, as when it was
      // read before the inputs.
      if (!ind) (void)load_individual(indiv_path);
      throw;
    }
  }();
  // The thresholds the folds use are those of the individual.
  const auto with_thresholds = [&]() -> Individual& {
    if (!ind) ind = load_individual(indiv_path);
    in.thresholds = reused_thresholds(*ind);
    logging::print_debug(core::pyformat(
        in.thresholds ? scoring_messages::kReusingThresholds : scoring_messages::kCreatingThresholds,
        indiv_id));
    return *ind;
  };
  auto full_feature_desc = std::make_shared<transformers::DescMap>();
  FoldRecords rec;
  const std::vector<FoldScoring> folds =
      in_turn ? score_folds_in_turn(with_thresholds(), in, num_folds, *full_feature_desc, rec)
              : score_folds_side_by_side(with_thresholds, in, num_folds, *full_feature_desc, rec);
  std::vector<double> cv_score_means, cv_score_stddevs;
  for (const FoldScoring& fs : folds) {
    cv_score_means.push_back(fs.bootstrap.mean);
    cv_score_stddevs.push_back(fs.bootstrap.sd);
  }
  const double endtime0 = now_wall();
  logging::print_debug(
      core::pyformat(scoring_messages::kTimingScoredIndividual, {indiv_id, endtime0 - starttime0}));

  // The folds' tables extended to the features' source columns.
  // Folds whose model rated nothing (no context, a failed fit) add nothing;
  // without any table the individual gets the empty one.
  std::erase_if(rec.importance, [](const models::FullImportance& t) { return t.long_list.empty(); });
  models::ExtendedImportanceResult ext{.importance = models::default_imp()};
  if (!rec.importance.empty())
    ext = models::compute_extended_importance(rec.importance, ind->get_orig_features_from_indiv());
  const double starttime4 = now_wall();
  auto imp = std::make_shared<ExtendedImportance>(ext.importance);
  if (config::config().get_bool("debug_indiv")) logging::print_splitbyline_debug(importance_text(*imp));

  ind->set_score_f(scorer.score_f);
  ind->set_score(bootstrapped_mean(rec.cv_scores, ind->rnd()));
  ind->set_score_mean(bootstrapped_mean(cv_score_means, ind->rnd()));
  const double bootstrap_sd = bootstrapped_mean(cv_score_stddevs, ind->rnd());
  ind->set_bootstrap_sd(bootstrap_sd);
  const double fold_sd = sd_of(cv_score_means);
  ind->set_fold_sd(fold_sd);
  ind->set_score_sd(bootstrap_sd > fold_sd ? bootstrap_sd : fold_sd);
  ind->set_importance(imp);
  ind->set_scores(rec.cv_scores);
  if (!rec.rocs.empty()) {
    // The record's areas: the individual's score where the scorer is one of
    // them, the folds' mean otherwise.
    const double stored = ind->score().value_or(0.0);
    const double auc = scorer.key == "AUC" ? stored : mean_of(rec.aucs);
    const double aucpr = scorer.key == "AUCPR" ? stored : mean_of(rec.aucprs);
    ind->set_roc(metrics::to_record(
        individual_roc(rec.rocs, rec.argmax_cms, auc, aucpr, ind->roc() != nullptr, in.thresholds)));
  }
  if (!rec.gains_and_lifts.empty())
    ind->set_gainlift(
        metrics::to_record(metrics::make_gains_and_lift(averaged_or_first(rec.gains_and_lifts))));
  if (!rec.act_vs_preds.empty())
    ind->set_act_vs_pred(metrics::to_record(
        metrics::make_act_vs_pred(metrics::average_curves(rec.act_vs_preds, nullptr, "sample"))));
  double total_time = 0;
  for (double t : rec.training_times) total_time += t;
  ind->set_training_time(total_time);
  ind->set_optimal_n_estimators(rec.optimal_n_estimators);
  ind->set_feature_desc(full_feature_desc);
  print_summary(*ind, indiv_id);
  {
    // The scored individual replaces the copy the driver wrote, whose blocks
    // are freed off this thread.
    system::HeldFile replaced(indiv_path);
    save_individual(*ind, indiv_path);
    replaced.release_later();
  }
  const double endtime4 = now_wall();
  logging::print_debug(
      core::pyformat(scoring_messages::kTimingScoredIndividualParts,
                     {indiv_id, endtime4 - starttime0, endtime0 - starttime0, ext.endtime1 - ext.starttime1,
                      ext.endtime2 - ext.starttime2, ext.endtime3 - ext.starttime3, endtime4 - starttime4}));
  // The model results go only once the scored individual is written, so
  // that a retried scoring still finds them; their blocks are freed off
  // this thread.
  for (const auto& p : rec.results_paths) system::remove_releasing(p);
  return Value::tuple({indiv_path, indiv_id});
}

void valid_score_func(Value out, const Value& res) {
  if (res.at(0).is_null()) return;
  out.set(res.at(1), res.at(0));
}

void collect_output(Value out, const Value& res) {
  out.append(res.at(0));
}

Population score(const TrainResult& trained, ScorePopulationArgs& a, const Value& kwargs) {
  const std::vector<std::optional<std::int64_t>> max_workers_list{std::nullopt, std::nullopt, 1};
  const int n = static_cast<int>(max_workers_list.size());
  // Slots of individuals scored so far: kept across attempts.
  Value individual_paths = Value::dict();
  const std::string stage_title = system::get_proctitle();
  for (int attempt = 0; attempt < n; ++attempt) {
    try {
      if (!a.train_shape) throw TypeError(std::string(scoring_messages::kTrainShape));
      const double stalled = scaled_stall_time(*a.train_shape);
      const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
      auto p = make_stage_pool("use_dummy_pool_score", false,
                               {.logger = a.logger,
                                .max_workers = max_workers_list[attempt],
                                .processor = {.name = "valid_score_func", .fn = valid_score_func},
                                .description = std::string("score population score indiv"),
                                .shutdown = true,
                                .terminate = true,
                                .kill = true,
                                .stalled_time_ref = stalled});
      Value mykwargs = Value::dict(kwargs.as_dict());
      mykwargs.erase(Value("task"));
      // The individuals to score are written to their hand-off files side by
      // side; a write's error is raised where the loop below would have
      // written that file.
      const std::vector<std::exception_ptr> write_errors =
          framekit::parallel_tasks_keeping_errors(a.population.size(), [&](std::size_t i) {
            if (needs_scoring(*a.population[i], a.always_rescore))
              save_individual(*a.population[i], get_indiv_path(tmp_dir, static_cast<std::int64_t>(i)));
          });
      for (const bool justcount : {true, false}) {
        for (std::size_t i = 0; i < a.population.size(); ++i) {
          if (!needs_scoring(*a.population[i], a.always_rescore)) continue;
          const auto ii = static_cast<std::int64_t>(i);
          const std::string log_message = fmt::format("scoring_xgb_indiv_{}", ii);
          const std::string title = stage_title + "-" + log_message;
          system::set_proctitle(title);
          Value job = Value::dict(mykwargs.as_dict());
          if (!justcount) {
            logging::loggerdebug(a.logger, log_message + ".");
            const std::string path = get_indiv_path(tmp_dir, ii);
            if (write_errors[i]) std::rethrow_exception(write_errors[i]);
            job.set("max_workers", p->get_max_workers());
            job.set("indiv_path", path);
            job.set("target", a.target ? Value(*a.target) : Value::none());
            job.set("weight_column", a.weight_column ? Value(*a.weight_column) : Value::none());
            job.set("num_folds", a.num_validation_splits);
            job.set("score_f", a.score_f);
            job.set("labels", a.labels);
            job.set("seed", a.seed);
          }
          job.set("tuning", static_cast<std::int64_t>(a.tuning));
          job.set("indiv_id", ii);
          job.set("proc_type", "SUBPROCESS_NO_PROTECTION");
          job.set("description", "score model");
          job.set("accuracy", a.accuracy ? Value(*a.accuracy) : Value::none());
          pools::submit_queued(*p, {.logger = a.logger,
                                    .function = "traced_func",
                                    .out = individual_paths,
                                    .justcount = justcount,
                                    .args = Value::tuple({Value("score_indiv_subprocess")}),
                                    .kwargs = job,
                                    .proctitle = title,
                                    .proctitle_sub = stage_title});
        }
      }
      p->finish(std::nullopt, kStageCollectPoll);
      system::set_proctitle(stage_title);
      break;
    } catch (const std::exception&) {
      system::set_proctitle(stage_title);
      logging::printflush_debug(logging::current_exception_text());
      const bool aborted = a.task_aborted && a.task_aborted();
      if (attempt == n - 1 || aborted || config::config().get("hard_asserts").truthy()) throw;
      logging::printflush_debug(std::string(scoring_messages::kScoringAgain));
    }
  }
  // The scored individuals in population order, whatever order their
  // scoring ended in.
  {
    std::vector<std::pair<std::int64_t, Value>> slots;
    for (const auto& [k, path] : individual_paths.as_dict()) slots.emplace_back(k.as_int(), path);
    std::sort(slots.begin(), slots.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    Value sorted = Value::dict();
    for (const auto& [k, path] : slots) sorted.set(Value(k), path);
    individual_paths = sorted;
  }
  // The scored individuals are read side by side; their files go, and a
  // read's error is raised, in population order.
  Population out = a.population;
  std::vector<std::pair<std::size_t, std::string>> scored;
  for (const auto& [k, path] : individual_paths.as_dict())
    scored.emplace_back(static_cast<std::size_t>(k.as_int()), path.as_string());
  const std::vector<std::exception_ptr> read_errors = framekit::parallel_tasks_keeping_errors(
      scored.size(), [&](std::size_t j) { out[scored[j].first] = load_individual(scored[j].second); });
  for (std::size_t j = 0; j < scored.size(); ++j) {
    if (read_errors[j]) std::rethrow_exception(read_errors[j]);
    system::remove_releasing(scored[j].second);
  }
  std::vector<GainsView> views;
  for (const auto& ind : out) views.push_back(gains_view(*ind));
  a.genes_collection = save_genes_times_gains(kwargs.get("tmp_dir").as_string(), a.tuning,
                                              a.num_validation_splits, views, a.genes_collection);
  if (config::config().get("debug_indiv").truthy())
    validate_individuals(a.tuning, a.num_validation_splits, out, trained.check_tmp_data, false, a.logger);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i]->prune(0);
    simple_score_individual(*out[i], static_cast<std::int64_t>(i), a.logger);
  }
  // Dumps and one line per trained fold of each individual scored now.
  const auto& cfg = config::config();
  for (const auto& [k, path] : individual_paths.as_dict()) {
    const Individual& ind = *out[static_cast<std::size_t>(k.as_int())];
    const std::string dump_base =
        (fs::absolute(kwargs.get("tmp_dir").as_string()) / fmt::format("individual_id{}", k.as_int()))
            .string();
    const Value iter = a.iter_num ? Value(*a.iter_num) : Value::none();
    if (cfg.get_bool("dump_varimp_every_scored_indiv"))
      models::dump_varimp({.importance = ind.importance().get(), .feature_desc = ind.feature_desc().get()},
                          dump_base, iter, a.logger, false, true);
    if (cfg.get_bool("dump_modelparams_every_scored_indiv"))
      models::dump_modelparams(model_params_source(ind), dump_base, k, iter, true);
    const Value& sp = ind.special_parms();
    if (!sp.is_dict() || !sp.contains(Value("booster"))) continue;
    const std::string model_name = summary_model_name(sp);
    const Value interp = ind.interpretability ? Value(*ind.interpretability) : Value::none();
    for (const auto& [key, rec] : trained.model_results.as_dict()) {
      if (key.at(0).as_int() != k.as_int()) continue;
      logging::loggerinfo(a.logger, core::pyformat(scoring_messages::kScoreSummary,
                                                   {k, key.at(1), model_name, ind.do_te, ind.num_as_cat,
                                                    interp, rec.at(3), rec.at(4), rec.at(5), rec.at(6)}));
    }
  }
  return out;
}

}  // namespace vennelcore::evolution
