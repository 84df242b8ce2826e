#include "vennelcore/utils/model_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/console.h"

namespace vennelcore::utils {

namespace {

constexpr const char* kNetworkLibrary = "libvennel_torch.so";

// The network library sits beside the engine's own library: its absolute
// path comes from where this code was loaded, so no search path (and no
// file a user's environment points at) decides which library runs.
std::string network_library_file() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&network_library_path), &info) != 0 && info.dli_fname != nullptr) {
    std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + kNetworkLibrary;
  }
  return std::string("/proc/self/cwd/") + kNetworkLibrary;
}

void*& network_handle() {
  static void* h = nullptr;
  return h;
}

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}
ProbeRunner& probe_runner() {
  static ProbeRunner r;
  return r;
}
LibraryLoader& network_loader() {
  static LibraryLoader l;
  return l;
}
std::function<void()>& session_installer() {
  static std::function<void()> f;
  return f;
}

// The probes' notes go to standard error: standard output carries what a
// command prints as its result (frames, scores, JSON), which a note on a
// library look-up would corrupt. A console that cannot be written does not
// stop a probe.
void console_text(const std::string& text) {
  try {
    system::write_all(2, text);
  } catch (const OSError&) {
  }
}

LoaderFlags select_build(const char* import_setting, const char* library) {
  LoaderFlags flags;
  if (!config::config().get_bool(import_setting)) return flags;
  // No GPU solver library is ever installed beside the builds here, so
  // the selection stops at its look-up, as on a host without it. The
  // library itself is built in: the note is for whoever debugs the
  // selection, not a user whose model loads.
  logging::print_debug(std::string("Did not find ") + library + " or qiro4gpu\n");
  return flags;
}

std::string bool_text(bool b) {
  return core::py_bool_repr(b);
}

ProbeAnswer run_probe(const ProbeTask& probe, const char* what) {
  try {
    ProbeRunner runner;
    {
      std::lock_guard lock(seam_mutex());
      runner = probe_runner();
    }
    return runner ? runner(probe) : probe.body();
  } catch (const std::exception& e) {
    try {
      console_text("Encountered error: " + py_str_of_error(e) + " when trying to detect if have " + what +
                   "\n");
    } catch (...) {
    }
  } catch (...) {
    // Interruptions and exit requests end the probe silently.
  }
  return {};
}

std::optional<ModelkitFlags>& installed_flags() {
  static std::optional<ModelkitFlags> f;
  return f;
}
// Guards `installed_flags` against a pool's start reading it while another
// thread is still probing.
std::mutex& flags_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void load_network_library() {
  LibraryLoader loader;
  {
    std::lock_guard lock(seam_mutex());
    loader = network_loader();
  }
  if (loader) return loader();
  std::lock_guard lock(seam_mutex());
  if (network_handle() != nullptr) return;
  // Kept loaded for the life of the process, as an imported module is.
  const std::string path = network_library_path();
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    throw RuntimeError(why ? why : "cannot load " + path);
  }
  network_handle() = h;
}

std::string network_library_path() {
  return network_library_file();
}

void* network_library_symbol(const char* name) {
  load_network_library();
  std::lock_guard lock(seam_mutex());
  if (network_handle() == nullptr) return nullptr;
  return ::dlsym(network_handle(), name);
}

const LoaderFlags& gbmloader() {
  static const LoaderFlags flags = select_build("enable_lightgbm_import", "lightgbm");
  return flags;
}

const LoaderFlags& tfloader() {
  static const LoaderFlags flags = select_build("enable_tensorflow_import", "tensorflow");
  return flags;
}

ProbeAnswer get_have_lightgbm_subprocess() {
  ProbeAnswer a;
  if (!config::config().get_bool("enable_lightgbm_import")) return a;
  try {
    // The answer's build items are the loader's flags as this worker sees
    // them. The family runs on the booster linked into the engine, which
    // the loader did not select, so both stay false while the library is
    // there.
    const LoaderFlags& f = gbmloader();
    a.gpu = f.got_gpu;
    a.cpu = f.got_cpu;
    a.available = true;
    logging::print_debug("Imported lightgbm for models\n");
  } catch (const std::exception& e) {
    console_text("Could not import lightgbm for models (due to: " + py_str_of_error(e) + ")\n\n");
  }
  return a;
}

ProbeAnswer get_have_tensorflow_subprocess(const std::string& name) {
  ProbeAnswer a;
  if (!config::config().get_bool("enable_tensorflow_import")) return a;
  try {
    const LoaderFlags& f = tfloader();
    a.gpu = f.got_gpu;
    a.cpu = f.got_cpu;
    logging::print_debug("BEGIN: import tf modelfetch");
    load_network_library();
    logging::print_debug("END: import tf modelfetch");
    a.available = true;
    logging::print_debug("Imported tensorflow for " + name + ": CPU=" + bool_text(a.cpu) +
                         " GPU=" + bool_text(a.gpu) + "\n");
  } catch (const std::exception& e) {
    console_text("Could not import tensorflow for " + name + ": CPU=" + bool_text(a.cpu) +
                 " GPU=" + bool_text(a.gpu) + " Exception=" + py_str_of_error(e) + "\n\n");
  }
  return a;
}

ProbeAnswer get_have_lightgbm() {
  return run_probe(ProbeTask{.task = kHaveLightgbmTask,
                             .args = Value::tuple(),
                             .body = [] { return get_have_lightgbm_subprocess(); }},
                   "LightGBM");
}

ProbeAnswer get_have_tensorflow(const std::string& name) {
  return run_probe(ProbeTask{.task = kHaveTensorflowTask,
                             .args = Value::tuple({Value(name)}),
                             .body = [name] { return get_have_tensorflow_subprocess(name); }},
                   "tensorflow");
}

Value probe_answer_to_value(const ProbeAnswer& a) {
  return Value::tuple({Value(a.available), Value(a.gpu), Value(a.cpu)});
}

ProbeAnswer probe_answer_from_value(const Value& v) {
  if (!v.is_sequence()) throw TypeError("cannot unpack non-iterable " + v.type_name() + " object");
  const auto& items = v.as_sequence();
  if (items.size() < 3) {
    throw ValueError("not enough values to unpack (expected 3, got " + std::to_string(items.size()) + ")");
  }
  if (items.size() > 3) throw ValueError("too many values to unpack (expected 3)");
  return ProbeAnswer{.available = items[0].truthy(), .gpu = items[1].truthy(), .cpu = items[2].truthy()};
}

void set_probe_runner(ProbeRunner runner) {
  std::lock_guard lock(seam_mutex());
  probe_runner() = std::move(runner);
}

void set_network_library_loader(LibraryLoader loader) {
  std::lock_guard lock(seam_mutex());
  network_loader() = std::move(loader);
}

const ModelkitFlags& modelkit_flags() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      std::lock_guard lock(flags_mutex());
      if (installed_flags()) return;
    }
    ModelkitFlags f;
    const ProbeAnswer tf = get_have_tensorflow("modelkit");
    f.HAVE_TF = tf.available;
    f.got_gpu_tf = tf.gpu;
    f.got_cpu_tf = tf.cpu;
    f.HAVE_GPU_TF = f.HAVE_TF && f.got_gpu_tf;
    const ProbeAnswer lgb = get_have_lightgbm();
    f.HAVE_LIGHTGBM = lgb.available;
    f.got_gpu_lgbm = lgb.gpu;
    f.got_cpu_lgbm = lgb.cpu;
    f.HAVE_GPU_LIGHTGBM = f.HAVE_LIGHTGBM && f.got_gpu_lgbm;
    std::lock_guard lock(flags_mutex());
    installed_flags() = f;
  });
  return *installed_flags();
}

void set_modelkit_flags(const ModelkitFlags& flags) {
  std::lock_guard lock(flags_mutex());
  installed_flags() = flags;
}

std::optional<ModelkitFlags> known_modelkit_flags() {
  std::lock_guard lock(flags_mutex());
  return installed_flags();
}

Value modelkit_flags_to_value(const ModelkitFlags& f) {
  return Value::dict({{"HAVE_TF", f.HAVE_TF},
                      {"got_gpu_tf", f.got_gpu_tf},
                      {"got_cpu_tf", f.got_cpu_tf},
                      {"HAVE_GPU_TF", f.HAVE_GPU_TF},
                      {"HAVE_LIGHTGBM", f.HAVE_LIGHTGBM},
                      {"got_gpu_lgbm", f.got_gpu_lgbm},
                      {"got_cpu_lgbm", f.got_cpu_lgbm},
                      {"HAVE_GPU_LIGHTGBM", f.HAVE_GPU_LIGHTGBM}});
}

ModelkitFlags modelkit_flags_from_value(const Value& v) {
  ModelkitFlags f;
  f.HAVE_TF = v.get(Value("HAVE_TF")).as_bool();
  f.got_gpu_tf = v.get(Value("got_gpu_tf")).as_bool();
  f.got_cpu_tf = v.get(Value("got_cpu_tf")).as_bool();
  f.HAVE_GPU_TF = v.get(Value("HAVE_GPU_TF")).as_bool();
  f.HAVE_LIGHTGBM = v.get(Value("HAVE_LIGHTGBM")).as_bool();
  f.got_gpu_lgbm = v.get(Value("got_gpu_lgbm")).as_bool();
  f.got_cpu_lgbm = v.get(Value("got_cpu_lgbm")).as_bool();
  f.HAVE_GPU_LIGHTGBM = v.get(Value("HAVE_GPU_LIGHTGBM")).as_bool();
  return f;
}

bool enabled_tensorflow() {
  return config::config().get_string("enable_tensorflow") != "off" && modelkit_flags().HAVE_TF &&
         config::config().get_bool("enable_tensorflow_import");
}

bool enabled_lightgbm() {
  return config::config().get_string("enable_lightgbm") != "off" && modelkit_flags().HAVE_LIGHTGBM &&
         config::config().get_bool("enable_lightgbm_import");
}

void set_cpu_session_installer(std::function<void()> installer) {
  std::lock_guard lock(seam_mutex());
  session_installer() = std::move(installer);
}

void create_cpu_tf_session() {
  logging::print_debug("Creating tf cpu session: pid = " + std::to_string(::getpid()));
  if (config::config().get_bool("use_dummy_pool")) return;
  if (!config::config().get_bool("enable_tensorflow_import") || !modelkit_flags().HAVE_TF) return;
  logging::print_debug("BEGIN: import tf modelkit");
  const bool debug = config::config().get_bool("debug_print");
  ::setenv("TF_CPP_MIN_LOG_LEVEL", debug ? "0" : "3", 1);
  const LoaderFlags& f = tfloader();
  logging::print_debug_items(logging::Items{Value(f.got_cpu), Value(f.got_gpu)});
  load_network_library();
  logging::print_debug("END: import tf modelkit");
  logging::print_debug("BEGIN: import keras modelkit");
  ::setenv("CUDA_DEVICE_ORDER", "PCI_BUS_ID", 1);
  const char* cvd = std::getenv("CUDA_VISIBLE_DEVICES");
  const std::string cvd_backup = cvd ? cvd : "";
  ::setenv("CUDA_VISIBLE_DEVICES", "-1", 1);
  logging::print_debug("Getting tf session: pid=" + std::to_string(::getpid()));
  std::function<void()> installer;
  {
    std::lock_guard lock(seam_mutex());
    installer = session_installer();
  }
  // A failure from here on leaves the GPU list at "-1" for the process.
  if (!installer) throw RuntimeError("the network library registered no CPU session installer");
  installer();
  ::setenv("CUDA_VISIBLE_DEVICES", cvd_backup.c_str(), 1);
  logging::print_debug("END: import keras modelkit");
}

double pred_contribs_stall_ref(const std::optional<DataShape>& train_dt_shape) {
  const double ref = config::config().get_double("stalled_time_ref");
  if (!train_dt_shape) return ref;
  return static_cast<double>(train_dt_shape->first) * static_cast<double>(train_dt_shape->second) /
         config::config().get_double("stalled_time_nrowscols_ref") * ref;
}

}  // namespace vennelcore::utils
