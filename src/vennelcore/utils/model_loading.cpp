/*
 * Answers whether a stored model can give per-feature contributions, and gets the model libraries
 * ready before a model file is read. The question goes out as a request through the installed
 * one-task call, or runs in place without one. The worker body then asks the installed reader, or
 * loads the model itself, which runs the library preparation first. Both hooks are process-wide
 * and share one mutex.
 */
#include "vennelcore/utils/model_loading.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/utils/messages.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::utils {

namespace {

// Guards both holders below. They are built on first use, so a setter called during another file's
// static initialization finds them constructed.
std::mutex& loading_seam_mutex() {
  static std::mutex m;
  return m;
}
OnetaskCall& onetask_call() {
  static OnetaskCall c;
  return c;
}
PredContribsReader& pred_contribs_reader() {
  static PredContribsReader r;
  return r;
}

void print_flags(std::string_view format, const utils::LoaderFlags& f) {
  logging::print_debug(core::pyformat(format, Value(f.got_cpu), Value(f.got_gpu)));
}

}  // namespace

void prepare_model_libraries() {
  const auto& cfg = config::config();
  const utils::ModelkitFlags& flags = utils::modelkit_flags();
  if (flags.HAVE_TF && cfg.get_string("enable_tensorflow") != "off" &&
      cfg.get_bool("enable_tensorflow_import")) {
    const utils::LoaderFlags& f = utils::tfloader();
    // Network models register their classes for loading from the network
    // library, so it must be in the process before such a file is read.
    utils::load_network_library();
    // Reached only when the load succeeded; a load that throws leaves no line and skips the
    // LightGBM step.
    print_flags(messages::kGotTf, f);
  }
  if (flags.HAVE_LIGHTGBM && cfg.get_string("enable_lightgbm") != "off" &&
      cfg.get_bool("enable_lightgbm_import")) {
    print_flags(messages::kGotLgb, utils::gbmloader());
  }
}

bool have_pred_contribs_subprocess(const std::string& model_path) {
  PredContribsReader reader;
  {
    // Held only for the copy: reading a model can take long, and a reader that called a setter
    // would deadlock on this non-recursive mutex.
    std::lock_guard lock(loading_seam_mutex());
    reader = pred_contribs_reader();
  }
  if (reader) return reader(model_path);
  const ModelPtr model = load_model_obj_gz<ModelPtr>(model_path);
  if (!model) throw AttributeError(std::string(messages::kNoneHasNoPredContribs));
  return model->has_pred_contribs();
}

void set_pred_contribs_reader(PredContribsReader reader) {
  std::lock_guard lock(loading_seam_mutex());
  pred_contribs_reader() = std::move(reader);
}

void set_onetask_call(OnetaskCall call) {
  std::lock_guard lock(loading_seam_mutex());
  onetask_call() = std::move(call);
}

bool have_pred_contribs(const std::string& model_path, const std::optional<utils::DataShape>& train_dt_shape,
                        const logging::LoggerArg& logger) {
  OnetaskRequest req;
  req.logger = logger;
  req.task = kHavePredContribsTask;
  req.args = Value::tuple({Value(model_path)});
  req.stalled_time_ref = utils::pred_contribs_stall_ref(train_dt_shape);
  // Takes the path from the argument tuple instead of capturing the reference, so a copy of the
  // body does not depend on the caller's string.
  req.body = [](const Value& args) {
    return Value(have_pred_contribs_subprocess(args.as_tuple().at(0).as_string()));
  };
  OnetaskCall call;
  {
    std::lock_guard lock(loading_seam_mutex());
    call = onetask_call();
  }
  const Value answer = call ? call(req) : req.body(req.args);
  // No conversion is tried: an answer such as None is an error, not false.
  if (!answer.is_bool()) {
    throw TypeError(fmt::format(fmt::runtime(messages::kNotATruthValue), core::py_repr(answer)));
  }
  return answer.as_bool();
}

}  // namespace vennelcore::utils
