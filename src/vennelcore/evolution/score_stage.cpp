/*
 * Scores trained individuals through pool jobs and gathers the results. score saves each
 * individual that needs scoring to a file and submits a job; score_indiv_subprocess reads that
 * file and the stored results of each fold, fills in scores, curves and importance, and writes the
 * individual back to the same path. The job returns just the path and the slot number,
 * valid_score_func records them, and score loads the files into the population. The gains of the
 * whole population then go into the gene collection before the individuals are pruned.
 */
#include "vennelcore/evolution/score_stage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/drop_lists.h"
#include "vennelcore/evolution/individual_io.h"
#include "vennelcore/evolution/ladder.h"
#include "vennelcore/evolution/scoring_messages.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/simple_score.h"
#include "vennelcore/evolution/stage_pool.h"
#include "vennelcore/evolution/validate.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/target.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;
using framekit::NdArray;

namespace {

double mean_of(const std::vector<double>& xs) {
  if (xs.empty()) return NAN;
  double s = 0;
  for (double x : xs) s += x;
  return s / static_cast<double>(xs.size());
}

// Standard deviation with divisor n.
double sd_of(const std::vector<double>& xs) {
  if (xs.empty()) return NAN;
  // For the values 1 and 3 the mean is 2 and the result 1; a single value gives 0, which matters
  // for runs with one fold.
  const double m = mean_of(xs);
  double s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(xs.size()));
}

// Reads one column of a fold's validation data; the training side is reached with true as the last
// path argument, as the transform lookup below does.
NdArray fold_column(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold,
                    const std::string& col) {
  const framekit::Frame f = storage::open_dt(get_data_path(tuning, tmp_dir, fold, std::nullopt, false),
                                             std::vector<std::string>{col});
  return framekit::column_to_ndarray(f.column(0));
}

// The fold's predictions: n values, or n x k probabilities (a binary
// problem scores the second class's column).
NdArray load_preds(const Value& pv) {
  // The values are stored flat, and cols of 0 marks a plain vector. With rows 3 and cols 2, six
  // values become a 3 x 2 array, of which the three values of column 1 remain.
  NdArray preds = value_to_array(pv.get("values"));
  const std::int64_t cols = pv.get("cols").as_int();
  if (cols > 0) preds = preds.reshape({pv.get("rows").as_int(), cols});
  if (preds.ndim() == 2 && preds.cols() == 2) preds = preds.column(1);
  return preds;
}

// The codes come from an encoder fitted on the labels alone. The scoring job fits its target
// encoder on the same labels, so both sides agree on the code of a class.
std::optional<NdArray> label_codes(const std::optional<NdArray>& labels) {
  if (!labels) return std::nullopt;
  transformers::LabelEncoder enc;
  return column_array(enc.fit_transform(array_column(*labels)));
}

// The model family's name without "Model", as the summary lines show it.
std::string model_name_of(const Value& booster) {
  const std::string b = booster.is_string() ? booster.as_string() : core::py_str(booster);
  if (b == "gbtree" || b == "dart") return "XGBoost";
  if (b == "gblinear") return "GLM";
  if (b == "lightgbm") return "LightGBM";
  if (b == "tensorflow") return "TensorFlow";
  if (b == "rulefit") return "RuleFit";
  if (b == "ftrl") return "FTRL";
  return b;
}

// The folds' curves averaged; when they cannot be (other shapes or other
// thresholds), the first fold's curve stands for them.
metrics::CurveTable averaged_or_first(const std::vector<metrics::CurveTable>& tables) {
  try {
    return metrics::average_curves(tables);
  } catch (const Exception&) {
    return tables.front();
  }
}

}  // namespace

// Averages the means of bootstrap_iters resamples, each made of n draws with replacement. For the
// data 1 and 3, drawing the indexes 0,0 gives 1 and 0,1 gives 2, so two such rounds return 1.5.
// The draws advance rnd, so later calls on the same generator depend on this one.
double bootstrapped_mean(const std::vector<double>& data, core::RandomState& rnd,
                         std::int64_t bootstrap_iters) {
  const auto n = static_cast<std::int64_t>(data.size());
  std::vector<double> means;
  means.reserve(static_cast<size_t>(bootstrap_iters));
  for (std::int64_t b = 0; b < bootstrap_iters; ++b) {
    // Without data there is no index to draw, so the round counts as NaN and the result is NaN
    // too.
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

// Returns the score, then the mean and standard deviation over the ladder's bootstrap scores.
// Without full_score the scorer is not run here on the whole data, and the bootstrap mean fills
// the first place as well.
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
  // Label codes are passed just to scorers registered as taking them; a scorer that is not found
  // in the registry is called without.
  const metrics::ScorerEntry* entry = metrics::find_scorer(score_f);
  const bool takes_labels = entry != nullptr && entry->takes_labels;
  const std::optional<NdArray> codes = takes_labels ? label_codes(labels) : std::nullopt;
  const double s =
      score_f(actual, predicted, sample_weight ? &*sample_weight : nullptr, codes ? &*codes : nullptr);
  return {s, mean, sd};
}

// Takes from an individual what the gene collection is built from: feature names, genes and gains.
// The gain is the unnormalized one; the relative gain is scaled by each individual's own largest
// feature, so it could not be compared between individuals.
GainsView gains_view(const Individual& ind) {
  GainsView v;
  if (ind.feature_desc())
    for (const auto& [name, desc] : *ind.feature_desc()) v.feature_names.push_back(name);
  for (const auto& [id, g] : ind.genome) v.genes.push_back(g);
  if (ind.importance())
    for (const auto& row : ind.importance()->longs)
      v.importance.emplace_back(row.LInteraction, row.LUnnormalizedGain);
  return v;
}

// For each fold the predictions are restored, transformed back if needed, and scored by ladder and
// bootstrap; afterwards the folds' values are combined. The individual is written back only after
// all folds are done, so a failure midway leaves its input file as it was.
Value score_indiv_subprocess(const Value& kwargs) {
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

  IndividualPtr ind = load_individual(indiv_path);
  const std::optional<NdArray> labels =
      labels_v.is_null() ? std::nullopt : std::optional<NdArray>(value_to_array(labels_v));
  std::vector<double> cv_scores, cv_score_means, cv_score_stddevs, aucs, aucprs, training_times;
  std::vector<std::int64_t> optimal_n_estimators;
  std::vector<metrics::CurveTable> rocs, act_vs_preds;
  std::map<std::string, double> gains;
  auto full_feature_desc = std::make_shared<transformers::DescMap>();
  std::vector<std::string> results_paths;
  const std::optional<NdArray> codes = label_codes(labels);
  for (std::int64_t f = 0; f < num_folds; ++f) {
    const std::string results_path = get_results_path(tuning, tmp_dir, indiv_id, f);
    const Value res = storage::load_obj<Value>(results_path);
    // In order: predictions, gains by feature, the number of estimators, feature descriptions and
    // the training time.
    if (res.size() != 5) throw ValueError("model results hold five values");
    NdArray preds = load_preds(res.at(0));
    for (const Value& d : res.at(3).as_sequence())
      full_feature_desc->set(d.at(0).as_string(), d.at(1).as_string());
    const NdArray raw_y = fold_column(tuning, tmp_dir, f, target);
    // The ladder holds the labels as their codes, so a classification
    // target is scored by its codes too.
    const NdArray valid_y =
        labels ? column_array(
                     transformers::LabelEncoder().fit(array_column(*labels)).transform(array_column(raw_y)))
               : raw_y;
    std::optional<NdArray> w;
    if (!weight_column.is_null()) w = fold_column(tuning, tmp_dir, f, weight_column.as_string());
    if (!ind->check_ladder(f))
      ind->init_ladder(scorer.score_f, valid_y, f, labels, w, tmp_dir, parent_max_workers);
    // Only regression, marked by missing labels, is transformed back. This must come before the
    // curve, the ladder and the bootstrap, as valid_y is in the target's original units.
    if (!labels && ind->target_transformer) {
      // Each fold's predictions go back through that fold's own fitted
      // transform: a stateful transform fitted on another fold mis-scales.
      const std::string train_y_path = get_data_path(tuning, tmp_dir, f, target_transformer_name(*ind), true);
      const auto tt = storage::load_obj<std::shared_ptr<transformers::TargetStep>>(get_tt_path(train_y_path));
      preds = column_array(tt->inverse_transform(array_column(preds)));
    }
    // Two classes get a ROC curve and regression an actual-against-predicted curve; a problem with
    // more classes gets neither. Since labels is set in this branch, codes is too.
    if (labels && preds.ndim() == 1 && labels->size() == 2) {
      metrics::RocCurve roc = metrics::get_roc_curve(valid_y, preds, w ? &*w : nullptr, &*codes);
      aucs.push_back(roc.auc);
      aucprs.push_back(roc.aucpr);
      rocs.push_back(std::move(roc.table));
    } else if (!labels) {
      act_vs_preds.push_back(metrics::get_act_vs_pred_curve(valid_y, preds, seed));
    }
    const double fold_score = ind->score_ladder(f, preds);
    const auto [iters, factor] =
        get_bootstrap_iters_sample_size_factor(accuracy, static_cast<std::int64_t>(preds.rows()));
    // The product is truncated: a factor of 0.5 with 1001 rows samples 500.
    const auto sample_size = static_cast<std::int64_t>(factor * static_cast<double>(valid_y.size()));
    const auto [unused, score_mean, score_sd] = bootstrapped_score(
        scorer.score_f, valid_y, preds, w, labels, tmp_dir, seed, iters, sample_size, parent_max_workers);
    (void)unused;
    cv_scores.push_back(fold_score);
    cv_score_means.push_back(score_mean);
    cv_score_stddevs.push_back(score_sd);
    training_times.push_back(res.at(4).as_double());
    optimal_n_estimators.push_back(res.at(2).as_int());
    for (const Value& g : res.at(1).as_sequence()) gains[g.at(0).as_string()] += g.at(1).as_double();
    results_paths.push_back(results_path);
  }

  // Importance: the mean gain of each feature over the folds, largest
  // first, relative to the largest.
  auto imp = std::make_shared<ExtendedImportance>();
  // Starting at zero means that without a positive gain top stays 0, and the relative gains are
  // then set to 0 instead of being divided by it.
  double top = 0;
  for (const auto& [k, g] : gains) top = std::max(top, g);
  std::vector<std::pair<std::string, double>> rows(gains.begin(), gains.end());
  // Features with equal gains keep the map's name order, so the ranking is repeatable.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  for (const auto& [name, g] : rows) {
    // A feature with a gain of 6 in two of three folds sums to 12 and has a mean of 4; if the
    // largest sum is 24, its relative gain is 0.5. The max keeps the divisor above zero when there
    // are no folds.
    const double mean_gain = g / static_cast<double>(std::max<std::int64_t>(1, num_folds));
    imp->shorts.push_back(
        {.Interaction = name, .Level = 0, .Gain = top > 0 ? g / top : 0.0, .UnnormalizedGain = mean_gain});
    imp->longs.push_back({.LInteraction = name,
                          .LLevel = 0,
                          .LGain = top > 0 ? g / top : 0.0,
                          .LUnnormalizedGain = mean_gain,
                          .geneid = gene_id_of_feature(name),
                          .FeatInteraction = {}});
  }

  ind->set_score_f(scorer.score_f);
  // The three bootstraps draw from the individual's own generator in turn, so swapping them
  // changes the stored numbers for the same generator state.
  ind->set_score(bootstrapped_mean(cv_scores, ind->rnd()));
  ind->set_score_mean(bootstrapped_mean(cv_score_means, ind->rnd()));
  const double bootstrap_sd = bootstrapped_mean(cv_score_stddevs, ind->rnd());
  ind->set_bootstrap_sd(bootstrap_sd);
  const double fold_sd = sd_of(cv_score_means);
  ind->set_fold_sd(fold_sd);
  // The larger spread is kept: 0.02 from the bootstrap and 0.05 between folds store 0.05. With one
  // fold the fold spread is 0, so the bootstrap value decides.
  ind->set_score_sd(bootstrap_sd > fold_sd ? bootstrap_sd : fold_sd);
  ind->set_importance(imp);
  ind->set_scores(cv_scores);
  if (!rocs.empty())
    // Folds whose curves differ in shape cannot be averaged: the first
    // fold's curve stands for them.
    ind->set_roc(metrics::to_record(
        metrics::make_roc(averaged_or_first(rocs), mean_of(aucs), mean_of(aucprs), std::nullopt)));
  if (!act_vs_preds.empty())
    ind->set_act_vs_pred(metrics::to_record(
        metrics::make_act_vs_pred(metrics::average_curves(act_vs_preds, nullptr, "sample"))));
  double total_time = 0;
  for (double t : training_times) total_time += t;
  ind->set_training_time(total_time);
  ind->set_optimal_n_estimators(optimal_n_estimators);
  ind->set_feature_desc(full_feature_desc);
  save_individual(*ind, indiv_path);
  // The model results go only once the scored individual is written, so
  // that a retried scoring still finds them.
  for (const auto& p : results_paths) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  return Value::tuple({indiv_path, indiv_id});
}

// Files a finished job under its slot number, with the path as the value. A null path leaves the
// slot out, so the earlier individual stays in the population.
void valid_score_func(Value out, const Value& res) {
  if (res.at(0).is_null()) return;
  out.set(res.at(1), res.at(0));
}

void collect_output(Value out, const Value& res) {
  out.append(res.at(0));
}

// Submits one job per individual that needs scoring, waits for them, and puts the scored
// individuals into their slots. It also updates a.genes_collection, which the caller reads
// afterwards.
Population score(const TrainResult& trained, ScorePopulationArgs& a, const Value& kwargs) {
  // The first two attempts set no worker count of their own; the last one runs with a single
  // worker.
  const std::vector<std::optional<std::int64_t>> max_workers_list{std::nullopt, std::nullopt, 1};
  const int n = static_cast<int>(max_workers_list.size());
  // Slots of individuals scored so far: kept across attempts.
  Value individual_paths = Value::dict();
  for (int attempt = 0; attempt < n; ++attempt) {
    try {
      if (!a.train_shape) throw TypeError("train_shape must give rows and columns");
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
      // The first pass goes over the jobs with justcount set and writes no files; the second saves
      // the individuals and submits the real work. Both must pick the same individuals, or the
      // count would not match the jobs.
      for (const bool justcount : {true, false}) {
        for (std::size_t i = 0; i < a.population.size(); ++i) {
          if (!needs_scoring(*a.population[i], a.always_rescore)) continue;
          // The position in the population is the job's id. If only slots 1 and 3 of four need
          // scoring, the ids are 1 and 3, and slots 0 and 2 keep their individuals.
          const auto ii = static_cast<std::int64_t>(i);
          const std::string log_message = fmt::format("scoring_xgb_indiv_{}", ii);
          Value job = Value::dict(mykwargs.as_dict());
          if (!justcount) {
            logging::loggerdebug(a.logger, log_message + ".");
            const std::string path = get_indiv_path(tmp_dir, ii);
            save_individual(*a.population[i], path);
            job.set("max_workers", p->get_max_workers());
            job.set("indiv_path", path);
            job.set("target", *a.target);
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
          p->submit_tryget({.logger = a.logger,
                            .function = "score_indiv_subprocess",
                            .out = individual_paths,
                            .justcount = justcount,
                            .kwargs = job});
        }
      }
      // The results have to be in before the paths are used below. The call stays inside the try,
      // so that an exception from it leads to the next attempt.
      p->finish();
      break;
    } catch (const std::exception&) {
      logging::printflush_debug(logging::current_exception_text());
      const bool aborted = a.task_aborted && a.task_aborted();
      // The error goes on to the caller after the last attempt, when the task was aborted, or when
      // hard_asserts is set; otherwise the loop tries again.
      if (attempt == n - 1 || aborted || config::config().get("hard_asserts").truthy()) throw;
      logging::printflush_debug(std::string(scoring_messages::kScoringAgain));
    }
  }
  Population out = a.population;
  for (const auto& [k, path] : individual_paths.as_dict()) {
    const auto i = static_cast<std::size_t>(k.as_int());
    out[i] = load_individual(path.as_string());
    std::error_code ec;
    fs::remove(path.as_string(), ec);
  }
  // The views cover the whole population, including individuals not scored now, and are taken
  // before the prune below can change them.
  std::vector<GainsView> views;
  for (const auto& ind : out) views.push_back(gains_view(*ind));
  a.genes_collection = save_genes_times_gains(kwargs.get("tmp_dir").as_string(), a.tuning,
                                              a.num_validation_splits, views, a.genes_collection);
  if (config::config().get("debug_indiv").truthy())
    validate_individuals(a.tuning, a.num_validation_splits, out, trained.check_tmp_data, false, a.logger);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i]->prune(0);
    simple_score_individual(*out[i], static_cast<std::int64_t>(i));
  }
  // One line per trained fold of each individual scored now.
  for (const auto& [k, path] : individual_paths.as_dict()) {
    const Individual& ind = *out[static_cast<std::size_t>(k.as_int())];
    const Value& sp = ind.special_parms();
    if (!sp.is_dict() || !sp.contains(Value("booster"))) continue;
    const std::string model_name = model_name_of(sp.get("booster"));
    const Value interp = ind.interpretability ? Value(*ind.interpretability) : Value::none();
    for (const auto& [key, rec] : trained.model_results.as_dict()) {
      // The keys of model_results start with the individual's slot, followed by the fold, so
      // entries of other individuals are passed over.
      if (key.at(0).as_int() != k.as_int()) continue;
      logging::loggerinfo(a.logger, core::pyformat(scoring_messages::kScoreSummary,
                                                   {k, key.at(1), model_name, ind.do_te, ind.num_as_cat,
                                                    interp, rec.at(3), rec.at(4), rec.at(5), rec.at(6)}));
    }
  }
  return out;
}

}  // namespace vennelcore::evolution
