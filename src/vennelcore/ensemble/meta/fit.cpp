/*
 * Fits a meta learner in a separate worker, with files carrying the data both ways. The calling
 * side saves the learner and its inputs under fresh paths, passes those paths as the task's
 * arguments, and waits for the path of the fitted learner. The worker side loads them, fits, saves
 * the result and returns where it lies. The task has to be registered under its name before a call
 * can reach it, and the order of the path arguments must match on both sides.
 */
#include "vennelcore/ensemble/meta/fit.h"

#include <chrono>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/meta/booster.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

constexpr std::string_view kTask = "fit_meta_subprocess";

// Wall-clock seconds since the epoch, used both for the logged timings and for the stamp in the
// fitted file's name.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Value fit_meta_task(const pools::TaskCall& call) {
  const Value::List& p = call.args.as_sequence();
  // Model, X and y paths are required strings; the weights path may be absent or null, which means
  // an unweighted fit.
  if (p.size() < 3 || !p.at(0).is_string() || !p.at(1).is_string() || !p.at(2).is_string())
    throw TypeError(std::string(msg::kMetaTaskArgs));
  const std::string model_path = p.at(0).as_string();
  const double t0 = now_seconds();
  auto meta = storage::load_obj<std::shared_ptr<MetaModel>>(model_path);
  const fk::Frame X = storage::open_dt(p.at(1).as_string());
  const fk::NdArray y = models::ndarray_from_value(storage::load_obj<Value>(p.at(2).as_string()));
  std::optional<fk::NdArray> w;
  if (p.size() > 3 && !p.at(3).is_null())
    w = models::ndarray_from_value(storage::load_obj<Value>(p.at(3).as_string()));
  const double t1 = now_seconds();
  logging::print_debug(pyformat(msg::kMetaTimingLoad, Value(t1 - t0)));
  // A booster takes the loaded frame directly, which saves a trip through a matrix and back; other
  // learners get the matrix.
  if (auto* booster = dynamic_cast<BoosterMetaModel*>(meta.get()))
    booster->fit(X, y, w ? &*w : nullptr);
  else
    meta->fit(fk::NdArray::from_frame(X), y, w ? &*w : nullptr);
  const double t2 = now_seconds();
  logging::print_debug(pyformat(msg::kMetaTimingFit, Value(t2 - t1)));
  const std::string name = pyformat(names::kMetaFittedName, Value(py_str(Value(now_seconds()))));
  // A bare file name has an empty parent path, and the result is then named relative to the
  // current directory.
  const std::filesystem::path dir = std::filesystem::path(model_path).parent_path();
  const std::string res = dir.empty() ? name : (dir / name).string();
  storage::save_obj(meta, res);
  // Releasing the learner before the last timing counts its destruction in the save time.
  meta.reset();
  logging::print_debug(pyformat(msg::kMetaTimingSave, Value(now_seconds() - t2)));
  return Value(res);
}

constexpr pools::TaskEntry kMetaFitTasks[] = {
    VZ_TASK(kTask, fit_meta_task),
};

std::string own_path(const std::string& dir, std::string_view prefix) {
  return (std::filesystem::path(dir) / (std::string(prefix) + logging::uuid4_text())).string();
}

}  // namespace

void register_meta_fit_tasks() {
  pools::register_tasks(kMetaFitTasks);
}

std::shared_ptr<MetaModel> fit_meta_in_worker(const MetaModel& meta, const fk::NdArray& XX,
                                              const fk::NdArray& yy, const std::optional<fk::NdArray>& w,
                                              const system::RundriverRuntimeContext& context,
                                              std::size_t rows, std::size_t cols) {
  const std::string dir = context.working_dir.value_or(".");
  std::filesystem::create_directories(dir);
  const std::string model_path = own_path(dir, names::kMetaModelPrefix);
  const std::string X_path = own_path(dir, names::kMetaXPrefix);
  const std::string y_path = own_path(dir, names::kMetaYPrefix);
  std::optional<std::string> w_path;
  if (w) w_path = own_path(dir, names::kMetaWPrefix);
  // Declared ahead of cleanup, which captures by reference and so sees the path once the worker
  // has returned it. Until then it is empty, as w_path stays without weights.
  std::optional<std::string> res;
  auto cleanup = [&] {
    for (const std::optional<std::string>& p :
         {std::optional<std::string>(model_path), std::optional<std::string>(X_path),
          std::optional<std::string>(y_path), w_path, res})
      storage::remove(p);
  };
  try {
    // The pointer merely borrows meta, which the caller owns, hence the deleter that does nothing.
    storage::save_obj(std::shared_ptr<const MetaModel>(&meta, [](const MetaModel*) {}), model_path);
    storage::write_dataframe(BoosterMetaModel::as_frame(XX), X_path);
    storage::save_obj(models::ndarray_to_value(yy), y_path);
    if (w) storage::save_obj(models::ndarray_to_value(*w), *w_path);
    const auto& cfg = config::config();
    pools::OnetaskArgs a;
    a.func = std::string(kTask);
    // The order is the one fit_meta_task reads; a null fourth entry stands for no weights.
    a.args =
        Value::tuple({Value(model_path), Value(X_path), Value(y_path), w_path ? Value(*w_path) : Value()});
    // Scales linearly with the cell count: were the settings 1000 cells and 60, a 200 x 10 frame
    // would give 2000 / 1000 * 60 = 120.
    a.stalled_time_ref = static_cast<double>(rows * cols) / cfg.get_double("stalled_time_nrowscols_ref") *
                         cfg.get_double("stalled_time_ref");
    res = pools::call_subprocess_onetask(std::move(a)).as_string();
    // The learner must be loaded before cleanup, which deletes the file it is read from.
    auto fitted = storage::load_obj<std::shared_ptr<MetaModel>>(*res);
    cleanup();
    return fitted;
  } catch (...) {
    // Removes whatever paths are known by now, then passes the original exception on.
    cleanup();
    throw;
  }
}

}  // namespace vennelcore::ensemble
