/*
 * Builds the final scoring model and all that is reported about it. The public entry wraps one
 * long body that checks its arguments, reads the training frame, adjusts the parameters, fits a
 * single model or a stacked ensemble, predicts and scores the holdout and test rows, and then
 * writes the report. Both scoring rounds go through score_all, and the validation round hands its
 * threshold and per-fold deviations to the test round. The arguments are changed on the way, so
 * later stages and the caller see the adjusted values. The installed importance function is shared
 * state behind a mutex.
 */
#include "vennelcore/experiment/final/pipeline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/natural_sort.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/fold_scores.h"
#include "vennelcore/experiment/final/glm_artifacts.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/experiment/final/scores.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/experiment/final/ts_holdout.h"
#include "vennelcore/experiment/final/valid_curves.h"
#include "vennelcore/experiment/outputs/frame_paths.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/importance/dumps.h"
#include "vennelcore/models/importance/extended.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/params/pick.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

// Guards the installed importance function. Its writer and its reader both hold the lock just long
// enough to move or copy the function object, not while it runs.
std::mutex& importance_mutex() {
  static std::mutex m;
  return m;
}
FinalImportanceFn& importance_fn() {
  static FinalImportanceFn f;
  return f;
}

// The text a label has in the label list: whole numbers without ".0".
std::optional<std::string> label_text(const fk::NdArray& y, std::size_t i) {
  if (y.dtype() == fk::DType::str) {
    const auto s = y.str_at(i);
    if (!s) return std::nullopt;
    return std::string(*s);
  }
  const double v = y.get(i);
  if (std::isnan(v)) return std::nullopt;
  // Below 9e15 each whole number is exact in a double and fits the integer type, so 3.0 becomes
  // "3" and 2.5 stays "2.5". Larger values and infinities go to py_str, which keeps the cast from
  // overflowing.
  if (v == std::floor(v) && std::abs(v) < 9e15) return std::to_string(static_cast<std::int64_t>(v));
  return py_str(Value(v));
}

// The distinct present values of a test target, in natural order, as a list
// (texts quoted, numbers as numbers).
Value distinct_labels(const fk::NdArray& y) {
  // Values are compared by their label text, so a number counts once however it is stored. Missing
  // values give no text and are left out.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < y.rows(); ++i)
    if (const auto t = label_text(y, i); t && std::find(texts.begin(), texts.end(), *t) == texts.end())
      texts.push_back(*t);
  core::natural_sort(texts);
  Value::List out;
  for (const auto& t : texts) {
    if (y.dtype() == fk::DType::str) {
      out.emplace_back(t);
      continue;
    }
    // The text came from a number a moment ago, so it parses. Whole values go back as integers,
    // and the list shows 3 and not 3.0.
    const double v = std::stod(t);
    if (v == std::floor(v) && std::abs(v) < 9e15)
      out.emplace_back(static_cast<std::int64_t>(v));
    else
      out.emplace_back(v);
  }
  return Value::list(std::move(out));
}

// Class codes of the target values. A text target holds labels: each value's
// code is its position in `labels` (-1 for a value of no label or a missing
// one). A numeric target holds the codes already: the final phase fits on the
// driver's coded frames, and the test target reaches it as label texts. The
// two are never told apart by their values, since labels such as 1..k look
// like codes shifted by one.
fk::NdArray encode_labels(const fk::NdArray& y, const std::vector<std::string>& labels) {
  // Starting from -1 means that a missing or unknown value needs no branch of its own: the loop
  // simply leaves it. The test stage relies on this by skipping rows with a negative code.
  std::vector<std::int64_t> codes(y.rows(), -1);
  const bool texts = y.dtype() == fk::DType::str;
  const auto k = static_cast<double>(labels.size());
  for (std::size_t i = 0; i < y.rows(); ++i) {
    if (texts) {
      const auto t = label_text(y, i);
      if (!t) continue;
      // With labels a, b and c the text b gets code 1, and a text z that is in no label keeps -1.
      // The order of the labels therefore defines the codes.
      const auto it = std::find(labels.begin(), labels.end(), *t);
      if (it != labels.end()) codes[i] = it - labels.begin();
      continue;
    }
    const double v = y.get(i);
    // NaN fails the first comparison and stays at -1. With three labels 2.0 gives 2, while 3.0 and
    // 1.5 are no codes and stay at -1.
    if (v >= 0 && v < k && v == std::floor(v)) codes[i] = static_cast<std::int64_t>(v);
  }
  return fk::NdArray::from_vector(codes);
}

// Binary problems are scored on the second class's probability.
fk::NdArray scoring_preds(const fk::NdArray& preds, std::int64_t num_classes) {
  // The last of two columns is the second class. A one-dimensional result is taken to be that
  // probability already and passes through.
  if (num_classes == 2 && preds.ndim() == 2) return preds.column(preds.cols() - 1);
  return preds;
}

// The prediction frame: two columns 1 - p, p for two classes.
fk::Frame preds_frame(const fk::NdArray& preds, std::int64_t num_classes, std::vector<std::string> names) {
  fk::NdArray m = preds;
  if (num_classes == 2 && (preds.ndim() == 1 || preds.cols() == 1)) {
    const std::size_t n = preds.rows();
    std::vector<double> two(2 * n);
    // Values are laid out row by row to match the n by 2 matrix built below: p = 0.3 fills one row
    // with 0.7 and 0.3.
    for (std::size_t i = 0; i < n; ++i) {
      const double p = preds.get(i);
      two[2 * i] = 1.0 - p;
      two[2 * i + 1] = p;
    }
    m = fk::NdArray::from_vector(two, n, 2);
  }
  const std::size_t cols = m.ndim() == 2 ? m.cols() : 1;
  // Checked before the frame is made, so that a model with another number of outputs is reported
  // by its counts and its columns do not get the wrong class names.
  VZ_ASSERT(cols == names.size(), pyformat("predictions have %d columns, expected %d",
                                           Value(std::int64_t(cols)), Value(std::int64_t(names.size()))));
  return fk::to_frame(m, std::move(names));
}

// Decides just one thing, whether the search's iteration count becomes n_estimators. That is why
// gblinear counts here, although reset_base_model_params leaves it alone.
bool is_tree_booster(const std::string& b) {
  return b == "gbtree" || b == "dart" || b == "lightgbm" || b == "gblinear";
}

// Parameters that are no dict, have no booster or hold one that is no text all count as gbtree.
// model_type_for builds on this default.
std::string booster_of(const Value& params) {
  if (params.is_dict())
    if (const Value* b = params.as_dict().find(Value("booster")); b && b->is_string()) return b->as_string();
  return "gbtree";
}

// The base models of a stacked ensemble train afresh on each fold: the tree
// families get the level's tree count and learning rate and stop on the
// fold's validation rows after 50 rounds per level without any gain. The
// individuals are changed in place; the driver sees the same values.
void reset_base_model_params(const std::vector<evolution::IndividualPtr>& population, std::int64_t level) {
  for (const auto& ind : population) {
    // A reference into the individual, not a copy, so the keys set below stay with it for the
    // ensemble fit.
    Value& sp = ind->special_parms();
    if (!sp.is_dict()) continue;
    const Value* b = sp.as_dict().find(Value("booster"));
    if (b == nullptr || !b->is_string()) continue;
    const std::string& booster = b->as_string();
    if (booster != "gbtree" && booster != "dart" && booster != "lightgbm") continue;
    // The booster reference points into this same map, so it should not be read again once the
    // keys below start to change the map.
    ValueMap& m = sp.as_dict();
    // Level 1 waits 50 rounds without gain and level 3 waits 150. The threshold of 0 set next goes
    // with it.
    m.set("early_stopping_rounds", Value(50 * level));
    m.set("early_stopping_threshold", Value(std::int64_t{0}));
    m.set("n_estimators", Value(models::get_n_estimators_final(level)));
    m.set("learning_rate", models::get_learning_rate_final(level));
  }
}

// A booster that belongs to no class in the catalogue is treated as XGBoostModel.
std::string model_type_for(const Value& params) {
  const models::ModelClassInfo* info = models::model_class_for_booster(booster_of(params));
  return info ? std::string(info->name) : std::string("XGBoostModel");
}

// GLMModel, RuleFitModel and the classes built on them.
bool is_linear_or_rule_model(std::string_view name) {
  // Walks from the class to its base by name and stops at a class without a base or a name the
  // catalogue does not know, in which case the answer is false.
  for (const models::ModelClassInfo* info = models::find_model_class(name); info != nullptr;
       info = info->base.empty() ? nullptr : models::find_model_class(info->base))
    if (info->name == "GLMModel" || info->name == "RuleFitModel") return true;
  return false;
}

std::string without_model(std::string name) {
  // Erases each occurrence of the five letters, so XGBoostModel is logged as XGBoost. The loop
  // ends because every pass shortens the name.
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

// Three states in Python's spelling; None means the individual leaves the choice open.
std::string text_of(const std::optional<bool>& b) {
  return b ? (*b ? "True" : "False") : "None";
}

void write_text_file(const std::string& path, const std::string& text) {
  storage::write_file_replace(path, text);
}

// Remembers the process title found at construction and builds each stage from it. Stages
// therefore replace one another and do not pile up, and restore puts the first title back at the
// end.
class TitleStages {
 public:
  explicit TitleStages(std::string proctitle) : proctitle_(std::move(proctitle)) {}
  void set(std::string_view stage) const { system::set_proctitle(proctitle_ + std::string(stage)); }
  void restore() const { system::set_proctitle(proctitle_); }

 private:
  std::string proctitle_;
};

// What the scorer loop leaves.
struct ScoreOutcome {
  // Empty until the experiment scorer has been reached. If that scorer failed they hold NaN, which
  // is a present value and is passed on as such.
  std::optional<double> score, sd;
  std::string msg;
  // On the per-fold path: the table of every scorer's fold scores and the
  // experiment scorer's fold scores and deviations.
  std::optional<FoldScoreTable> fold_data;
  std::vector<double> fold_scores, fold_sds;
};

// How the scorer loop runs beyond its rows.
struct ScoreMode {
  // Picks the test behaviour where rows are scored all at once: title and progress per scorer,
  // bootstrap samples as large as the row count, and validation deviations as a lower limit.
  bool test = false;
  // Score each fold's validation rows on its own (a final model validated
  // on its own folds); none: all rows at once.
  const FinalFoldSets* per_fold = nullptr;
  // Scorer name to its deviation on the per-fold path: filled by the
  // validation loop, read by the test loop as each scorer's least deviation.
  ValueMap* sd_list = nullptr;
  const TitleStages* title = nullptr;
};

// Every scorer of `scorers` on (actual, preds): score line per scorer, the
// experiment scorer's values last. A scorer whose score is its failure value
// is marked failed (NaN in the maps, no line).
ScoreOutcome score_all(const std::vector<std::string>& scorers, const std::string& score_f_name,
                       const fk::NdArray& actual, const fk::NdArray& preds, const fk::NdArray* weights,
                       const fk::NdArray* labels_enc, const FinalPipelineArgs& a, ValueMap& score_dict,
                       ValueMap& sd_dict, Curves* curves, ValueMap* more_dict, const ScoreMode& mode,
                       const FinalProgressFn& progress) {
  ScoreOutcome out;
  const std::optional<std::int64_t> accuracy =
      a.accuracy ? std::optional<std::int64_t>(*a.accuracy) : std::nullopt;
  for (const std::string& name : scorers) {
    const metrics::ScorerEntry& entry = metrics::scorer_entry(name);
    double score = 0, sd = 0;
    bool failed = false;
    // With folds, each fold's rows are scored apart and score_folds sums them up; otherwise one
    // bootstrapped score covers all rows. Both paths set score, deviation and failure flag, and
    // the code after them treats the two alike.
    if (mode.per_fold) {
      const FoldScores f = score_folds(
          entry, {.actual = &actual,
                  .preds = &preds,
                  .weights = weights,
                  .labels_enc = labels_enc,
                  .folds = mode.per_fold,
                  .accuracy = accuracy,
                  .seed = a.seed,
                  .tmp_dir = a.tmp_dir,
                  .before_fold = [&](std::int64_t fold_id) {
                    if (mode.title)
                      mode.title->set(pyformat(final_msg::kScoringFoldTitle, Value(name), Value(fold_id)));
                    if (progress)
                      progress("update", pyformat(final_msg::kScoringFold, Value(name), Value(fold_id)));
                  }});
      // The table is created by the first scorer. Columns and cells then grow together, one entry
      // of each per scorer, so the same index refers to the same scorer in both.
      if (!out.fold_data) out.fold_data = FoldScoreTable{};
      out.fold_data->columns.push_back(name);
      std::vector<std::string> cells;
      for (std::size_t k = 0; k < f.scores.size(); ++k)
        cells.push_back(pyformat("%.5g +/- %.5g", Value(f.scores[k]), Value(f.sds[k])));
      out.fold_data->cells.push_back(std::move(cells));
      // Overwritten by each scorer in turn, so what remains belongs to the last one. The caller
      // puts the experiment scorer at the end of the list for this reason.
      out.fold_scores = f.scores;
      out.fold_sds = f.sds;
      score = f.score;
      sd = f.sd;
      failed = f.failed;
      if (mode.sd_list) mode.sd_list->set(name, f.sd);
      logging::loggerinfo(a.logger, pyformat(final_msg::kValidFoldScoreLog, Value(name), Value(f.score),
                                             Value(f.fold_sd), Value(f.bootstrap_sd), Value(f.sd)));
    } else {
      if (mode.title && mode.test) mode.title->set(pyformat(final_msg::kScoringTestTitle, Value(name)));
      if (mode.test && progress) progress("update", pyformat(final_msg::kScoringTestScorer, Value(name)));
      // A test sample holds as many rows as the usable test rows.
      const BootstrapScore b = bootstrapped_score(
          entry, actual, preds, weights, labels_enc,
          {.accuracy = accuracy, .seed = a.seed, .tmp_dir = a.tmp_dir, .rows_as_sample_size = mode.test});
      score = b.score;
      sd = b.sd;
      failed = b.failed;
      // The test deviation is never below the per-fold validation one.
      if (mode.test && mode.sd_list)
        if (const Value* floor = mode.sd_list->find(Value(name)); floor && floor->as_double() > sd)
          sd = floor->as_double();
      // The log keeps both deviations. With a bootstrap deviation of 0.01 and a validation
      // deviation of 0.03 it shows bootstrap_sd=0.01 and sd=0.03, and 0.03 is what gets stored.
      if (mode.test)
        logging::loggerinfo(a.logger, pyformat(final_msg::kTestScoreLog, Value(name), Value(b.score),
                                               Value(b.mean), Value(b.sd), Value(sd)));
      else
        logging::loggerinfo(a.logger, pyformat(final_msg::kValidScoreLog, Value(name), Value(b.score),
                                               Value(b.mean), Value(b.sd)));
    }
    // A failed scorer leaves NaN in both maps and then skips the curve values, the score line and
    // the extra record, so its failure value is shown in the warning but not used as a score.
    if (failed) {
      const double nan = std::nan("");
      score_dict.set(name, nan);
      sd_dict.set(name, nan);
      logging::loggerwarning(a.logger, pyformat(final_msg::kScorerFailed, Value(name), Value(score)));
      // NaN is stored here and the fields are not left empty, because the caller takes an empty
      // score to mean that no validation took place.
      if (name == score_f_name) {
        out.score = nan;
        out.sd = nan;
      }
      continue;
    }
    score_dict.set(name, score);
    sd_dict.set(name, sd);
    // The curve's area values are replaced by this loop's scores, so curve and score table show
    // the same number. Entries are matched by scoring function, so a scorer under another name
    // with the same function matches too.
    if (curves && curves->roc_data) {
      if (entry.score_f == metrics::scorer_entry("AUC").score_f) curves->roc_data->auc = score;
      // Asked first because this scorer may be absent from the registry.
      if (metrics::has_scorer("AUCPR") && entry.score_f == metrics::scorer_entry("AUCPR").score_f)
        curves->roc_data->aucpr = score;
    }
    out.msg += score_line(name, score_f_name, score, sd, entry.maximize);
    if (name == score_f_name) {
      out.score = score;
      out.sd = sd;
      // The validation round passes this map; the test round passes null, so test values do not
      // overwrite the validation record.
      if (more_dict)
        more_dict->set(score_f_name, Value::dict({{Value("valid_score"), Value(score)},
                                                  {Value("valid_sd"), Value(sd)},
                                                  {Value("maximize"), Value(entry.maximize)}}));
    }
  }
  return out;
}

// Logs the block as one list of lines between two rules of 93 equals signs, which keeps the lines
// of a score table together in a single log entry.
void log_block(const logging::LoggerArg& logger, const std::string& msg) {
  const std::string rule(93, '=');
  logging::loggerinfo(logger, rule);
  Value::List lines;
  for (const auto& l : score_block_lines(msg)) lines.emplace_back(l);
  logging::loggerinfo(logger, Value::list(std::move(lines)));
  logging::loggerinfo(logger, rule);
}

// Anything but a dict gives an empty map, and a description that is no text is stored as its
// Python text.
transformers::DescMap desc_of(const Value& v) {
  transformers::DescMap m;
  if (v.is_dict())
    for (const auto& [k, d] : v.as_dict()) m.set(k.as_string(), d.is_string() ? d.as_string() : py_str(d));
  return m;
}

}  // namespace

// The default way to get the importance: compute the raw table for the fitted features, extend it
// with the pipeline's original features, write it out with the feature descriptions and return the
// extended table. An installed function replaces all of this, including the files.
evolution::ImportancePtr final_model_importance(
    models::MainModel& model_wrap, std::optional<std::int64_t> n_trees,
    const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  models::VarimpOptions o;
  // An absent tree limit is handed on as -1.
  o.n_trees = n_trees.value_or(-1);
  const std::vector<std::string> columns =
      model_wrap.feature_names_fitted.value_or(std::vector<std::string>{});
  const models::ExpandedImportance imp = models::calc_varimp(model_wrap, context, columns, o);
  if (config::config().get_bool("debug_print"))
    logging::print_splitbyline_debug(imp.full.to_frame().to_string(1000000));
  auto ext = std::make_shared<models::ExtendedImportance>(
      models::compute_extended_importance(
          {imp.full}, model_wrap.pipe_original_features.value_or(std::vector<std::string>{}))
          .importance);
  if (config::config().get_bool("debug_print"))
    logging::print_splitbyline_debug(ext->to_frame().to_string(1000000));
  const transformers::DescMap desc = desc_of(model_wrap.full_feature_desc);
  // Writes into the context's working directory, or into the current one when the context names
  // none.
  models::dump_ensemble_varimp(*ext, &desc, context->working_dir.value_or("."), true);
  return ext;
}

// Takes effect at the next final fit. Passing an empty function brings back
// final_model_importance.
void set_final_importance(FinalImportanceFn fn) {
  const std::lock_guard lock(importance_mutex());
  importance_fn() = std::move(fn);
}

// Stores the best individual's unfitted pipeline as bytes and also returns the live object, so the
// caller need not build or read it again. The same seed has to be used wherever the pipeline
// should come out the same.
std::shared_ptr<transformers::PipelineWrapper> write_unfitted_pipeline(
    evolution::Individual& best, const std::string& path, std::int64_t seed,
    const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  auto pipe = best.get_pipe_for_orig_y(seed, context);
  storage::write_file_replace(path, pipeline_bytes(pipe));
  return pipe;
}

namespace {

// Does the whole build in a fixed order: checks, preparation, model construction, fit, holdout
// scoring, test scoring, report. It writes into its arguments on the way: kwargs, param, genes
// collection, possibly the folds, and for a stacked ensemble the individuals' parameters.
FinalPipelineResult make_final_scoring_pipeline_body(FinalPipelineArgs& a) {
  VZ_ASSERT(a.best_individual != nullptr, std::string(final_msg::kNoBestIndividual));
  VZ_ASSERT(a.context != nullptr, "the final pipeline needs a run-time context");
  if (a.ensemble_level < 0 || a.ensemble_level > 4)
    throw ValueError(pyformat(final_msg::kBadEnsembleLevel, Value(a.ensemble_level)));
  // Level 0 means one model, 1 to 4 a stacked ensemble. The flag chooses between the single model
  // and the ensemble object below, and just one of the two is created.
  const bool stacked = a.ensemble_level != 0;
  if (stacked && !has_fit_ensemble())
    throw NotImplementedError(pyformat(final_msg::kEnsembleNotBuilt, Value(a.ensemble_level)));
  FinalPipelineResult res;
  const auto& log = a.logger;
  // The callback is optional, so the body reports through this wrapper and needs no check at each
  // place.
  auto progress = [&](std::string_view type, std::string_view message) {
    if (a.progress) a.progress(type, message);
  };

  // --- start -------------------------------------------------------------
  const TitleStages title(system::get_proctitle());
  pools::check_no_xgboost_or_lightgbm();
  // The fit, the predictions and the importance function get their extra arguments from this map,
  // so the directory has to be in it before the first of them runs.
  a.kwargs.set("tmp_dir", a.tmp_dir);
  logging::loggerinfo(log, std::string(final_msg::kCheckingPipeline));
  bool has_text = false, has_cnn = false, has_tf = false, has_gpus = false;
  res.pipeline_can_vexo = true;
  for (const auto& ind : a.population) {
    // The pipeline is built here to be asked about its transformers. One individual is enough to
    // raise a flag, and one is enough to turn the vexo result to false.
    const auto pipe = ind->get_pipe_for_orig_y(a.seed, a.context);
    has_text = pipe->contains_text_transformers() || has_text;
    has_cnn = pipe->contains_cnn_transformers() || has_cnn;
    has_tf = pipe->contains_tf_transformers() || has_tf;
    has_gpus = pipe->contains_gpu_transformers() || has_gpus;
    if (!pipe->can_make_vexo()) res.pipeline_can_vexo = false;
  }
  if (has_text) logging::loggerinfo(log, std::string(final_msg::kHasText));
  if (has_cnn) logging::loggerinfo(log, std::string(final_msg::kHasCnn));
  if (has_tf) logging::loggerinfo(log, std::string(final_msg::kHasTf));
  if (has_gpus) logging::loggerinfo(log, std::string(final_msg::kHasGpus));
  logging::loggerinfo(log, std::string(res.pipeline_can_vexo ? final_msg::kCanVexo : final_msg::kCannotVexo));

  Curves valid_curves = empty_curves(), test_curves = empty_curves();
  // Stays at 0.5 unless the holdout of a classification problem yields another value. The test
  // curves use whatever it holds by then.
  double valid_threshold = 0.5;
  // The per-fold validation: every scorer's deviation, the table of fold
  // scores and the experiment scorer's fold scores and deviations.
  ValueMap valid_sd_list;
  std::optional<FoldScoreTable> fold_data;
  std::vector<double> fold_scores, fold_sds;

  std::vector<std::string> scorers;
  for (const auto& s :
       metrics::get_all_scorers(static_cast<double>(a.num_classes)).value_or(std::vector<std::string>{}))
    if (s != a.score_f_name) scorers.push_back(s);
  // Taken out of the list above and added at the end, so the experiment scorer runs last and its
  // score line closes the block. The per-fold scores kept by score_all also depend on this
  // position.
  scorers.push_back(a.score_f_name);

  progress("update", final_msg::kTraining);
  logging::loggerinfo(log, std::string(final_msg::kTraining));
  logging::loggerdebug(log, pyformat(final_msg::kEnsembleLevel, Value(a.ensemble_level)));

  // Collects features, weight and target, then sorts and removes duplicates, so a column named in
  // two roles is read once. The holdout prediction later opens the same file with this same list.
  std::vector<std::string> cols = a.input_features;
  if (a.weight_column) cols.push_back(*a.weight_column);
  cols.push_back(a.target);
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  // Optional so that the frame can be released as soon as it has been split or is no longer
  // needed.
  std::optional<fk::Frame> orig_train_X = storage::open_dt(a.train_df_path, cols);

  {
    ValueMap required;
    std::vector<std::string> listed = a.input_features;
    if (a.weight_column) listed.push_back(*a.weight_column);
    listed.push_back(a.target);
    // The first dtype found for a name wins, and a feature without one is left out. Weight and
    // target are always written, with the frame's own type if the inputs give none.
    for (const auto& name : listed)
      for (const auto& [k, v] : a.input_dtypes)
        if (k == name && !required.contains(Value(name))) required.set(name, v);
    auto ltype_text = [&](const std::string& c) {
      return std::string(fk::ltype_name(orig_train_X->column(c).ltype()));
    };
    if (a.weight_column && !required.contains(Value(*a.weight_column)))
      required.set(*a.weight_column, ltype_text(*a.weight_column));
    if (!required.contains(Value(a.target))) required.set(a.target, ltype_text(a.target));
    write_text_file((std::filesystem::path(a.tmp_dir) / final_msg::kRequiredColumnsFile).string(),
                    py_json_dumps(Value::dict(std::move(required))));
  }
  std::optional<fk::NdArray> orig_train_w;
  if (a.weight_column) {
    orig_train_w = fk::column_to_ndarray(orig_train_X->column(*a.weight_column));
    // The weights now live in their own array, and the column must go so that the model does not
    // see it as a feature. The column types above are read first because they need the column.
    orig_train_X->delete_column(*a.weight_column);
  }
  // The fit takes its target from orig_train_y, and the frame's copy would otherwise be a feature
  // that gives the answer away.
  orig_train_X->delete_column(a.target);
  // Frame and target come from two sources and are later indexed by the same row numbers, so a
  // difference in length has to stop the build here.
  VZ_ASSERT(orig_train_X->nrows() == a.orig_train_y.rows(),
            pyformat("the training frame has %d rows but orig_train_y %d",
                     Value(std::int64_t(orig_train_X->nrows())), Value(std::int64_t(a.orig_train_y.rows()))));

  // The keys below are set through as_dict, which needs a dict to be there.
  if (!a.param.is_dict()) a.param = Value::dict();
  // The final fit's threads as the data size merits.
  a.param.as_dict().set(
      "n_jobs",
      std::int64_t{utils::optimal_nthreads_xgb({static_cast<std::int64_t>(orig_train_X->nrows()),
                                                static_cast<std::int64_t>(orig_train_X->ncols())})});
  a.param.as_dict().set("num_classes", a.num_classes);
  std::optional<fk::NdArray> labels_enc;
  if (a.labels) {
    std::vector<std::int64_t> codes(a.labels->size());
    // Three labels give the codes 0, 1 and 2. The scorers thus get the full class list, even when
    // a fold or a test set lacks one of the classes.
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::int64_t>(i);
    labels_enc = fk::NdArray::from_vector(codes);
  }
  // Folds given by the caller are kept. A single model does not get folds here either, since
  // without validation data it is fitted on all rows.
  if (stacked && !a.ensemble_folds) {
    // Without separate validation data a stacked ensemble is validated on
    // its own folds: the same folds fit its base models and split the
    // validation curves.
    const fk::NdArray strat = a.classification ? encode_labels(a.orig_train_y, *a.labels) : a.orig_train_y;
    // Three folds when the caller sets no number.
    const int n_folds = static_cast<int>(a.num_ensemble_folds.value_or(3));
    FinalFoldSets sets;
    for (const auto& set : utils::iid_fold_maker(n_folds, 1, false, strat, a.seed, a.num_classes)) {
      std::vector<FinalFold> folds;
      // The first of a pair holds the rows to fit on and the second the held-out rows. The code
      // below relies on that order.
      for (const auto& f : set) folds.emplace_back(f.train, f.test);
      sets.push_back(std::move(folds));
    }
    a.ensemble_folds = std::move(sets);
  }
  // Set when there is something to hold out: validation data or a stacked ensemble. A single model
  // without validation data gets no path, which skips holdout prediction and scoring and leaves
  // the validation score empty. The random part of the name keeps builds in one directory apart.
  std::optional<std::string> holdout_preds_path;
  if (a.valid_shape || a.ensemble_level >= 1)
    holdout_preds_path = (std::filesystem::path(a.context->working_dir.value_or(a.tmp_dir)) /
                          ("holdp_" + logging::uuid4_text()))
                             .string();
  pools::check_no_xgboost_or_lightgbm();
  title.set("training_final_scoring_pipeline-begin");

  // --- construction ------------------------------------------------------
  for (std::size_t i = 0; i < a.population.size(); ++i) {
    const auto& ind = a.population[i];
    logging::loggerinfo(log, pyformat(final_msg::kBaseModel, Value(std::int64_t(i)),
                                      Value(without_model(model_type_for(ind->special_parms()))),
                                      Value(text_of(ind->do_te)), Value(text_of(ind->num_as_cat)),
                                      ind->interpretability ? Value(*ind->interpretability) : Value()));
  }
  if (stacked) reset_base_model_params(a.population, a.ensemble_level);
  res.model_type = stacked ? std::string("StackedEnsemble") : model_type_for(a.param);
  // A reference into a.param, so the keys set below are also what the result hands back. Assigning
  // a new value to a.param after this point would leave it dangling.
  ValueMap& param = a.param.as_dict();
  // The search's best iteration count: the ceiling of the folds' mean.
  auto optimal_iterations = [&]() -> std::optional<std::int64_t> {
    // Fold counts of 100 and 101 have a mean of 100.5 and give 101. Without any counts the result
    // is empty and the parameters stay as they were.
    const auto& ns = a.best_individual->optimal_n_estimators();
    if (ns.empty()) return std::nullopt;
    double sum = 0;
    for (const auto n : ns) sum += static_cast<double>(n);
    return static_cast<std::int64_t>(std::ceil(sum / static_cast<double>(ns.size())));
  };
  if (!stacked && (res.model_type == "XGBoostModel" || res.model_type == "LightGBMModel" ||
                   res.model_type == "GLMModel")) {
    // Without validation rows early stopping has nothing to measure. The search's count therefore
    // fixes the number of iterations, and the early stopping key is removed. With validation data
    // both stay as given.
    if (!a.valid_shape) {
      if (is_tree_booster(booster_of(a.param)))
        if (const auto n_estimators = optimal_iterations()) {
          param.set("n_estimators", *n_estimators);
          logging::loggerinfo(log, pyformat(final_msg::kOptimalIterations, Value(*n_estimators)));
        }
      param.erase(Value("early_stopping_rounds"));
    }
    // One tree per boosting round, so the iteration count is also the number of trees for a
    // single-output model.
    param.set("num_parallel_tree", 1);
  } else if (!stacked && res.model_type == "TensorFlowModel") {
    // The network trains for the search's epochs, with validation data too.
    if (const auto epochs = optimal_iterations()) param.set("epochs", *epochs);
  }
  std::unique_ptr<models::MainModel> model;
  if (!stacked) {
    // Made after all changes to param, because later changes to the map would not reach a model
    // that has already been constructed from it.
    model = models::make_model(res.model_type, a.context, a.unfitted_pipeline_path, std::nullopt, param);
    pools::check_no_xgboost_or_lightgbm();
    ValueMap dt;
    for (const auto& [k, v] : a.input_dtypes) dt.set(k, v);
    model->dtypes = Value::dict(std::move(dt));
  }
  std::unique_ptr<FinalEnsemble> ensemble;

  // --- fit (one guarded region) -------------------------------------------
  std::shared_ptr<models::MainModel> model_wrap;
  evolution::ImportancePtr ensemble_importance;
  // Covers fit, time-series holdout, importance and the artefact files alike, so a failure in any
  // of them is logged the same way and ends the build.
  try {
    if (stacked) {
      // The request holds plain pointers to the arguments, the frame and the weights, so these
      // must not be released before the call returns.
      ensemble = fit_ensemble({.args = &a,
                               .X = &*orig_train_X,
                               .y = &a.orig_train_y,
                               .w = orig_train_w ? &*orig_train_w : nullptr,
                               .holdout_preds_path = *holdout_preds_path});
      res.models_trained = num_final_models(a.ensemble_level, a.ensemble_folds);
      // The report and the feature descriptions further down use this model and the ensemble's
      // importance in the places where a single fit supplies its own.
      model_wrap = ensemble->report_model;
      ensemble_importance = ensemble->importance;
      logging::loggerinfo(log, pyformat(final_msg::kExportingEnsemble, Value(a.fitted_model_path)));
      ensemble->save(a.fitted_model_path);
    } else {
      FitOneRequest fr;
      fr.context = a.context;
      fr.logger = log;
      // Borrowed: the unique pointer above keeps ownership and is reset at the very end, after the
      // report has been written.
      fr.model = model.get();
      // Declared outside the branch because the request keeps pointers to them, and the
      // time-series holdout below reads the training part again through the same pointer.
      std::optional<fk::Frame> train_X, valid_X;
      if (!a.valid_shape) {
        fr.X = &*orig_train_X;
        fr.y = a.orig_train_y;
        fr.w = orig_train_w;
      } else {
        VZ_ASSERT(a.ensemble_folds && !a.ensemble_folds->empty() && !a.ensemble_folds->front().empty(),
                  "separate validation data need the fold of the validation rows");
        // With validation data the first fold of the first set is the split itself. For 80
        // training and 20 validation rows in one frame, its first part lists the 80 and its second
        // the 20.
        const FinalFold& f = a.ensemble_folds->front().front();
        train_X = orig_train_X->rows(f.first);
        valid_X = orig_train_X->rows(f.second);
        // Both parts are extracted by now, so the full frame is dropped before the fit to avoid
        // holding the data twice.
        orig_train_X.reset();
        fr.X = &*train_X;
        fr.y = evolution::take_rows(a.orig_train_y, f.first);
        fr.valid_X = &*valid_X;
        fr.valid_y = evolution::take_rows(a.orig_train_y, f.second);
        // Weights are split by the same row lists as frame and target, which keeps the three
        // aligned. Without weights both fields stay empty.
        if (orig_train_w) {
          fr.w = evolution::take_rows(*orig_train_w, f.first);
          fr.valid_w = evolution::take_rows(*orig_train_w, f.second);
        }
      }
      fr.fitted_model_path = a.fitted_model_path;
      fr.kwargs = a.kwargs;
      FitOneResult fitted = fit_one(fr);
      model_wrap = fitted.model_wrap;
      res.models_trained = 1;
      logging::loggerinfo(log, pyformat(final_msg::kExporting, Value(a.fitted_model_path)));
      // A time series' final model predicts the rows it was fitted on out of
      // time (with validation data, the first fold's training rows).
      res.prediction_files = make_ts_holdout_predictions({.tsgi = a.tsgi.get(),
                                                          .model_type = res.model_type,
                                                          .param = a.param,
                                                          .train_X = fr.X,
                                                          .train_y = &fr.y,
                                                          .train_w = &fr.w,
                                                          .num_classes = a.num_classes,
                                                          .classification = a.classification,
                                                          .tmp_dir = a.tmp_dir,
                                                          .target = a.target,
                                                          .labels = a.labels,
                                                          .context = a.context,
                                                          .logger = log,
                                                          .unfitted_pipeline_path = a.unfitted_pipeline_path,
                                                          .kwargs = a.kwargs,
                                                          .progress = a.progress,
                                                          .clock = {}});
      // Copied under the lock and called after it, so a slow importance computation does not hold
      // up set_final_importance.
      FinalImportanceFn imp;
      {
        const std::lock_guard lock(importance_mutex());
        imp = importance_fn();
      }
      std::optional<std::int64_t> n_trees;
      // The importance looks at no more than 200 trees: a limit of 850 becomes 200, 120 stays 120,
      // and no limit stays empty.
      if (model_wrap->best_ntree_limit) n_trees = std::min<std::int64_t>(*model_wrap->best_ntree_limit, 200);
      if (imp) {
        // Works on a copy so that the added context does not reach the kwargs used for the later
        // predictions. A context the caller already put there is kept.
        ValueMap ikw = a.kwargs;
        if (!ikw.contains(Value("context"))) ikw.set("context", a.context->to_value());
        ensemble_importance = imp(*model_wrap, n_trees, ikw);
      } else {
        ensemble_importance = final_model_importance(*model_wrap, n_trees, a.context);
      }
      // A linear model's coefficient and scaler tables, a rule model's rule
      // file; their failure ends the final pipeline only under hard_asserts.
      if (auto* glm = dynamic_cast<models::GLMModel*>(model_wrap.get())) {
        try {
          write_glm_artifacts(*glm, a.tmp_dir, log);
        } catch (const std::exception& e) {
          // Thrown on from here, the exception reaches the outer handler and is logged as a failed
          // fit. Otherwise one error line is written and the build goes on without the tables.
          if (config::config().get_bool("hard_asserts")) throw;
          logging::loggererror(log, pyformat(final_msg::kGlmArtifactFailed, Value(std::string(e.what()))));
        }
      } else if (dynamic_cast<models::RuleFitModel*>(model_wrap.get()) == nullptr &&
                 is_linear_or_rule_model(res.model_type)) {
        // Reached when the model type descends from one of the two linear or rule classes by name
        // but the object is neither of the two C++ classes. It is a log line and does not stop the
        // build.
        logging::loggerinfo(log, std::string(final_msg::kNoRuleArtifacts));
      }
    }
  } catch (const std::exception&) {
    // What the fit wrote stays, for a look at what went wrong.
    logging::loggerwarning(log, std::string(final_msg::kFitException));
    // The text is taken while the exception is still being handled, and the bare throw after it
    // passes on the same object with its type intact.
    logging::loggerwarning(log, logging::current_exception_text());
    throw;
  }

  // A deep copy, so the importance, scores and curves set below belong to the final individual and
  // leave the search's best one as it was.
  res.final_individual = a.best_individual->deepcopy();
  const Value final_feature_desc = stacked ? ensemble->full_feature_desc : model_wrap->full_feature_desc;
  res.final_individual->set_feature_desc(
      std::make_shared<transformers::DescMap>(desc_of(final_feature_desc)));
  if (ensemble_importance) res.final_individual->set_importance(ensemble_importance);
  {
    if (!a.genes_collection.is_dict()) a.genes_collection = Value::dict();
    ValueMap& gc = a.genes_collection.as_dict();
    // Starts with the names recorded earlier. Inserting while copying also drops duplicates and
    // keeps the order in which the names first appeared.
    std::set<std::string> known;
    Value::List created;
    if (const Value* fc = gc.find(Value("features_created")); fc && fc->is_sequence())
      for (const auto& v : fc->as_sequence())
        if (known.insert(v.as_string()).second) created.push_back(v);
    // With a and b recorded and b and c described by the final model, the fresh list is c and the
    // stored list becomes a, b, c.
    Value::List fresh;
    for (const auto& [name, desc] : *res.final_individual->feature_desc())
      if (!known.count(name)) {
        fresh.emplace_back(name);
        known.insert(name);
        created.emplace_back(name);
      }
    logging::loggerdata(
        log, pyformat(final_msg::kNewFeatures, Value(std::int64_t(fresh.size())), Value::list(fresh)));
    // Written back into the arguments and copied from there into the result at the end.
    gc.set("features_created", Value::list(std::move(created)));
  }
  title.set("training_final_scoring_pipeline-end");
  logging::loggerinfo(log, std::string(final_msg::kCompletedTraining));

  // --- holdout predictions -------------------------------------------------
  title.set("scoring_final_scoring_pipeline-begin");
  progress("update", final_msg::kPredicting);
  logging::loggerinfo(log, std::string(final_msg::kPredicting));
  pools::check_no_xgboost_or_lightgbm();
  const std::vector<std::string> pcols = evolution::preds_columns(a.target, a.labels);
  if (holdout_preds_path) {
    progress("update", final_msg::kGenerating);
    VZ_ASSERT(stacked || a.valid_shape, "");
    // A single model predicts the validation rows the fold set names.
    VZ_ASSERT(
        stacked || (a.ensemble_folds && !a.ensemble_folds->empty() && !a.ensemble_folds->front().empty()),
        std::string(final_msg::kNeedValidation));
    // A stacked ensemble predicts the rows its folds held out (the
    // validation rows, or every training row under cross-validation) while
    // it fits; a single model predicts the validation rows now.
    const std::vector<std::int64_t>& valid_idxs =
        stacked ? ensemble->holdout_rows : a.ensemble_folds->front().front().second;
    // The target has to hold training and validation rows together. If the validation rows already
    // fill it, the row numbers cannot refer to the joined data.
    if (a.valid_shape && valid_idxs.size() >= a.orig_train_y.rows())
      throw AssertionError(std::string(final_msg::kConcatenated));
    const fk::NdArray orig_holdout_y = evolution::take_rows(a.orig_train_y, valid_idxs);
    std::optional<fk::NdArray> train_w;
    if (orig_train_w) train_w = evolution::take_rows(*orig_train_w, valid_idxs);
    fk::NdArray preds;
    if (stacked) {
      VZ_ASSERT(std::filesystem::exists(*holdout_preds_path), std::string(final_msg::kEnsembleHoldoutNeeded));
      // The ensemble's out-of-fold predictions travel through this file. Their row order has to
      // match the ensemble's holdout row list, which picks the target values and weights above.
      preds = models::ndarray_from_value(storage::load_obj<Value>(*holdout_preds_path));
      // The ensemble's saved predictions must cover the rows it held out:
      // the validation rows, or (under cross-validation) the training rows.
      if (preds.rows() != orig_holdout_y.rows())
        throw AssertionError(std::string(a.valid_shape ? final_msg::kEnsembleHoldoutOnValid
                                                       : final_msg::kEnsembleHoldoutViaCv));
    } else {
      // The training frame as the fit read it: features, weights and target.
      const fk::Frame holdout_X = storage::open_dt(a.train_df_path, cols).rows(valid_idxs);
      // Gets the path of the fitted model and not the one in memory, and the frame still has
      // weight and target columns because it was opened with the full column list.
      preds = predict_one(a.context, log, a.classification, res.model_type, a.fitted_model_path, &holdout_X,
                          a.kwargs);
    }
    // Neither is read again from here on, so the memory is released before curves and scores are
    // computed. The selected weights live on in their own array.
    orig_train_X.reset();
    orig_train_w.reset();
    VZ_ASSERT(preds.rows() == orig_holdout_y.rows(), "");
    if (train_w) VZ_ASSERT(preds.rows() == train_w->rows(), "");
    // Gives a two-class problem both columns in the files, while scoring below uses the second
    // class alone.
    const fk::Frame preds_dt = preds_frame(preds, a.num_classes, pcols);
    // Without validation data the holdout rows are the training rows (the
    // stacked ensemble's out-of-fold predictions): the training pair.
    const bool on_valid = a.valid_shape.has_value();
    if (on_valid) VZ_ASSERT(a.ensemble_folds->front().size() == 1, "");
    const std::string csv = get_df_path(a.tmp_dir, on_valid ? "valid_preds_csv" : "train_preds_csv");
    const std::string bin = get_df_path(a.tmp_dir, on_valid ? "valid_preds_bin" : "train_preds_bin");
    logging::loggerinfo(log, pyformat(on_valid ? final_msg::kValidCsv : final_msg::kTrainCsv, Value(csv)));
    storage::write_datacsv(preds_dt, csv);
    logging::loggerinfo(log, pyformat(on_valid ? final_msg::kValidBin : final_msg::kTrainBin, Value(bin)));
    storage::write_dataframe(preds_dt, bin);
    // Appended and not assigned, because a time-series fit may already have put its holdout files
    // into the list.
    res.prediction_files.insert(res.prediction_files.end(), {csv, bin});

    // Classification scores on class codes; for other problems the target values are used as they
    // are.
    const fk::NdArray actual = a.classification ? encode_labels(orig_holdout_y, *a.labels) : orig_holdout_y;
    const fk::NdArray spreds = scoring_preds(preds, a.num_classes);
    // Validation curves, on the whole holdout.
    const bool per_fold = per_fold_validation(a.ensemble_level, a.valid_shape.has_value());
    // The fold sets are dereferenced below for the curves and again for the scores, and both uses
    // rest on this check.
    VZ_ASSERT(!per_fold || a.ensemble_folds, "the per-fold validation curves need the ensemble folds");
    valid_curves =
        validation_curves({.classification = a.classification,
                           .actual = &actual,
                           .preds = &spreds,
                           .weights = train_w ? &*train_w : nullptr,
                           .labels_enc = labels_enc ? &*labels_enc : nullptr,
                           .labels = a.labels ? &*a.labels : nullptr,
                           .seed = a.seed,
                           .per_fold = per_fold ? &*a.ensemble_folds : nullptr,
                           .stage = [&](std::string_view text) { title.set(text); },
                           .progress = [&](const std::string& text) { progress("update", text); }});
    // Problems without classes keep 0.5. The value goes to the extra record here and to the test
    // curves later.
    valid_threshold = a.classification ? valid_curves.threshold : 0.5;
    res.valid_score_msg.clear();
    res.more_dict.set("valid_threshold", valid_threshold);
    if (a.num_classes == 2)
      res.valid_score_msg += pyformat(final_msg::kOptimalThreshold, Value(valid_threshold));
    const bool internal = !a.valid_shape;
    res.valid_score_msg +=
        std::string(internal ? final_msg::kValidHeaderInternal : final_msg::kValidHeaderExternal);
    res.more_dict.set("validation", internal ? "internal" : "external");
    // Validation scores.
    const std::string tempproc = system::get_proctitle();
    const ScoreOutcome v = score_all(scorers, a.score_f_name, actual, spreds, train_w ? &*train_w : nullptr,
                                     labels_enc ? &*labels_enc : nullptr, a, res.valid_score_dict,
                                     res.valid_sd_dict, &valid_curves, &res.more_dict,
                                     {.test = false,
                                      .per_fold = per_fold ? &*a.ensemble_folds : nullptr,
                                      .sd_list = &valid_sd_list,
                                      .title = &title},
                                     a.progress);
    res.valid_score = v.score;
    res.valid_sd = v.sd;
    res.valid_score_msg += v.msg;
    fold_data = v.fold_data;
    fold_scores = v.fold_scores;
    fold_sds = v.fold_sds;
    // The record is made after the scoring loop because that loop writes the area values into
    // roc_data. Made earlier it would carry the old ones.
    if (valid_curves.roc_data) valid_curves.roc = metrics::to_record(*valid_curves.roc_data);
    system::set_proctitle(tempproc + "midway");
    // The table is logged when there are at least two folds; for a single one it would repeat the
    // score block.
    if (fold_data && !fold_data->cells.empty() && fold_data->cells.front().size() > 1) {
      Value::List lines;
      for (const auto& l :
           score_block_lines(std::string(final_msg::kFoldScoresHeader) + fold_table_text(*fold_data)))
        lines.emplace_back(l);
      logging::loggerinfo(log, Value::list(std::move(lines)));
    }
    log_block(log, res.valid_score_msg);
    // The file has served its purpose once the scores exist. The variable keeps its text and is
    // still passed to the report, so a set path does not mean that the file is there.
    storage::remove(holdout_preds_path);
  } else {
    // Nothing was held out, so the training data is released here; the other branch does the same
    // before it scores.
    orig_train_X.reset();
    orig_train_w.reset();
  }
  title.set("scoring_final_scoring_pipeline-end");
  // Tests whether validation ran, not whether it went well: a failed experiment scorer gives NaN,
  // which enters this block. Without validation the final individual keeps what it had from the
  // best one.
  if (res.valid_score) {
    // NaN stays NaN here: the individual ranks it as the scorer's worst value.
    res.final_individual->set_score(*res.valid_score);
    res.final_individual->set_score_sd(res.valid_sd.value_or(std::nan("")));
    res.final_individual->set_roc(valid_curves.roc);
    res.final_individual->set_gainlift(valid_curves.gains);
    res.final_individual->set_act_vs_pred(valid_curves.act_vs_pred);
  }

  // --- test set ----------------------------------------------------------
  pools::check_no_xgboost_or_lightgbm();
  if (a.test_dt_path) {
    title.set("scoring_final_scoring_pipeline_test-begin");
    const std::string csv = get_df_path(a.tmp_dir, "test_preds_csv");
    const std::string bin = get_df_path(a.tmp_dir, "test_preds_bin");
    progress("update", final_msg::kScoringTest);
    logging::loggerinfo(log, std::string(final_msg::kScoringTestLog));
    // The test file travels by path; a stacked ensemble's fold-model files
    // go once it has predicted.
    const fk::NdArray preds = stacked ? ensemble->predict(*a.test_dt_path)
                                      : predict_one(a.context, log, a.classification, res.model_type,
                                                    a.fitted_model_path, *a.test_dt_path, a.kwargs);
    // Has to come after predict, which still needs the fold models. In a build without test data
    // this call is not reached.
    if (stacked) ensemble->remove_models();
    pools::check_no_xgboost_or_lightgbm();
    const fk::Frame preds_dt = preds_frame(preds, a.num_classes, pcols);
    logging::loggerinfo(log, pyformat(final_msg::kTestCsv, Value(csv),
                                      Value::tuple({Value(std::int64_t(preds_dt.nrows())),
                                                    Value(std::int64_t(preds_dt.ncols()))})));
    storage::write_datacsv(preds_dt, csv);
    logging::loggerinfo(log, pyformat(final_msg::kTestBin, Value(bin)));
    storage::write_dataframe(preds_dt, bin);
    res.prediction_files.insert(res.prediction_files.end(), {csv, bin});
    // The files above are written for any test set; scores need the target as well.
    if (a.orig_test_y) {
      const fk::NdArray& y = *a.orig_test_y;
      VZ_ASSERT(y.rows() == preds.rows(), "the test target and the test predictions differ in rows");
      // The rows scored: those with a target, and of a known class.
      std::optional<fk::NdArray> codes;
      if (a.classification) codes = encode_labels(y, *a.labels);
      std::vector<std::int64_t> rows;
      for (std::size_t i = 0; i < y.rows(); ++i) {
        // For labels no and yes, a target of yes, maybe and a missing value has the codes 1, -1
        // and -1, so only row 0 is scored. Without classes the test is whether the value is
        // present.
        if (codes ? codes->get(i) < 0 : !label_text(y, i)) continue;
        rows.push_back(static_cast<std::int64_t>(i));
      }
      std::optional<fk::NdArray> test_w;
      double wsum = 0;
      if (a.test_w) {
        test_w = evolution::take_rows(*a.test_w, rows);
        // Summed over the usable rows alone: weight that sits on rows without a target cannot make
        // the set scorable.
        for (const double w : test_w->to_doubles()) wsum += w;
      }
      // A weight sum below 1e-16 counts as zero, since a weighted mean would divide by it. Without
      // a weight array it is enough that one row is left.
      if (!rows.empty() && (!test_w || wsum >= 1e-16)) {
        const fk::NdArray ty = evolution::take_rows(y, rows);
        // Something to score: a prediction and a target that are there.
        const std::vector<double> scored = evolution::take_rows(preds, rows).to_doubles();
        VZ_ASSERT(std::any_of(scored.begin(), scored.end(), [](double v) { return !std::isnan(v); }), "");
        VZ_ASSERT(rows.end() !=
                      std::find_if(rows.begin(), rows.end(),
                                   [&](std::int64_t i) { return label_text(y, std::size_t(i)).has_value(); }),
                  "");
        const fk::NdArray actual = codes ? evolution::take_rows(*codes, rows) : ty;
        const fk::NdArray spreds = scoring_preds(evolution::take_rows(preds, rows), a.num_classes);
        // The threshold comes from the validation rows and is not tuned on the test target, so the
        // test confusion figures stay an independent estimate.
        test_curves =
            compute_curves(a.classification, actual, spreds, test_w ? &*test_w : nullptr,
                           labels_enc ? &*labels_enc : nullptr, a.labels ? &*a.labels : nullptr, a.seed,
                           valid_threshold, [&](std::string_view text) { title.set(text); });
        res.test_score_msg = std::string(final_msg::kTestHeader);
        // Gets the deviations recorded by the validation loop as lower limits. The map is empty
        // when validation did not run per fold, and the bootstrap deviation then stands alone.
        const ScoreOutcome t = score_all(
            scorers, a.score_f_name, actual, spreds, test_w ? &*test_w : nullptr,
            labels_enc ? &*labels_enc : nullptr, a, res.test_score_dict, res.test_sd_dict, &test_curves,
            nullptr, {.test = true, .per_fold = nullptr, .sd_list = &valid_sd_list, .title = &title},
            a.progress);
        res.test_score = t.score;
        res.test_sd = t.sd;
        res.test_score_msg += t.msg;
        // Converted after scoring for the same reason as the validation curve.
        if (test_curves.roc_data) test_curves.roc = metrics::to_record(*test_curves.roc_data);
        log_block(log, res.test_score_msg);
      } else {
        logging::loggerwarning(log, std::string(final_msg::kCannotScoreTest));
        progress("warning", final_msg::kCannotScoreTest);
        if (a.classification) {
          Value::List train_labels;
          if (a.labels)
            for (const auto& l : *a.labels) train_labels.emplace_back(l);
          logging::loggerwarning(log,
                                 pyformat(final_msg::kTrainLabels, Value::list(std::move(train_labels))));
          logging::loggerwarning(log, pyformat(final_msg::kTestLabels, distinct_labels(y)));
        }
      }
    }
    title.set("scoring_final_scoring_pipeline_test-end");
  }

  // --- final model information --------------------------------------------
  logging::loggerinfo(log, std::string(final_msg::kOutputting));
  progress("update", final_msg::kWritingInfo);
  {
    // Gathers everything the report needs. Several members are plain pointers into the result and
    // the model, so the struct must not outlive this block.
    EnsembleReportInputs in;
    in.logger = log;
    in.population = a.population;
    in.tmp_dir = a.tmp_dir;
    in.model = model_wrap.get();
    // The rule tables of RuleFit models, next to the report.
    if (stacked) {
      in.write_rule_files = [&] { ensemble->write_rule_files(a.tmp_dir, log); };
    } else if (auto* rulefit = dynamic_cast<models::RuleFitModel*>(model_wrap.get())) {
      // The model pointer is captured by value because its name ends with the branch, while the
      // callback runs later, from within the report. The other names live to the end of the
      // function and are captured by reference.
      in.write_rule_files = [&, rulefit] {
        logging::loggerinfo(log, std::string(final_msg::kWritingSingleRules));
        rulefit->save_rules_to_file((std::filesystem::path(a.tmp_dir) / final_msg::kRuleFileName).string());
      };
    }
    if (stacked) {
      // The report would otherwise describe the ensemble by the class of its report model.
      in.model_class_name = ensemble->model_type;
      in.stacked = ensemble->stacked_report;
    }
    in.classification = a.classification;
    in.time_column = a.time_column;
    in.best_individual = a.best_individual;
    in.holdout_preds_path = holdout_preds_path;
    in.ensemble_folds = a.ensemble_folds;
    in.ensemble_level = a.ensemble_level;
    in.scorers = scorers;
    in.fold_data = fold_data;
    in.fold_scores = fold_scores;
    in.fold_sds = fold_sds;
    in.score_f_name = a.score_f_name;
    in.valid_shape = a.valid_shape;
    in.valid_score = res.valid_score;
    in.valid_sd = res.valid_sd;
    // The report gets the raw curve data, while the result below carries the records made from it.
    in.valid_roc = valid_curves.roc_data;
    in.valid_gains = valid_curves.gains_data;
    in.valid_cms = valid_curves.cms;
    in.valid_cm_stats = valid_curves.cm_stats;
    in.valid_score_dict = &res.valid_score_dict;
    in.valid_sd_dict = &res.valid_sd_dict;
    in.test_shape = a.test_shape;
    in.test_score = res.test_score;
    in.test_sd = res.test_sd;
    in.test_roc = test_curves.roc_data;
    in.test_gains = test_curves.gains_data;
    in.test_cms = test_curves.cms;
    in.test_cm_stats = test_curves.cm_stats;
    in.test_score_dict = &res.test_score_dict;
    in.test_sd_dict = &res.test_sd_dict;
    in.accuracy = a.accuracy;
    in.time_tolerance = a.time_tolerance;
    in.interpretability = a.interpretability;
    output_ensemble_info(in);
  }
  res.full_feature_desc = final_feature_desc;
  res.valid_roc = valid_curves.roc;
  res.valid_gains = valid_curves.gains;
  res.valid_act_vs_pred = valid_curves.act_vs_pred;
  res.test_roc = test_curves.roc;
  res.test_gains = test_curves.gains;
  res.test_act_vs_pred = test_curves.act_vs_pred;
  // A stacked ensemble has no single model's parameters to hand back: its
  // base models keep their own.
  if (!stacked) res.xgb_final_params = a.param;
  res.genes_collection = a.genes_collection;
  res.fitted_model_path = a.fitted_model_path;
  res.unfitted_pipeline_path = a.unfitted_pipeline_path;
  // The wrapper may be held elsewhere as well, so its library model is dropped explicitly and not
  // left to the last owner. This waits until the report, the last reader of the model, is done.
  if (model_wrap) model_wrap->model = nullptr;
  model.reset();
  pools::check_no_xgboost_or_lightgbm();
  // Puts back the title found at the start, so no stage text remains once the build has finished.
  title.restore();
  return res;
}

}  // namespace

// The public entry: runs the body inside a trace call that carries the temporary directory. The
// arguments go in by reference and come back changed, so a caller that wants to reuse them for
// another build should keep its own copy.
FinalPipelineResult make_final_scoring_pipeline(FinalPipelineArgs& a) {
  // The trace events of the build are sent by its caller.
  return process::trace_call("make_final_scoring_pipeline", {{Value("tmp_dir"), Value(a.tmp_dir)}},
                             [&] { return make_final_scoring_pipeline_body(a); });
}

}  // namespace vennelcore::experiment
