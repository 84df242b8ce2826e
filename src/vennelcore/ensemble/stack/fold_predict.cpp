#include "vennelcore/ensemble/stack/fold_predict.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <utility>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/stack/fold_output.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/xgboost/data.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/ordered_threads.h"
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

const Value* find_kwarg(const ValueMap& kw, std::string_view key) {
  return kw.find(Value(std::string(key)));
}

// The context a fold model predicts under: the working directory and the
// experiment id the task was given (a descriptor, never the caller's live
// record).
std::shared_ptr<system::RundriverRuntimeContext> worker_context(const ValueMap& kw) {
  std::optional<std::string> wd, id;
  if (const Value* v = find_kwarg(kw, "tmp_dir"); v && v->is_string()) wd = v->as_string();
  if (const Value* v = find_kwarg(kw, "experiment_id"); v && v->is_string()) id = v->as_string();
  return system::RundriverRuntimeContext::make(wd, id, wd);
}

std::vector<std::string> texts(const Value* v) {
  if (!v || !v->is_sequence()) throw TypeError(std::string(msg::kTaskPathsText));
  std::vector<std::string> out;
  for (const Value& e : v->as_sequence()) {
    if (!e.is_string()) throw TypeError(std::string(msg::kTaskPathsText));
    out.push_back(e.as_string());
  }
  return out;
}

// The fold models of one task, one after another on one reading of the
// rows: models that see the same rows (no pipeline of their own) share one
// conversion of them.
Value make_holdout_preds_task(const pools::TaskCall& call) {
  ValueMap kw = call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{};
  const std::vector<std::string> mpaths = texts(find_kwarg(kw, "model_paths"));
  const std::vector<std::string> ppaths = texts(find_kwarg(kw, "preds_paths"));
  const Value* X_path = find_kwarg(kw, "X_path");
  if (mpaths.size() != ppaths.size() || !X_path || !X_path->is_string())
    throw TypeError(std::string(msg::kTaskPathsText));
  const std::int64_t num_classes = find_kwarg(kw, "num_classes")->as_int();
  const bool output_margin = find_kwarg(kw, "output_margin")->truthy();
  const bool pred_contribs = find_kwarg(kw, "pred_contribs")->truthy();
  // The worker runs under the share of the host's threads its pool gave it.
  logging::print_debug(pyformat(msg::kTaskThreads, Value(std::int64_t(fk::get_nthreads()))));

  const fk::Frame X = storage::open_dt(X_path->as_string());
  const models::SharedPredictionRows shared_rows;
  const std::string proctitle = system::get_proctitle();
  for (std::size_t i = 0; i < mpaths.size(); ++i) {
    const double t0 = now_seconds();
    std::shared_ptr<models::MainModel> model = experiment::load_model_file(mpaths[i], worker_context(kw));
    const ValueMap mk = fold_model_kwargs(kw, model->class_name());
    const std::string model_name = model->class_name();
    system::set_proctitle(proctitle + "_" + model_name);
    const double t1 = now_seconds();
    logging::print_debug(pyformat(msg::kTaskLoadTime, Value(t1 - t0)));

    fk::NdArray preds = fold_model_output(*model, X, num_classes, output_margin, pred_contribs, mk);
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

// The boosters of the XGBoost family: their library predicts every row on
// the whole thread budget of the process it runs in.
bool predicts_on_all_threads(const FoldModelRef& ref) {
  return ref.model_type == "gbtree" || ref.model_type == "dart" || ref.model_type == "gblinear";
}

// Whether the fold models predict here, in the caller's process, rather
// than in workers. A library that spreads one prediction over the caller's
// whole thread budget does the work of side-by-side workers, each on its
// share, without any hand-off: no data file, no model files, no output
// files, and one float32 conversion of the rows for every fold model.
// Workers stay for the other families (whose steps around the library run
// on one thread) and when the XGBoost family predicts in sub-processes of
// its own anyway.
bool predict_here(const FoldModels& m, const FoldPredictOptions& o) {
  const auto& cfg = config::config();
  if (cfg.get_bool("use_dummy_pool_final_predict")) return true;
  if (cfg.get("xgb_in_subprocess").truthy()) return false;
  for (const FoldModelRef& ref : m.fold_models) {
    if (o.fast_approx && (ref.fold != 0 || ref.model != 0)) continue;
    if (!predicts_on_all_threads(ref)) return false;
  }
  return true;
}

const FoldModelRef& fold_ref(const FoldModelRef& r) {
  return r;
}
const FoldModelRef& fold_ref(const std::pair<const FoldModelRef*, std::string>& e) {
  return *e.first;
}

// Fold model (f, mi) of a table of entries, or a KeyError naming it.
template <class Entry>
const Entry& find_fold(const std::vector<Entry>& table, const FoldModels& m, std::int64_t f,
                       std::int64_t mi) {
  const auto it = std::find_if(table.begin(), table.end(), [&](const Entry& e) {
    const FoldModelRef& ref = fold_ref(e);
    return ref.fold == f && ref.model == mi;
  });
  if (it == table.end())
    throw KeyError(pyformat(msg::kNoFoldPreds, Value::tuple({Value(m.id), Value(f), Value(mi)})));
  return *it;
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

namespace {

// The keywords every fold model's prediction starts from: the container's
// own and the task's context descriptor.
ValueMap call_kwargs(const FoldModels& m, const std::string& dir,
                     const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  ValueMap kw = m.kwargs;
  kw.erase(Value("context"));
  kw.erase(Value("task"));
  kw.erase(Value("logger"));
  kw.set("proc_type", "SUBPROCESS_NO_PROTECTION");
  kw.set("tmp_dir", dir);
  kw.set("experiment_id", context->experiment_id ? Value(*context->experiment_id) : Value());
  return kw;
}

void set_options(ValueMap& kw, const FoldModels& m, const FoldPredictOptions& o) {
  kw.set("output_margin", o.output_margin);
  kw.set("pred_contribs", o.pred_contribs);
  kw.set("num_classes", m.num_classes);
}

void set_fast_approx(ValueMap& kw, const FoldPredictOptions& o) {
  if (!o.fast_approx) return;
  kw.set("ntree_limit", std::int64_t(200));
  kw.set("approx_contribs", o.pred_contribs);
}

struct Stitch {
  std::size_t rows = 0;
  std::int64_t blocks = 0;  // base models in the matrix
  std::int64_t width = 0;   // columns of one block
  std::size_t stride() const { return static_cast<std::size_t>(blocks * width); }
};

Stitch stitch_of(const FoldModels& m, const FoldPredictOptions& o, std::size_t rows) {
  return {.rows = rows,
          .blocks = o.fast_approx ? 1 : m.num_models,
          .width = block_width(m.num_classes, o.pred_contribs, m.all_transformed_features.size())};
}

// The fold sums divided by the fold count (fast approximation: one model, undivided).
fk::NdArray fold_means(std::vector<double> acc, const FoldModels& m, const FoldPredictOptions& o,
                       const Stitch& s) {
  if (!o.fast_approx && m.num_folds > 0)
    for (double& v : acc) v /= static_cast<double>(m.num_folds);
  return fk::NdArray::from_vector(acc, s.rows, s.stride());
}

// A fold model from its bytes, with its library model when it is of the
// XGBoost family (what its first prediction would build): ready to predict.
// A fold model kept by its owner is that model.
std::shared_ptr<models::MainModel> ready_fold_model(
    const FoldModelRef& ref, std::shared_ptr<system::RundriverRuntimeContext> context) {
  if (ref.kept) return ref.kept;
  VZ_ASSERT(ref.bytes != nullptr, std::string(msg::kNoFoldModelBytes));
  std::shared_ptr<models::MainModel> model = load_fold_model(*ref.bytes, std::move(context));
  if (model->model_bytes && is_xgboost_family(model->class_name())) model->get_model();
  return model;
}

// One fold model's block: its prediction brought to the block's shape.
// `debug` takes the lines it prints (load and predict times), in order.
template <class Debug>
fk::NdArray fold_block(std::shared_ptr<models::MainModel> model, const fk::Frame& X, const ValueMap& kw,
                       const FoldModels& m, const FoldPredictOptions& o, const Stitch& s, double t0,
                       const Debug& debug) {
  const std::string model_name = model->class_name();
  const ValueMap mk = fold_model_kwargs(kw, model_name);
  const std::vector<std::string> have =
      o.pred_contribs ? fold_model_features(*model) : std::vector<std::string>{};
  const double t1 = now_seconds();
  debug(pyformat(msg::kTaskLoadTime, Value(t1 - t0)));
  fk::NdArray raw = fold_model_output(*model, X, m.num_classes, o.output_margin, o.pred_contribs, mk);
  debug(pyformat(msg::kTaskPredictTime, Value(model_name), Value(now_seconds() - t1)));
  model.reset();
  return to_block(std::move(raw), m.num_classes, o.pred_contribs, s.rows, s.width, m.all_transformed_features,
                  have);
}

void print_now(const std::string& line) {
  logging::print_debug(line);
}

// One fold model's block and the debug lines it printed, in order.
struct FoldOutput {
  fk::NdArray block;
  std::vector<std::string> debug;
};

// Runs `body` as a worker's task tracer runs a prediction task: descriptors
// 1 and 2 captured into the task's own directory (its `tmp_dir`; a capture
// that caught nothing leaves no file, and one row's prediction makes none), the fold
// models handed the keywords without `proc_type` so that their traced steps
// run unfunnelled inside that one capture. Handed the level, a fold model's
// feature pipeline would open a capture of its own in the temporary files'
// folder, made where the process runs when that folder is not there (a
// scorer started in another folder). The debug lines of the outputs are
// printed, in order, once the capture has ended.
template <class Body>
std::vector<FoldOutput> run_funnelled(const ValueMap& kw, const Body& body) {
  std::vector<FoldOutput> outs;
  {
    const Value* dir = kw.find(Value("tmp_dir"));
    logging::KeptFunnelGuard funnel(dir && dir->is_string() ? dir->as_string() : std::string("."),
                                    "transform");
    try {
      outs = body();
    } catch (...) {
      funnel.end();
      throw;
    }
    funnel.end();
  }
  for (const FoldOutput& out : outs)
    for (const std::string& line : out.debug) print_now(line);
  return outs;
}

ValueMap unfunnelled_kwargs(const ValueMap& kw) {
  ValueMap unfunnelled = kw;
  unfunnelled.erase(Value("proc_type"));
  return unfunnelled;
}

// Whether the fold models may predict side by side on threads of this
// process. Their feature pipelines seed the process generators and, with
// their gene tasks in this process, draw from them: only with the gene
// tasks in workers do they touch nothing but their own model, their own
// pool and a seed.
bool side_by_side(std::size_t fold_models) {
  return fold_models > 2 && pools::current_thread_budget() > 1 && !pools::poolbaseclass_is_dummy() &&
         !config::config().get_bool("use_dummy_pool_final_munging");
}

// The fold models but the last predict side by side, each on a thread of
// its own under its share of the thread budget (the feature pipeline of one
// fold model runs on one thread of the caller and waits on its gene tasks
// for much of its time, so one after another they would leave the threads
// idle). Their blocks are added into the fold sum in fold order once all
// are done, and their debug lines printed in that order. Descriptors 1 and
// 2 belong to the whole process: the threads' traced steps run unfunnelled,
// inside one funnel of the caller's for the batch. The last fold model
// predicts after the batch, alone on the caller's thread, so that the
// process generators are left as one fold model after another leaves them
// (the batch gives them back as it found them).
void add_side_by_side(std::vector<double>& acc, const std::vector<const FoldModelRef*>& order,
                      const FoldModels& m, const fk::Frame& X, const ValueMap& kw, const FoldPredictOptions& o,
                      const Stitch& s) {
  const ValueMap unfunnelled = unfunnelled_kwargs(kw);
  const std::size_t batch = order.size() - 1;
  std::vector<std::function<FoldOutput()>> calls;
  calls.reserve(batch);
  for (std::size_t i = 0; i < batch; ++i)
    calls.emplace_back([&, ref = order[i]] {
      const double t0 = now_seconds();
      FoldOutput out;
      out.block = fold_block(ready_fold_model(*ref, worker_context(unfunnelled)), X, unfunnelled, m, o, s, t0,
                             [&out](const std::string& line) { out.debug.push_back(line); });
      return out;
    });
  const int jobs =
      static_cast<int>(std::min<std::size_t>(batch, static_cast<std::size_t>(pools::current_thread_budget())));
  const std::vector<FoldOutput> outs =
      run_funnelled(kw, [&] { return pools::run_in_order<FoldOutput>(jobs, std::move(calls)); });
  for (std::size_t i = 0; i < batch; ++i)
    add_block(acc, outs[i].block, static_cast<std::size_t>(order[i]->model * s.width), s.stride());
}

// One fold model on the caller's thread, in a capture of its own as above.
fk::NdArray funnelled_block(std::shared_ptr<models::MainModel> model, const fk::Frame& X, const ValueMap& kw,
                            const FoldModels& m, const FoldPredictOptions& o, const Stitch& s, double t0) {
  const ValueMap unfunnelled = unfunnelled_kwargs(kw);
  std::vector<FoldOutput> outs = run_funnelled(kw, [&] {
    std::vector<FoldOutput> one(1);
    one[0].block = fold_block(std::move(model), X, unfunnelled, m, o, s, t0,
                              [&one](const std::string& line) { one[0].debug.push_back(line); });
    return one;
  });
  return std::move(outs.front().block);
}

// Every fold model predicts here, each on the caller's thread budget or its
// share of it and all of the XGBoost family on one float32 conversion of
// the rows per thread; the blocks are added into the fold sum in fold
// order. One after another, the next fold model is read from its bytes on a
// helper thread while one predicts.
fk::NdArray predict_in_this_process(const FoldModels& m, const fk::Frame& X, ValueMap kw,
                                    const FoldPredictOptions& o, const std::string& proctitle) {
  set_options(kw, m, o);
  set_fast_approx(kw, o);
  logging::print_debug(pyformat(msg::kTaskThreads, Value(std::int64_t(fk::get_nthreads()))));
  const Stitch s = stitch_of(m, o, X.nrows());
  // Fold order; the fast approximation takes fold 0 of base model 0 alone.
  const std::int64_t folds = o.fast_approx ? std::min<std::int64_t>(1, m.num_folds) : m.num_folds;
  const std::int64_t models = o.fast_approx ? std::min<std::int64_t>(1, m.num_models) : m.num_models;
  std::vector<const FoldModelRef*> order;
  for (std::int64_t f = 0; f < folds; ++f)
    for (std::int64_t mi = 0; mi < models; ++mi) order.push_back(&find_fold(m.fold_models, m, f, mi));

  std::vector<double> acc(s.rows * s.stride(), 0.0);
  const models::SharedPredictionRows shared_rows;
  // The helper thread reads nothing the loop changes: each fold model gets a
  // context of its own, made here.
  const auto load = [&kw](const FoldModelRef* ref) {
    if (!ref->kept)
      return std::async(std::launch::async, ready_fold_model, std::cref(*ref), worker_context(kw));
    std::promise<std::shared_ptr<models::MainModel>> kept;
    kept.set_value(ref->kept);
    return kept.get_future();
  };
  if (side_by_side(order.size())) {
    // The last fold model is read while the others predict.
    std::future<std::shared_ptr<models::MainModel>> last = load(order.back());
    system::set_proctitle(proctitle + "-make_holdout_preds");
    add_side_by_side(acc, order, m, X, kw, o, s);
    system::set_proctitle(proctitle + pyformat("-make_holdout_preds_%d",
                                               Value(static_cast<std::int64_t>(order.size() - 1))));
    const double t0 = now_seconds();
    add_block(acc, funnelled_block(last.get(), X, kw, m, o, s, t0),
              static_cast<std::size_t>(order.back()->model * s.width), s.stride());
    return fold_means(std::move(acc), m, o, s);
  }
  std::future<std::shared_ptr<models::MainModel>> next;
  if (!order.empty()) next = load(order.front());
  for (std::size_t i = 0; i < order.size(); ++i) {
    system::set_proctitle(proctitle +
                          pyformat("-make_holdout_preds_%d", Value(static_cast<std::int64_t>(i))));
    const double t0 = now_seconds();
    std::shared_ptr<models::MainModel> model = next.get();
    if (i + 1 < order.size()) next = load(order[i + 1]);
    add_block(acc, funnelled_block(std::move(model), X, kw, m, o, s, t0),
              static_cast<std::size_t>(order[i]->model * s.width), s.stride());
  }
  return fold_means(std::move(acc), m, o, s);
}

}  // namespace

std::vector<std::shared_ptr<models::MainModel>> ready_fold_models(
    const FoldModels& m, const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  VZ_ASSERT(context != nullptr, std::string(msg::kNeedsContext));
  const std::string dir = context->working_dir.value_or(".");
  std::filesystem::create_directories(dir);
  const ValueMap kw = call_kwargs(m, dir, context);
  std::vector<std::shared_ptr<models::MainModel>> out;
  for (const FoldModelRef& ref : m.fold_models) {
    FoldModelRef fresh = ref;
    fresh.kept.reset();
    std::shared_ptr<models::MainModel> model = ready_fold_model(fresh, worker_context(kw));
    if (model->fitted_pipeline_bytes && !model->pipeline)
      model->pipeline = models::load_pipeline(*model->fitted_pipeline_bytes);
    out.push_back(std::move(model));
  }
  return out;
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
  const bool here = predict_here(m, o);

  const bool given_path = std::holds_alternative<std::string>(X);
  std::optional<fk::Frame> opened;
  const fk::Frame* frame = nullptr;
  if (given_path) {
    // Predicting here reads the caller's file in place as well.
    if (o.clean_up_X || here) {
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
  try {
    // The rows the fold models see: the caller's frame without its weight
    // column (a shallow copy, so the caller's frame keeps its columns).
    std::optional<fk::Frame> rows;
    if (frame != nullptr && (o.clean_up_X || !given_path)) {
      if (m.target)
        for (const auto& n : frame->names())
          if (n == *m.target) throw AssertionError(std::string());
      rows = *frame;
      if (m.weight_column)
        if (const auto& ns = rows->names(); std::find(ns.begin(), ns.end(), *m.weight_column) != ns.end())
          rows->delete_column(*m.weight_column);
    } else if (frame != nullptr) {
      rows = *frame;  // the caller's file as it is
    }
    if (here) {
      fk::NdArray out = predict_in_this_process(m, *rows, call_kwargs(m, dir, context), o, proctitle);
      system::set_proctitle(proctitle_orig);
      return out;
    }

    std::string X_path;
    std::pair<std::size_t, std::size_t> X_shape;
    if (frame != nullptr) {
      X_path = own_path(dir, names::kPredictFramePrefix);
      created.push_back(X_path);
      // Read by this host's prediction tasks only and removed with the call.
      storage::write_scratch_dataframe(*rows, X_path);
      X_shape = rows->shape();
    } else {
      X_path = std::get<std::string>(X);
      X_shape = storage::open_dt(X_path).shape();
    }
    rows.reset();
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
    {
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
      ValueMap kw = call_kwargs(m, dir, context);
      kw.set("X_path", X_path);
      kw.set("model_paths", Value::list(std::move(model_paths)));
      kw.set("preds_paths", Value::list(std::move(task_preds)));
      set_options(kw, m, o);
      kw.set("model_type", g.front()->model_type);
      set_fast_approx(kw, o);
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

    const Stitch st = stitch_of(m, o, X_shape.first);
    std::vector<double> acc(st.rows * st.stride(), 0.0);
    for (std::int64_t f = 0; f < m.num_folds; ++f) {
      if (o.fast_approx && f != 0) break;
      for (std::int64_t mi = 0; mi < m.num_models; ++mi) {
        system::set_proctitle(proctitle +
                              pyformat("-stitch_holdout_preds_%d_%d", Value(f + 1), Value(mi + 1)));
        if (o.fast_approx && mi != 0) break;
        const auto& [ref, path] = find_fold(preds_paths, m, f, mi);
        // Contributions are laid out by the fold model's own feature order.
        const std::vector<std::string> have =
            o.pred_contribs ? fold_model_features(*load_fold_model(*ref->bytes, context))
                            : std::vector<std::string>{};
        const fk::NdArray b = to_block(models::ndarray_from_value(storage::load_obj<Value>(path)), K,
                                       o.pred_contribs, st.rows, st.width, m.all_transformed_features, have);
        add_block(acc, b, static_cast<std::size_t>(mi * st.width), st.stride());
      }
    }
    cleanup();
    system::set_proctitle(proctitle_orig);
    return fold_means(std::move(acc), m, o, st);
  } catch (...) {
    cleanup();
    throw;
  }
}

}  // namespace vennelcore::ensemble
