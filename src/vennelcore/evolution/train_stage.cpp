/*
 * Fits one model for each pair of individual and validation fold and collects short summaries of
 * the fits. `train` joins the per-gene entries of `completed_work` into one plan per pair, writes
 * each plan to a temporary file and submits a job that names the file. `build_cv_model_subprocess`
 * reads the plan back, assembles the fold's frames, fits through the scoring hooks and saves the
 * predictions under the results path; only a summary tuple is returned. `train_result_func` files
 * that tuple under (individual, fold), the key `train` checks once the pool has finished. A failed
 * attempt gives up its pool, plan files and partial results before the next one starts.
 */
#include "vennelcore/evolution/train_stage.h"

#include <chrono>
#include <filesystem>
#include <random>

#include "framekit/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/assemble.h"
#include "vennelcore/evolution/munge.h"
#include "vennelcore/evolution/scoring_messages.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/stage_pool.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;

namespace {

// Seconds on a monotonic clock with an arbitrary origin: only the difference of two readings has a
// meaning.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Text in the 8-4-4-4-12 layout of a version 4 UUID. The digits come from the random device, so
// naming a file leaves the seeded generators where they were.
std::string random_uuid() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s.push_back('-');
    int d = static_cast<int>(rd() & 15u);
    if (i == 12) d = 4;
    // The digit after the third hyphen keeps two random bits under a fixed 10 prefix, so it is 8,
    // 9, a or b: a draw of 7 gives 8 | 3 = 11, written b.
    if (i == 16) d = 8 | (d & 3);
    s.push_back(hex[d]);
  }
  return s;
}

// The class index of each label, for a classification fit.
framekit::NdArray encode_labels(const framekit::NdArray& y, const Value& labels) {
  std::vector<double> out;
  out.reserve(y.size());
  const auto& ls = labels.as_sequence();
  for (size_t i = 0; i < y.size(); ++i) {
    // The label is rebuilt as text or number after the column's type, so that `py_equal` compares
    // like with like. With labels (a, b, c) the target "c" becomes 2.0.
    Value yi = y.dtype() == framekit::DType::str ? Value(std::string(*y.str_at(i))) : Value(y.get(i));
    size_t k = 0;
    while (k < ls.size() && !core::py_equal(ls[k], yi)) ++k;
    // A target outside the list stops the fit; otherwise it would get the index one past the last
    // class.
    if (k == ls.size()) throw ValueError("target value is not among the labels");
    out.push_back(static_cast<double>(k));
  }
  return framekit::NdArray::from_vector(out);
}

// The weights of one side of a fold, or nothing when no weight column is named. They are read from
// the data file and not matched to the assembled rows by any key, so both must keep the same row
// order.
std::optional<framekit::NdArray> weights(const Value& kwargs, utils::TuneLevel tuning, std::int64_t fold_id,
                                         bool train) {
  const Value& w = kwargs.get("weight_column", Value::none());
  if (w.is_null()) return std::nullopt;
  const std::string path =
      get_data_path(tuning, kwargs.get("tmp_dir").as_string(), fold_id, std::nullopt, train);
  const framekit::Frame f = storage::open_dt(path, std::vector<std::string>{w.as_string()});
  return framekit::column_to_ndarray(f.column(0));
}

}  // namespace

// Runs one job of `train`. The summary's seven fields are individual, fold, further features to
// drop, number of estimators, number of feature columns, total seconds and assembly seconds; the
// entry `train` writes for an individual that is not refitted has the same layout, so a change
// here must be made there too.
Value build_cv_model_subprocess(const Value& kwargs) {
  const double t0 = now_seconds();
  const auto tuning = static_cast<utils::TuneLevel>(kwargs.get("tuning").as_int());
  const std::string target = kwargs.get("target").as_string();
  const std::int64_t fold_id = kwargs.get("fold_id").as_int();
  const std::int64_t indiv_id = kwargs.get("indiv_id").as_int();
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  // The plan that `train` saved: gene index, then fold, then the gene's entry.
  const Value cache_for_genes = storage::load_obj<Value>(kwargs.get("folds_data_path").as_string());
  AssembledData d = assemble_data(tuning, target, fold_id, cache_for_genes,
                                  kwargs.get("target_transformer_name").as_string(), tmp_dir);
  const double t1 = now_seconds();
  FoldFitInput in;
  // The targets are copied out before their columns are deleted. The deletion has to precede the
  // hand-over to `in`, or the model would be given the target as a feature.
  const framekit::NdArray ty = framekit::column_to_ndarray(d.train.column(target));
  const framekit::NdArray vy = framekit::column_to_ndarray(d.valid.column(target));
  d.train.delete_column(target);
  d.valid.delete_column(target);
  in.train_X = d.train;
  in.valid_X = d.valid;
  const Value& labels = kwargs.get("labels", Value::none());
  if (!labels.is_null()) {
    // Both sides are encoded against the same list, so an index means the same class in each, and
    // the class count holds even when a fold lacks one of the classes.
    in.train_y = encode_labels(ty, labels);
    in.valid_y = encode_labels(vy, labels);
    in.num_classes = static_cast<std::int64_t>(labels.size());
  } else {
    in.train_y = ty;
    in.valid_y = vy;
  }
  in.train_w = weights(kwargs, tuning, fold_id, true);
  in.valid_w = weights(kwargs, tuning, fold_id, false);
  in.params = kwargs.get("param", Value::dict());
  in.seed = kwargs.get("seed", Value(1234)).as_int();
  const FoldFitResult r = scoring_hooks().fit_predict(in);
  // A column count of 0 marks one-dimensional predictions, which tells them apart from a matrix
  // with a single column.
  Value preds = Value::dict({{"rows", static_cast<std::int64_t>(r.preds.rows())},
                             {"cols", static_cast<std::int64_t>(r.preds.ndim() == 2 ? r.preds.cols() : 0)},
                             {"values", array_to_value(r.preds)}});
  Value imp = Value::list();
  for (const auto& [k, g] : r.importance) imp.append(Value::tuple({k, g}));
  Value desc = Value::list();
  for (const auto& [k, s] : d.feature_desc) desc.append(Value::tuple({k, s}));
  // The predictions are saved before the summary is returned, so a summary that arrives stands for
  // a save that has completed.
  storage::save_obj(Value::tuple({preds, imp, r.n_estimators, desc, t1 - t0}),
                    get_results_path(tuning, tmp_dir, indiv_id, fold_id));
  Value dropped = Value::list();
  for (const auto& n : d.output_features_to_drop_more) dropped.append(n);
  const double t3 = now_seconds();
  return Value::tuple({indiv_id, fold_id, dropped, r.n_estimators,
                       static_cast<std::int64_t>(in.train_X.ncols()), t3 - t0, t1 - t0});
}

// The write must land in the dict that `train` passed as `out.model_results`, so this relies on a
// copied dict Value sharing its contents.
void train_result_func(Value out, const Value& res) {
  out.set(Value::tuple({res.at(0), res.at(1)}), Value::list(res.as_sequence()));
}

TrainResult train(const Value& completed_work, ScorePopulationArgs& a, const Value& kwargs) {
  // One entry per attempt: the first two leave the number of workers to the pool, the last runs
  // with a single worker.
  const std::vector<std::optional<std::int64_t>> max_workers_list{std::nullopt, std::nullopt, 1};
  const int n = static_cast<int>(max_workers_list.size());
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  TrainResult out;
  for (int attempt = 0; attempt < n; ++attempt) {
    std::vector<std::string> folds_files;
    // Entries left over from a failed attempt would satisfy the completeness check below, so each
    // attempt starts from an empty result.
    out = TrainResult{};
    try {
      // A pool from an earlier pass is reused only on the first attempt and only if it has counted
      // tasks.
      if (!a.p_train || a.p_train->num_tasks == 0 || attempt > 0) {
        if (!a.train_shape) throw TypeError("train_shape must give rows and columns");
        a.p_train = make_stage_pool("use_dummy_pool_training", true,
                                    {.logger = a.logger,
                                     .max_workers = max_workers_list[attempt],
                                     .processor = {.name = "train_result_func", .fn = train_result_func},
                                     .description = std::string("score_population_build_cv_model"),
                                     .stalled_time_ref = scaled_stall_time(*a.train_shape)});
      }
      struct Plan {
        std::int64_t i, f;
        Value job;
      };
      std::vector<Plan> plans;
      for (std::size_t i = 0; i < a.population.size(); ++i) {
        Individual& ind = *a.population[i];
        const auto ii = static_cast<std::int64_t>(i);
        for (std::int64_t f = 0; f < a.num_validation_splits; ++f) {
          if (!needs_scoring(ind, a.always_rescore)) {
            // Individuals that keep their score still get an entry for each fold, filled with
            // zeros, but no plan; `num_tasks` therefore leaves them out.
            out.model_results.set(Value::tuple({ii, f}), Value::list({ii, f, Value::list(), 0, 0, 0.0, 0.0}));
            continue;
          }
          // The individual's genes by id, each with its fold's cache entry.
          Value plan = Value::dict();
          for (const GenePtr& g : ind.genome.iter_active()) {
            const Value* e = completed_work.find(Value::tuple({ii, f, g->index()}));
            if (e == nullptr) throw AssertionError("failed to collect data for each active gene");
            const Value* drop = g->parameters().find(Value("output_features_to_drop"));
            const Value* num_cols = g->parameters().find(Value("num_cols"));
            // The first four fields come from the gene's finished work, the last three from the
            // gene itself.
            Value entry = Value::list({e->at(0), e->at(1), e->at(2), e->at(3), drop ? *drop : Value::list(),
                                       g->class_name(), num_cols ? *num_cols : Value::none()});
            plan.set(g->index(), Value::dict({{f, entry}}));
          }
          if (plan.empty()) throw AssertionError("no features to build a model");
          // The plan is also kept in the result, because its file is deleted at the end of the
          // attempt.
          out.check_tmp_data.set(Value::tuple({ii, f}), plan);
          const std::string path = join_tmp(tmp_dir, "folds_data_" + random_uuid() + ".tmp.pickle");
          storage::save_obj(plan, path);
          folds_files.push_back(path);
          Value job = Value::dict(kwargs.as_dict());
          job.erase(Value("task"));
          job.set("tuning", static_cast<std::int64_t>(a.tuning));
          // The individual's own parameters laid over a copy of the pass's.
          Value param = a.param.is_dict() ? a.param.deep_copy() : Value::dict();
          ind.overwrite_params(param);
          job.set("param", param);
          job.set("target", *a.target);
          job.set("weight_column", a.weight_column ? Value(*a.weight_column) : Value::none());
          job.set("fold_id", f);
          job.set("indiv_id", ii);
          job.set("folds_data_path", path);
          job.set("target_transformer_name",
                  a.labels.is_null() ? target_transformer_name(ind) : std::string("LabelEncoder"));
          job.set("labels", a.labels);
          job.set("seed", a.seed);
          plans.push_back({ii, f, job});
        }
      }
      // All jobs are announced with `justcount` before the first is submitted, so both loops must
      // run over the same plans.
      for (std::size_t k = 0; k < plans.size(); ++k)
        a.p_train->submit_tryget(
            {.logger = a.logger, .function = "build_cv_model_subprocess", .justcount = true});
      for (const auto& p : plans)
        a.p_train->submit_tryget({.logger = a.logger,
                                  .function = "build_cv_model_subprocess",
                                  .out = out.model_results,
                                  .kwargs = p.job});
      a.p_train->finish();
      out.num_tasks = static_cast<std::int64_t>(plans.size());
      // A job that ended without a summary counts as a failure of the whole attempt and leads to a
      // retry.
      for (const auto& p : plans)
        if (!out.model_results.contains(Value::tuple({p.i, p.f})))
          throw AssertionError(core::pyformat(scoring_messages::kMissingModelResults, {p.i, p.f}));
    } catch (const std::exception&) {
      logging::loggerwarning(a.logger, logging::current_exception_text());
      // The non-throwing form of `remove` keeps a cleanup error from replacing the exception being
      // handled, which may be rethrown below.
      for (const auto& p : folds_files) {
        std::error_code ec;
        fs::remove(p, ec);
        if (ec)
          logging::loggerwarning(a.logger,
                                 core::pyformat(scoring_messages::kCleanupFailed, Value(ec.message())));
      }
      a.p_train.reset();
      const bool aborted = a.task_aborted && a.task_aborted();
      // No retry follows the last attempt, an abort of the task or a setting of `hard_asserts`;
      // the original exception then goes to the caller.
      if (attempt == n - 1 || aborted || config::config().get("hard_asserts").truthy()) {
        logging::loggerwarning(
            a.logger,
            core::pyformat(scoring_messages::kTrainingFailed,
                           {n, static_cast<std::int64_t>(out.model_results.size()), out.num_tasks}));
        throw;
      }
      logging::loggerwarning(
          a.logger, core::pyformat(scoring_messages::kTrainingAgain,
                                   {attempt + 1, n - 1, static_cast<std::int64_t>(out.model_results.size()),
                                    out.num_tasks}));
      continue;
    }
    for (const auto& p : folds_files) {
      std::error_code ec;
      fs::remove(p, ec);
    }
    break;
  }
  // Unless told to end it, the pool stays in `a` for a later pass to reuse.
  if (a.terminate_train && a.p_train) {
    a.p_train->shutdown_and_cleanup();
    a.p_train.reset();
  }
  return out;
}

}  // namespace vennelcore::evolution
