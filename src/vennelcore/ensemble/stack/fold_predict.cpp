#include "vennelcore/ensemble/stack/fold_predict.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "framekit/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/contribs.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/xgboost/data.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

constexpr std::string_view kTask = "make_holdout_preds_subprocess";

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool is_xgboost_family(std::string_view name) {
  for (const models::ModelClassInfo* info = models::find_model_class(name); info != nullptr;
       info = info->base.empty() ? nullptr : models::find_model_class(info->base))
    if (info->name == "XGBoostModel") return true;
  return false;
}

const Value* find(const ValueMap& kw, std::string_view key) {
  return kw.find(Value(std::string(key)));
}

// The worker's context: the working directory and the experiment id the
// task was given (a descriptor, never the caller's live record).
std::shared_ptr<system::RundriverRuntimeContext> worker_context(const ValueMap& kw) {
  std::optional<std::string> wd, id;
  if (const Value* v = find(kw, "tmp_dir"); v && v->is_string()) wd = v->as_string();
  if (const Value* v = find(kw, "experiment_id"); v && v->is_string()) id = v->as_string();
  return system::RundriverRuntimeContext::make(wd, id, wd);
}

// Keywords that steer the task and never reach the model.
constexpr std::string_view kTaskOnlyKeys[] = {"X_path",        "model_paths",   "preds_paths", "num_classes",
                                              "output_margin", "pred_contribs", "max_workers", "model_type",
                                              "tmp_dir",       "experiment_id"};

std::vector<std::string> texts(const Value* v) {
  if (!v || !v->is_sequence()) throw TypeError(std::string(msg::kTaskPathsText));
  std::vector<std::string> out;
  for (const Value& e : v->as_sequence()) {
    if (!e.is_string()) throw TypeError(std::string(msg::kTaskPathsText));
    out.push_back(e.as_string());
  }
  return out;
}

// The fold models of one base model, in fold order, on one reading of the
// rows: models that see the same rows (no pipeline of their own) share one
// conversion of them.
Value make_holdout_preds_task(const pools::TaskCall& call) {
  ValueMap kw = call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{};
  const std::vector<std::string> mpaths = texts(find(kw, "model_paths"));
  const std::vector<std::string> ppaths = texts(find(kw, "preds_paths"));
  const Value* X_path = find(kw, "X_path");
  if (mpaths.size() != ppaths.size() || !X_path || !X_path->is_string())
    throw TypeError(std::string(msg::kTaskPathsText));
  const std::int64_t num_classes = find(kw, "num_classes")->as_int();
  const bool output_margin = find(kw, "output_margin")->truthy();
  const bool pred_contribs = find(kw, "pred_contribs")->truthy();
  // The worker runs under the share of the host's threads its pool gave it.
  logging::print_debug(pyformat(msg::kTaskThreads, Value(std::int64_t(fk::get_nthreads()))));

  const fk::Frame X = storage::open_dt(X_path->as_string());
  const models::SharedPredictionRows shared_rows;
  const std::string proctitle = system::get_proctitle();
  for (std::size_t i = 0; i < mpaths.size(); ++i) {
    const double t0 = now_seconds();
    std::shared_ptr<models::MainModel> model = experiment::load_model_file(mpaths[i], worker_context(kw));
    ValueMap mk = kw;
    for (const auto key : kTaskOnlyKeys) mk.erase(Value(std::string(key)));
    if (is_xgboost_family(model->class_name())) {
      if (!mk.contains(Value("ntree_limit"))) mk.set("ntree_limit", std::int64_t(0));
      if (!mk.contains(Value("approx_contribs"))) mk.set("approx_contribs", false);
    } else {
      mk.erase(Value("ntree_limit"));
      mk.erase(Value("approx_contribs"));
    }
    const std::string model_name = model->class_name();
    system::set_proctitle(proctitle + "_" + model_name);
    const double t1 = now_seconds();
    logging::print_debug(pyformat(msg::kTaskLoadTime, Value(t1 - t0)));

    fk::NdArray preds = num_classes >= 2 ? model->predict_proba(X, output_margin, pred_contribs, mk)
                                         : model->predict(X, output_margin, pred_contribs, mk);
    // A file already at the path is someone else's: leave it as it is.
    if (std::filesystem::exists(ppaths[i])) throw AssertionError("");
    const double t2 = now_seconds();
    logging::print_debug(pyformat(msg::kTaskPredictTime, Value(model_name), Value(t2 - t1)));
    model.reset();
    storage::save_obj(models::ndarray_to_value(preds), ppaths[i]);
    logging::print_debug(
        pyformat(msg::kTaskSaveTime, Value(preds.shape_str()), Value(model_name), Value(now_seconds() - t2)));
    system::set_proctitle(proctitle);
  }
  return Value();
}

constexpr pools::TaskEntry kFoldPredictTasks[] = {
    VZ_TASK(kTask, make_holdout_preds_task),
};

std::string own_path(const std::string& dir, std::string_view prefix) {
  return (std::filesystem::path(dir) / (std::string(prefix) + logging::uuid4_text())).string();
}

// Writes the fold model's bytes as they were stored.
void write_bytes(const std::string& bytes, const std::string& path) {
  storage::write_file_replace(path, bytes);
}

// Brings one task's output to the block's shape (rows x width).
fk::NdArray to_block(fk::NdArray a, std::int64_t K, bool contribs, std::size_t R, std::int64_t W,
                     const FoldModels& m, const FoldModelRef& ref,
                     const std::shared_ptr<system::RundriverRuntimeContext>& context,
                     const std::string& scratch_dir) {
  if (a.rows() != R) throw AssertionError("");
  if (contribs) {
    // The fold model's own feature order, read from its stored bytes.
    const std::string path = own_path(scratch_dir, names::kModelFilePrefix);
    std::vector<std::string> have;
    try {
      write_bytes(*ref.bytes, path);
      const auto fm = experiment::load_model_file(path, context);
      // A model fitted without a feature pipeline names its features only
      // as the booster saw them.
      have = fm->transformed_features ? *fm->transformed_features
                                      : fm->feature_names_fit().value_or(std::vector<std::string>{});
    } catch (...) {
      storage::remove(path);
      throw;
    }
    storage::remove(path);
    a = models::fixup_pred_contribs(m.all_transformed_features, K, have, K == 2, a);
    const std::int64_t got = a.ndim() == 2 ? static_cast<std::int64_t>(a.cols()) : 1;
    if (got != W) throw AssertionError(pyformat(msg::kContribWidth, Value(W), Value(got)));
    return a.reshape({static_cast<long long>(R), W});
  }
  if (K > 2) {
    if (a.ndim() != 2 || static_cast<std::int64_t>(a.cols()) != K) throw AssertionError("");
    return a;
  }
  if (K == 2 && a.ndim() == 2) {
    if (a.cols() < 2) throw IndexError(pyformat(msg::kBinaryColumns, Value(a.shape_str())));
    a = a.column(1);
  }
  if (a.ndim() == 2 && a.cols() != 1) throw ValueError(pyformat(msg::kBlockShape, Value(a.shape_str())));
  return a.reshape({static_cast<long long>(R), 1});
}

}  // namespace

void register_fold_predict_tasks() {
  pools::register_tasks(kFoldPredictTasks);
}

std::int64_t block_width(std::int64_t num_classes, bool pred_contribs, std::size_t num_features) {
  if (pred_contribs)
    return (static_cast<std::int64_t>(num_features) + 1) * (num_classes > 2 ? num_classes : 1);
  return num_classes <= 2 ? 1 : num_classes;
}

fk::NdArray predict_fold_models(const FoldModels& m,
                                const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                const std::variant<const fk::Frame*, std::string>& X,
                                const FoldPredictOptions& o) {
  VZ_ASSERT(context != nullptr, std::string(msg::kNeedsContext));
  const std::string proctitle_orig = system::get_proctitle();
  system::set_proctitle(proctitle_orig + "stacked_transform");
  const std::string proctitle = system::get_proctitle();
  const std::string dir = context->working_dir.value_or(".");
  std::filesystem::create_directories(dir);

  const bool given_path = std::holds_alternative<std::string>(X);
  std::optional<fk::Frame> opened;
  const fk::Frame* frame = nullptr;
  if (given_path) {
    if (o.clean_up_X) {
      opened = storage::open_dt(std::get<std::string>(X));
      frame = &*opened;
    }
  } else {
    frame = std::get<const fk::Frame*>(X);
    VZ_ASSERT(frame != nullptr, std::string(msg::kNeedsRows));
  }

  // Everything this call creates, removed on every exit.
  std::vector<std::string> created;
  std::vector<std::pair<const FoldModelRef*, std::string>> preds_paths;
  auto cleanup = [&] {
    for (const auto& [ref, p] : preds_paths) storage::remove(p);
    for (const auto& p : created) storage::remove(p);
  };
  const std::int64_t K = m.num_classes;
  std::int64_t W = block_width(K, false, 0);
  try {
    std::string X_path;
    std::pair<std::size_t, std::size_t> X_shape;
    if (frame != nullptr) {
      if (m.target)
        for (const auto& n : frame->names())
          if (n == *m.target) throw AssertionError(pyformat(msg::kTargetInRows, Value(*m.target)));
      fk::Frame XX = *frame;  // shallow: the caller's frame keeps its columns
      if (m.weight_column)
        if (const auto& ns = XX.names(); std::find(ns.begin(), ns.end(), *m.weight_column) != ns.end())
          XX.delete_column(*m.weight_column);
      X_path = own_path(dir, names::kPredictFramePrefix);
      created.push_back(X_path);
      storage::write_dataframe(XX, X_path);
      X_shape = XX.shape();
    } else {
      X_path = std::get<std::string>(X);
      X_shape = storage::open_dt(X_path).shape();
    }
    opened.reset();

    const auto& cfg = config::config();
    const double stall = static_cast<double>(X_shape.first * X_shape.second) /
                         cfg.get_double("stalled_time_nrowscols_ref") * cfg.get_double("stalled_time_ref");
    const std::int64_t max_workers_tf = pools::get_max_workers_tf(std::nullopt, false, true);
    // One task per fold model, the largest first. The fold models of one
    // base model can differ a lot in size from those of another (a deep
    // model's boosters hold many times the nodes of a shallow one's): tasks
    // of whole base models left the other workers idle while the deepest
    // one predicted its folds alone, on its share of the threads. Taken
    // largest first, the workers finish close together. Each output keeps
    // its own file and the blocks are summed in fold order below, so the
    // result does not depend on the order the tasks run in.
    std::vector<std::vector<const FoldModelRef*>> groups;
    for (const FoldModelRef& ref : m.fold_models) {
      if (o.fast_approx && (ref.fold != 0 || ref.model != 0)) continue;
      groups.push_back({&ref});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
      const auto size = [](const FoldModelRef* r) { return r->bytes ? r->bytes->size() : std::size_t{0}; };
      return size(a.front()) > size(b.front());
    });
    const auto num_tasks = static_cast<std::int64_t>(groups.size());
    std::unique_ptr<pools::mppool> pool;
    if (cfg.get_bool("use_dummy_pool_final_predict")) {
      pools::PoolArgs pa;
      pa.logger = m.logger;
      pa.num_tasks = num_tasks;
      pa.shutdown = pa.terminate = pa.kill = true;
      pa.stalled_time_ref = stall;
      pa.max_workers_tf = max_workers_tf;
      pool = std::make_unique<pools::dummypool>(pa);
    } else {
      pools::JobPoolArgs ja;
      ja.logger = m.logger;
      ja.use_gpus = false;
      ja.num_tasks = num_tasks;
      ja.shutdown = ja.terminate = ja.kill = true;
      ja.stalled_time_ref = stall;
      ja.max_workers_tf = max_workers_tf;
      // The base models predict side by side, each worker on its share of
      // the thread budget: the steps around the library's prediction (the
      // model, the rows, the pipeline) run on one thread, and one task after
      // another would leave the other threads idle through them. Each
      // output has its own file and the blocks are summed in fold order, so
      // the result does not depend on the split. Each worker holds the rows
      // as a float32 matrix beside its mapped frame: no more workers than
      // half the free memory holds.
      const double per_worker =
          16.0 * static_cast<double>(X_shape.first) * static_cast<double>(X_shape.second);
      const double fit = per_worker > 0
                             ? 0.5 * static_cast<double>(system::procfs::mem_available()) / per_worker
                             : static_cast<double>(num_tasks);
      ja.max_workers = std::max<std::int64_t>(
          1, std::min({num_tasks, static_cast<std::int64_t>(pools::current_thread_budget()),
                       static_cast<std::int64_t>(std::min(fit, 1e6))}));
      pool = pools::large_job_pool(ja);
    }
    if (num_tasks > 0 && !m.fold_models.empty() && pool->get_max_workers() < 1)
      throw RuntimeError(pyformat(msg::kPredictPoolWithoutWorkers, Value(pool->pool_type())));

    Value out = Value::list({});
    std::int64_t keyi = 0;
    for (const auto& g : groups) {
      system::set_proctitle(proctitle + pyformat("-make_holdout_preds_%d", Value(keyi)));
      Value::List model_paths, task_preds;
      for (const FoldModelRef* ref : g) {
        VZ_ASSERT(ref->bytes != nullptr, std::string(msg::kNoFoldModelBytes));
        const std::string preds_path = own_path(dir, names::kCvPredsPrefix);
        preds_paths.emplace_back(ref, preds_path);
        const std::string model_path = own_path(dir, names::kModelFilePrefix);
        created.push_back(model_path);
        write_bytes(*ref->bytes, model_path);
        model_paths.emplace_back(model_path);
        task_preds.emplace_back(preds_path);
      }
      ValueMap kw = m.kwargs;
      kw.erase(Value("context"));
      kw.erase(Value("task"));
      kw.erase(Value("logger"));
      kw.set("proc_type", "SUBPROCESS_NO_PROTECTION");
      kw.set("tmp_dir", dir);
      kw.set("experiment_id", context->experiment_id ? Value(*context->experiment_id) : Value());
      kw.set("X_path", X_path);
      kw.set("model_paths", Value::list(std::move(model_paths)));
      kw.set("preds_paths", Value::list(std::move(task_preds)));
      kw.set("output_margin", o.output_margin);
      kw.set("pred_contribs", o.pred_contribs);
      kw.set("num_classes", m.num_classes);
      kw.set("model_type", g.front()->model_type);
      if (o.fast_approx) {
        kw.set("ntree_limit", std::int64_t(200));
        kw.set("approx_contribs", o.pred_contribs);
      }
      kw.set("max_workers", pool->get_max_workers());
      const bool is_tf = g.front()->model_type.find("tensorflow") != std::string::npos;
      pool->submit_tryget({.logger = m.logger,
                           .function = "traced_func",
                           .out = out,
                           .args = Value::tuple({Value(std::string(kTask))}),
                           .kwargs = Value::dict(std::move(kw)),
                           .proctitle = proctitle + pyformat("-make_holdout_preds_%d", Value(keyi)),
                           .proctitle_sub = proctitle + "-make_holdout_preds",
                           .is_tf = is_tf});
      ++keyi;
    }
    pool->finish();
    pool.reset();

    if (o.pred_contribs) W = block_width(K, true, m.all_transformed_features.size());
    const std::size_t R = X_shape.first;
    const std::int64_t N = o.fast_approx ? 1 : m.num_models;
    std::vector<double> acc(R * static_cast<std::size_t>(N * W), 0.0);
    const std::size_t stride = static_cast<std::size_t>(N * W);
    for (std::int64_t f = 0; f < m.num_folds; ++f) {
      if (o.fast_approx && f != 0) break;
      for (std::int64_t mi = 0; mi < m.num_models; ++mi) {
        system::set_proctitle(proctitle +
                              pyformat("-stitch_holdout_preds_%d_%d", Value(f + 1), Value(mi + 1)));
        if (o.fast_approx && mi != 0) break;
        const auto it = std::find_if(preds_paths.begin(), preds_paths.end(), [&](const auto& e) {
          return e.first->fold == f && e.first->model == mi;
        });
        if (it == preds_paths.end())
          throw KeyError(pyformat(msg::kNoFoldPreds, Value::tuple({Value(m.id), Value(f), Value(mi)})));
        const fk::NdArray raw = models::ndarray_from_value(storage::load_obj<Value>(it->second));
        const fk::NdArray b = to_block(raw, K, o.pred_contribs, R, W, m, *it->first, context, dir);
        const std::size_t off = static_cast<std::size_t>(mi * W);
        for (std::size_t r = 0; r < R; ++r)
          for (std::int64_t c = 0; c < W; ++c)
            acc[r * stride + off + static_cast<std::size_t>(c)] += b.get(r * static_cast<std::size_t>(W) + c);
      }
    }
    if (!o.fast_approx && m.num_folds > 0)
      for (double& v : acc) v /= static_cast<double>(m.num_folds);
    cleanup();
    system::set_proctitle(proctitle_orig);
    return fk::NdArray::from_vector(acc, R, stride);
  } catch (...) {
    cleanup();
    throw;
  }
}

}  // namespace vennelcore::ensemble
