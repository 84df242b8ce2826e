/*
 * Fits, queries, stores and reloads a two-level model. The base models are fitted per fold, their
 * held-out predictions form the matrix the meta learner is fitted on, and at prediction time the
 * averaged outputs of the fold models take that matrix's place. Fitting or loading has to come
 * first, since prediction reads the training columns, the meta learner and the class labels that
 * these set. The labels are shared by both levels and turn class indices back into names. Saving
 * and loading meet in one dict record whose keys must agree on both sides.
 */
#include "vennelcore/ensemble/stack/stacked_ensemble.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <unistd.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/base/class_order.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/meta/booster.h"
#include "vennelcore/ensemble/meta/fit.h"
#include "vennelcore/ensemble/stack/fold_predict.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/importance/dumps.h"
#include "vennelcore/models/importance/extended.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/enforce_types.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

// A string entry is missing when it has no value, a float when it is NaN; other dtypes, such as
// integers, count as complete.
bool is_missing(const fk::NdArray& y, std::size_t i) {
  if (y.dtype() == fk::DType::str) return !y.str_at(i).has_value();
  if (fk::dtype_is_float(y.dtype())) return std::isnan(y.get(i));
  return false;
}

// Copies the given rows in the given order, so a repeated index gives a repeated row. Numbers pass
// through double and are cast back to the input's dtype; a string array is read as a single
// column.
fk::NdArray take_rows(const fk::NdArray& a, const std::vector<std::int64_t>& rows) {
  const std::size_t w = a.ndim() == 2 ? a.cols() : 1;
  if (a.dtype() == fk::DType::str) {
    fk::NdArray::StrVec out;
    for (const auto r : rows) {
      const auto s = a.str_at(static_cast<std::size_t>(r));
      out.push_back(s ? std::optional<std::string>(std::string(*s)) : std::nullopt);
    }
    return fk::NdArray::from_strings(std::move(out));
  }
  std::vector<double> out;
  out.reserve(rows.size() * w);
  // The flat index is row-major: with w = 3, row 2 takes positions 6, 7 and 8.
  for (const auto r : rows)
    for (std::size_t c = 0; c < w; ++c) out.push_back(a.get(static_cast<std::size_t>(r) * w + c));
  if (a.ndim() == 2) return fk::NdArray::from_vector(out, rows.size(), w).astype(a.dtype());
  return fk::NdArray::from_vector(out).astype(a.dtype());
}

// An absent key (null pointer) and a value that is not a string both give nothing.
std::optional<std::string> text_of(const Value* v) {
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

// The fit's own logger, else the one given at construction.
logging::LoggerArg chosen_logger(const logging::LoggerArg& call, const logging::LoggerArg& own) {
  // A call logger set to discard is honoured, so a caller can silence the fit; an empty one falls
  // back to the ensemble's own.
  return call.logger() || call.is_discard() ? call : own;
}

// What the prediction reads of the fitted base models; `kept` holds the
// fold models kept between predictions, or nothing.
FoldModels fold_models_of(const StackedBaseModels& b,
                          const std::vector<std::shared_ptr<models::MainModel>>& kept) {
  // The result borrows from b: each entry's bytes pointer leads into b's map, so b must outlive it
  // and keep that map unchanged.
  FoldModels m;
  m.id = b.id;
  m.num_classes = b.num_classes.value_or(1);
  m.num_models = static_cast<std::int64_t>(b.models.size());
  m.num_folds = b.num_folds.value_or(0);
  m.all_transformed_features = b.all_transformed_features;
  m.target = b.target;
  m.weight_column = b.weight_column;
  m.kwargs = b.kwargs;
  for (const auto& [key, bytes] : b.fitted_cv_models_pickled_bytes) {
    const std::string* type = find_keyed(b.models_type, key);
    // Kept models are matched by position, not by key. This holds because ready_fold_models
    // returns them in the order of m.fold_models, which is the map order used here.
    const std::size_t i = m.fold_models.size();
    m.fold_models.push_back({.fold = key.fold,
                             .model = key.model,
                             .bytes = &bytes,
                             .model_type = type ? *type : "UnknownModel",
                             .kept = i < kept.size() ? kept[i] : nullptr});
  }
  return m;
}

// Absent becomes null while an empty vector becomes an empty list, so the two can still be told
// apart after loading.
Value opt_texts(const std::optional<std::vector<std::string>>& v) {
  if (!v) return Value();
  Value::List l;
  for (const auto& s : *v) l.emplace_back(s);
  return Value::list(std::move(l));
}

// The inverse of opt_texts: null gives nothing, an empty sequence gives an empty vector.
std::optional<std::vector<std::string>> opt_texts_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v.as_sequence()) out.push_back(e.as_string());
  return out;
}

}  // namespace

// Gives the class names for a classification whose target is not numeric and for which the caller
// named none. Given labels, regressions (a class count absent or below 2) and numeric targets come
// back as they were.
std::optional<std::vector<std::string>> ensemble_labels(std::optional<std::vector<std::string>> labels,
                                                        std::optional<std::int64_t> num_classes,
                                                        const fk::NdArray& y) {
  if (num_classes.value_or(1) < 2 || labels) return labels;
  const std::string dtype(y.dtype_name());
  // The dtype name is searched for a part, so "int64", "uint8" and "float32" all count as numeric.
  if (dtype.find("int") != std::string::npos || dtype.find("float") != std::string::npos) return labels;
  std::vector<std::string> derived = natural_target_labels(y);
  // With num_classes 3 and a target that yields only two labels, the fit ends here, and the error
  // carries both counts and the labels found.
  if (static_cast<std::int64_t>(derived.size()) != *num_classes) {
    Value::List l;
    for (const auto& s : derived) l.emplace_back(s);
    throw AssertionError(pyformat(msg::kWrongClassCount, Value(*num_classes),
                                  Value(static_cast<std::int64_t>(derived.size())),
                                  Value::list(std::move(l))));
  }
  return derived;
}

// The meta learner is cloned, so fitting does not change the caller's object. What the ensemble
// and its base models both hold is copied from args; the models, pipeline paths, population and
// folds are moved on to the base models.
StackedEnsemble::StackedEnsemble(StackedEnsembleArgs args)
    : num_classes(args.num_classes),
      labels(args.labels),
      meta_model(args.meta_model ? args.meta_model->clone() : nullptr),
      context(args.context),
      holdout_preds_path(args.holdout_preds_path),
      kwargs(args.kwargs),
      logger(args.logger),
      task(args.task),
      params(args.param) {
  base_models = std::make_unique<StackedBaseModels>(
      StackedBaseModelsArgs{.models = std::move(args.base_models),
                            .unfitted_pipeline_paths = std::move(args.unfitted_pipeline_paths),
                            .population = std::move(args.population),
                            .context = args.context,
                            .folds = std::move(args.folds),
                            .num_folds = args.num_folds,
                            .seed = args.seed,
                            .num_classes = args.num_classes,
                            .target = args.target,
                            .param = args.param,
                            .labels = args.labels,
                            .kwargs = args.kwargs});
}

StackedEnsemble::~StackedEnsemble() {
  // The base models release their library models; nothing may escape.
  try {
    // Members are destroyed after the destructor body, outside the try block, so the base models
    // are released explicitly here.
    base_models.reset();
  } catch (...) {
  }
}

// Runs the base fit, fits the meta learner on the held-out rows, then computes importances and the
// holdout file. What describes the caller's input (shape, column names, types) is taken before the
// base fit, which widens X. An aborted task returns early with fitted base models and an untrained
// meta learner.
StackedEnsemble& StackedEnsemble::fit(fk::Frame& X, const fk::NdArray& y,
                                      const std::optional<fk::NdArray>& sample_weight,
                                      const EnsembleFitParams& params_) {
  pools::check_no_xgboost_or_lightgbm();
  const logging::LoggerArg log = chosen_logger(params_.logger, logger);
  X_shape = {static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())};
  // These names later select the columns of new rows. Read after the base fit, they would include
  // the target and weight columns and demand them at prediction.
  orig_cols = X.names();
  // Without types from the creator, the input columns' own (the base fit
  // adds the target and weight columns to X).
  const std::optional<utils::DTypes> input_dtypes =
      dtypes ? std::nullopt : std::optional<utils::DTypes>(utils::dtypes_of(X));
  // One missing target value ends the fit before a base model trains.
  for (std::size_t i = 0; i < y.rows(); ++i)
    if (is_missing(y, i)) throw AssertionError(std::string(msg::kYMissing));
  labels = ensemble_labels(labels, num_classes, y);
  // Labels the base models already have are left alone.
  if (labels && !base_models->labels) base_models->labels = labels;

  // With one fold only its validation rows carry predictions; the fit
  // writes the folds away, so they are read first.
  std::optional<std::vector<std::int64_t>> idxs;
  if (base_models->num_folds.value_or(0) == 1) {
    VZ_ASSERT(base_models->folds && !base_models->folds->empty() && !base_models->folds->front().empty(),
              std::string(msg::kOneFoldNeedsFolds));
    idxs = base_models->folds->front().front().test;
  }
  // The context's id goes before the keyword's. With neither, the base fit gets an empty id and no
  // progress message is sent for the meta learner.
  const std::optional<std::string> experiment_id = context && context->experiment_id
                                                       ? context->experiment_id
                                                       : text_of(kwargs.find(Value("experiment_id")));
  std::optional<StackedFitResult> fitted =
      base_models->fit_transform(X, y, sample_weight, log,
                                 {.max_workers = params_.max_workers,
                                  .task = task,
                                  .total_num_models_trained = params_.total_num_models_trained,
                                  .total_num_models_to_train = params_.total_num_models_to_train,
                                  .experiment_id = experiment_id.value_or("")});
  // After an abort the base fit gives no value, and nothing to unpack.
  if (!fitted) throw TypeError(std::string(msg::kNoBaseFitValues));
  const StackedFitResult& r = *fitted;
  full_feature_desc = base_models->full_feature_desc;
  // One class order for the base models, the meta learner and predictions.
  if (num_classes.value_or(1) >= 2 && !base_models->class_order.labels().empty() && labels)
    labels = base_models->class_order.labels();

  // The meta learner fits on the rows some fold held out (every row under
  // cross-validation; the validation rows, in their order, with one fold).
  if (idxs) {
    holdout_rows = *idxs;
  } else {
    // Clearing keeps the rows of an earlier fit out. Coverage {1, 0, 2} gives rows {0, 2}: a row
    // held out twice still enters once.
    holdout_rows.clear();
    for (std::size_t i = 0; i < r.coverage.size(); ++i)
      if (r.coverage[i] > 0) holdout_rows.push_back(static_cast<std::int64_t>(i));
  }
  // Predictions, target and weights are all taken through the same holdout_rows, so row i means
  // the same training row in all three.
  const fk::NdArray XX = take_rows(r.pred, holdout_rows).astype(fk::DType::float64);
  const fk::NdArray yy = take_rows(r.y, holdout_rows);
  std::optional<fk::NdArray> w;
  if (sample_weight) w = take_rows(*sample_weight, holdout_rows);

  const std::string message(msg::kTrainingMeta);
  if (task && experiment_id)
    experiment::send_progress(*task, *experiment_id,
                              ValueMap{{"type", "update"}, {"progress", 1.0}, {"message", message}});
  logging::loggerinfo(log, message);
  // The task handle leaves both keyword maps and the member here. The base models' keywords are
  // copied into the prediction tasks, which must not carry such a handle.
  kwargs.erase(Value("task"));
  base_models->kwargs.erase(Value("task"));
  // The local keeps the handle for the abort check after the member is cleared.
  const auto own_task = std::move(task);
  task = nullptr;
  // An aborted task ends the fit here: the meta learner stays untrained and
  // no holdout predictions are saved.
  if (own_task && own_task->is_aborted()) return *this;

  fit_meta(XX, yy, w, params_, {X.nrows(), X.ncols()});
  pools::check_no_xgboost_or_lightgbm();
  ensemble_importance_and_holdout(XX);
  pools::check_no_xgboost_or_lightgbm();
  logging::loggerinfo(log, std::string(msg::kFinishedMeta));
  logger = nullptr;
  kwargs.erase(Value("logger"));
  // Types given by the creator win. The input's own are stored only now, so an aborted or failed
  // fit leaves them unset.
  if (!dtypes) dtypes = input_dtypes;
  return *this;
}

// Fits the meta learner either in place or in a worker; in the second case the model the worker
// call returns replaces the member.
void StackedEnsemble::fit_meta(const fk::NdArray& XX, const fk::NdArray& yy,
                               const std::optional<fk::NdArray>& w, const EnsembleFitParams& params_,
                               std::pair<std::size_t, std::size_t> train_shape) {
  VZ_ASSERT(meta_model != nullptr, std::string(msg::kNoMetaModel));
  // A boosted meta learner trains in a one-task worker when such fits are
  // kept out of this process (unless the library is loaded here already and
  // this is not the process that built the context: a worker itself).
  const bool is_xgb_model = dynamic_cast<const BoosterMetaModel*>(meta_model.get()) != nullptr;
  // A blender fits here under any setting. With "xgb_in_subprocess" on, a booster goes to a worker
  // when this process built the context, but fits here when the context has another pid and the
  // library is already loaded.
  const bool in_process = (pools::xgboost_or_lightgbm_already_imported() && is_xgb_model && context &&
                           context->pid != ::getpid()) ||
                          !is_xgb_model || !config::config().get_bool("xgb_in_subprocess");
  if (in_process) {
    MetaFitOptions o;
    o.logger = chosen_logger(params_.logger, logger);
    meta_model->fit(XX, yy, w ? &*w : nullptr, o);
    return;
  }
  pools::check_no_xgboost_or_lightgbm();
  // Only the worker route dereferences the context; a fit in this process works without one.
  VZ_ASSERT(context != nullptr, std::string(msg::kNeedsContext));
  // The time-out scales with the training frame as it stands after the base
  // fit, its target and weight columns included.
  meta_model = fit_meta_in_worker(*meta_model, XX, yy, w, *context, train_shape.first, train_shape.second);
}

// Needs the fitted meta learner. The importance step and the holdout file are independent: either
// can be skipped without the other. XX is the matrix the meta learner was fitted on, so row i of
// the written predictions belongs to holdout_rows[i].
void StackedEnsemble::ensemble_importance_and_holdout(const fk::NdArray& XX) {
  const std::optional<std::vector<double>> weights = meta_model->model_weights();
  const auto& tables = base_models->ensemble_varimp;
  if (!tables.empty() && weights) {
    // The tables per blend weight: no weight to share them among.
    if (weights->empty()) throw ZeroDivisionError("division by zero");
    // Each fold model's table weighs as its base model's blend weight; a
    // fold model that stored no table has none to weigh.
    std::vector<models::FullImportance> imps;
    std::vector<double> tw;
    for (const FoldImportance& t : tables) {
      // A table whose model index has no weight is left out, and imps and tw grow together so that
      // entry i of one belongs to entry i of the other. With weights {0.7, 0.3}, each fold's table
      // of model 1 gets 0.3.
      if (t.model < 0 || static_cast<std::size_t>(t.model) >= weights->size()) continue;
      imps.push_back(models::FullImportance::from_frame(t.table));
      tw.push_back((*weights)[static_cast<std::size_t>(t.model)]);
    }
    if (!imps.empty()) {
      models::ExtendedImportance imp =
          models::compute_extended_importance(imps, base_models->original_features, tw).importance;
      if (config::config().get_bool("debug_print"))
        logging::print_splitbyline_debug(models::psql_text(models::DumpTable::from_frame(imp.to_frame())));
      transformers::DescMap desc;
      // Descriptions that are not strings are written in their text form; if the description is no
      // dict, the map stays empty.
      if (full_feature_desc.is_dict())
        for (const auto& [k, d] : full_feature_desc.as_dict())
          desc.set(k.as_string(), d.is_string() ? d.as_string() : py_str(d));
      const std::string dir = context && context->working_dir ? *context->working_dir : ".";
      // The dump has to come before the move below, which hands the table's contents to the
      // member.
      models::dump_ensemble_varimp(imp, &desc, dir, true);
      ensemble_importance = std::move(imp);
    }
  }
  // A blender writes its holdout predictions when asked to; a boosted meta
  // learner (a model of its own) never does. Only a known single output
  // (a regression) is predicted as values.
  const bool blender = dynamic_cast<const BoosterMetaModel*>(meta_model.get()) == nullptr;
  if (holdout_preds_path && blender) {
    const fk::NdArray preds =
        num_classes && *num_classes == 1 ? meta_model->predict(XX) : meta_model->predict_proba(XX);
    storage::save_obj(models::ndarray_to_value(preds), *holdout_preds_path);
  }
}

// Reads the fold models once so that later predictions reuse them; while some are kept, a further
// call does nothing. The empty list passed on leaves each entry without a kept model, so each is
// read from its bytes.
void StackedEnsemble::keep_fold_models() {
  VZ_ASSERT(base_models && context, std::string(msg::kNotFitted));
  if (!kept_fold_models_.empty()) return;
  kept_fold_models_ = ready_fold_models(fold_models_of(*base_models, {}), context);
}

// Class names and class indices are returned as they are; other results, such as regression
// values, are cast to the metrics' global dtype.
fk::NdArray StackedEnsemble::predict(const EnsembleInput& X, const EnsemblePredictOptions& o) const {
  fk::NdArray p = predict_internal(X, false, o);
  if (fk::dtype_is_integer(p.dtype()) || p.dtype() == fk::DType::str) return p;
  return p.astype(metrics::dtype_global());
}

fk::NdArray StackedEnsemble::predict_proba(const EnsembleInput& X, const EnsemblePredictOptions& o) const {
  return predict_internal(X, true, o).astype(metrics::dtype_global());
}

// Narrows the input to the training columns, has the fold models turn it into the matrix M, and
// lets the meta learner turn M into P. With proba false a classification ends in class indices, or
// in names when labels are set. Under fast_approx the meta learner is skipped and P is made from M
// directly.
fk::NdArray StackedEnsemble::predict_internal(const EnsembleInput& X, bool proba,
                                              const EnsemblePredictOptions& o) const {
  if (o.output_margin && o.pred_contribs) throw Exception(std::string(msg::kMarginAndContribs));
  VZ_ASSERT(orig_cols && meta_model, std::string(msg::kNotFitted));
  // The rows: a stored frame opened with the training columns in training
  // order; any other file imported whole; a frame narrowed to the training
  // columns (KeyError naming one it lacks).
  const bool given_path = std::holds_alternative<std::string>(X);
  fk::Frame frame;
  if (given_path) {
    const std::string& path = std::get<std::string>(X);
    try {
      frame = storage::open_dt(path, *orig_cols);
    } catch (const Error&) {
      frame = storage::import_to_dt(path);
    }
  } else {
    VZ_ASSERT(std::get<const fk::Frame*>(X) != nullptr, std::string(msg::kNeedsRows));
    frame = std::get<const fk::Frame*>(X)->select(*orig_cols);
  }
  // The row count is taken from the opened rows, apart from the fold models' own reading, so the
  // check on M below can catch a difference.
  const std::size_t n = frame.nrows();

  FoldPredictOptions fo{.output_margin = o.output_margin,
                        .pred_contribs = o.pred_contribs,
                        .clean_up_X = o.clean_up_X,
                        .fast_approx = o.fast_approx};
  // The view points into base_models, which stays in place for the length of this call.
  const FoldModels view = fold_models_of(*base_models, kept_fold_models_);
  fk::NdArray M;
  if (given_path && !o.clean_up_X) {
    // The fold models read the caller's file as it is; the rows opened
    // above only count them.
    M = predict_fold_models(view, context, std::get<std::string>(X), fo);
  } else {
    // The stored training types are applied to rows that pass through the frame; a caller's file
    // read as it is skips this step.
    if (dtypes) utils::enforce_types(&frame, dtypes);
    // Rows handed over as a frame have no file of the caller's to keep, so a false clean_up_X is
    // overridden here.
    fo.clean_up_X = true;
    M = predict_fold_models(view, context, &frame, fo);
  }
  if (M.rows() != n) throw AssertionError(std::string(msg::kWrongRows));
  if (M.ndim() != 2 || M.cols() == 0) throw AssertionError(std::string(msg::kNoMungedColumn));

  const std::int64_t K = num_classes.value_or(1);
  fk::NdArray P;
  if (!o.fast_approx) {
    // A meta learner that cannot blend contributions or margins refuses them by its class name.
    // The fast_approx branch has no such check, as no meta learner runs there.
    if (!meta_model->takes_pred_contribs() && (o.pred_contribs || o.output_margin))
      throw NotImplementedError(pyformat(msg::kNoContribs, Value(meta_model->class_name())));
    if (proba) {
      P = meta_model->predict_proba(M, o.pred_contribs);
      // For two classes the probability of the second one is returned as a single column: a row
      // {0.2, 0.8} becomes 0.8. Contributions keep their full width.
      if (!o.pred_contribs && K == 2 && P.ndim() == 2 && P.cols() == 2) P = P.column(1);
    } else {
      // Contributions of a classification are refused here and have to be asked for through
      // predict_proba; a regression gets them from this branch.
      if (meta_model->takes_pred_contribs() && o.pred_contribs && K != 1)
        throw Exception(std::string(msg::kPredictContribs));
      P = meta_model->predict(M, o.pred_contribs);
    }
  } else {
    P = M;
    // With at most two classes, two columns reduce to the second one and a single column is
    // flattened to one value per row.
    if (!o.pred_contribs && !o.output_margin && P.ndim() == 2 && K <= 2)
      P = P.cols() == 2 ? P.column(1) : P.ravel();
    // Probabilities become class indices: for two classes 0.8 rounds to 1; for three, a row {0.1,
    // 0.7, 0.2} also gives 1, the place of its largest entry.
    if (!proba && K >= 2) {
      if (K == 2)
        P = fk::round(P).astype(fk::DType::int64);
      else
        P = fk::argmax(P, 1);
    }
  }
  if (!proba && K >= 2 && labels) {
    fk::NdArray::StrVec out;
    out.reserve(P.size());
    for (std::size_t i = 0; i < P.size(); ++i) {
      // The index selects the name: with labels {"no", "yes"}, 1 becomes "yes". An index past the
      // end of the labels stops the call.
      const auto x = static_cast<std::size_t>(P.get(i));
      VZ_ASSERT(x < labels->size(), std::string(msg::kClassOutOfRange));
      out.emplace_back((*labels)[x]);
    }
    return fk::NdArray::from_strings(std::move(out));
  }
  return P;
}

// Writes the base models first, since their output frame is the meta learner's input. The columns
// are narrowed to orig_cols in training order, as in prediction.
vexo::VexoFrame StackedEnsemble::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  VZ_ASSERT(orig_cols && meta_model && base_models, std::string(msg::kNotFitted));
  return meta_model->write_to_vexo(vexo, base_models->write_to_vexo(vexo, iframe.select(*orig_cols)));
}

// The base models alone answer: a meta learner that blends no contributions
// (margins) refuses them when asked, by name (NotImplementedError).
bool StackedEnsemble::has_pred_contribs() const {
  // A null base model counts as unable, and one such model makes the answer false. An empty list,
  // or no base models at all, gives true.
  bool all = true;
  if (base_models)
    for (const auto& m : base_models->models) all = (m && m->has_pred_contribs()) && all;
  return all;
}

bool StackedEnsemble::has_output_margin() const {
  // The same rule as for contributions, applied to margins.
  bool all = true;
  if (base_models)
    for (const auto& m : base_models->models) all = (m && m->has_output_margin()) && all;
  return all;
}

Value StackedEnsemble::get_params() const {
  // Unset parameters come back as an empty dict instead of null.
  return params.is_null() ? Value::dict() : params;
}

void StackedEnsemble::remove_models() {
  base_models->remove_models();
}

const std::vector<std::string>& StackedEnsemble::transformed_features() const {
  // The reference leads into base_models and is valid only as long as that object lives.
  return base_models->all_transformed_features;
}

void StackedEnsemble::get_df_imp(const std::string& /*model_path*/,
                                 const std::vector<std::string>& /*columns*/, std::int64_t /*to_depth*/,
                                 std::int64_t /*n_trees*/) const {
  throw NotImplementedError("");
}

// Writes the record that from_record reads. The keys it requires there are written here even when
// their value is null, because an absent key makes loading fail; "original_importance" is the
// optional one. The context, the logger and the kept fold models are not put into the record here.
void StackedEnsemble::save(const std::string& path) const {
  ValueMap rec;
  rec.set("class", "StackedEnsemble");
  rec.set("version", std::int64_t(1));
  rec.set("orig_cols", opt_texts(orig_cols));
  if (dtypes) {
    ValueMap d;
    for (const auto& [k, v] : *dtypes) d.set(k, v);
    rec.set("dtypes", Value::dict(std::move(d)));
  } else {
    rec.set("dtypes", Value());
  }
  rec.set("num_classes", num_classes ? Value(*num_classes) : Value());
  rec.set("labels", opt_texts(labels));
  // The meta learner is nested as its own serialized bytes, from which loading rebuilds the
  // concrete class by its registered name.
  rec.set("meta_model", meta_model ? Value(core::Bytes{storage::dumps_obj(meta_model)}) : Value());
  rec.set("params", params);
  rec.set("full_feature_desc", full_feature_desc);
  rec.set("X_shape", X_shape ? Value::tuple({Value(X_shape->first), Value(X_shape->second)}) : Value());
  rec.set("base_models", base_models->to_value());
  // The gain of each original column, which an interpretation of the
  // stored model reads to leave out the columns that play no part.
  if (ensemble_importance) {
    // Each column is stored as a (name, gain) pair; from_record reads them back by these
    // positions.
    Value::List origs;
    for (const auto& o : ensemble_importance->origs)
      origs.push_back(Value::tuple({Value(o.OFeat), Value(o.OGain)}));
    rec.set("original_importance", Value::list(std::move(origs)));
  }
  storage::save_obj_gz(Value::dict(std::move(rec)), path);
}

std::unique_ptr<StackedEnsemble> StackedEnsemble::load(const std::string& path,
                                                       std::shared_ptr<system::RundriverRuntimeContext> ctx) {
  return from_record(storage::load_obj_gz<Value>(path), path, std::move(ctx));
}

// Rebuilds an ensemble from the dict that save wrote. The path serves only the error texts; the
// context is given to both the ensemble and its base models.
std::unique_ptr<StackedEnsemble> StackedEnsemble::from_record(
    const Value& v, const std::string& path, std::shared_ptr<system::RundriverRuntimeContext> ctx) {
  // A value that is no dict, or whose class is absent or different, is refused before another key
  // is read.
  const Value* cls = v.is_dict() ? v.as_dict().find(Value("class")) : nullptr;
  if (!cls || !cls->is_string() || cls->as_string() != "StackedEnsemble")
    throw ValueError(pyformat(msg::kNotAnEnsembleFile, Value(path)));
  const ValueMap& rec = v.as_dict();
  // An absent key is an error naming the file and the key; a key present with null passes and
  // means unset.
  auto get = [&](std::string_view key) -> const Value& {
    const Value* e = rec.find(Value(std::string(key)));
    if (!e) throw ValueError(pyformat(msg::kEnsembleFileLacks, Value(path), Value(std::string(key))));
    return *e;
  };
  std::unique_ptr<StackedEnsemble> e(new StackedEnsemble());
  e->context = ctx;
  e->orig_cols = opt_texts_of(get("orig_cols"));
  // A null here leaves the types unset, and prediction then skips enforce_types.
  if (const Value& d = get("dtypes"); d.is_dict()) {
    std::map<std::string, std::string> m;
    for (const auto& [k, t] : d.as_dict()) m[k.as_string()] = t.as_string();
    e->dtypes = std::move(m);
  }
  if (const Value& k = get("num_classes"); !k.is_null()) e->num_classes = k.as_int();
  e->labels = opt_texts_of(get("labels"));
  // A null meta learner loads without error, but predict_internal then refuses the ensemble as not
  // fitted.
  if (const Value& m = get("meta_model"); !m.is_null()) {
    if (!m.is_bytes()) throw ValueError(pyformat(msg::kEnsembleFileLacks, Value(path), Value("meta_model")));
    e->meta_model = storage::load_obj_bytes<std::shared_ptr<MetaModel>>(m.as_bytes());
  }
  e->params = get("params");
  e->full_feature_desc = get("full_feature_desc");
  if (const Value& s = get("X_shape"); !s.is_null())
    e->X_shape = {s.as_sequence().at(0).as_int(), s.as_sequence().at(1).as_int()};
  e->base_models = StackedBaseModels::from_value(get("base_models"), ctx);
  // Of the importance table only the original columns' gains are stored;
  // files written before they were have none.
  if (const Value* origs = rec.find(Value("original_importance")); origs && origs->is_sequence()) {
    // Only origs is filled. That is also all save reads of the table, so saving a loaded ensemble
    // writes the same pairs again.
    models::ExtendedImportance imp;
    for (const auto& row : origs->as_sequence()) {
      const auto& pair = row.as_sequence();
      imp.origs.push_back({.OFeat = pair.at(0).as_string(), .OGain = pair.at(1).as_double()});
    }
    e->ensemble_importance = std::move(imp);
  }
  return e;
}

}  // namespace vennelcore::ensemble
