#pragma once
// Which optional model libraries a process can use.
//
// LightGBM's family runs on the XGBoost booster linked into the engine: its
// probe answers available, CPU yes, GPU no (with its import allowed). The network family (what the settings call
// TensorFlow) runs on libtorch inside the `vennel_torch` library; its
// probe answers whether that library can be loaded. There are no GPU builds.
//
// The probes run through one seam (`set_probe_runner`): the pools plug in
// there, in every process, workers too, to run each probe as the one task of
// a fresh worker, so a library whose import crashes or hangs costs only that
// worker. A worker takes its owner's flags from its bootstrap when the owner
// had them (`modelkit_flags_to_value` / `set_modelkit_flags`) and then does
// not probe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::utils {

// The build a loader chose: at most one flag is true.
struct LoaderFlags {
  bool got_cpu = false;
  bool got_gpu = false;
};

// The loaders run once per process on first use. With the import setting
// off nothing is looked up; otherwise, without the GPU solver library's
// install location (never present here), "Did not find <lib> or qiro4gpu"
// is a debug line (print_debug) and both flags stay false.
const LoaderFlags& gbmloader();
const LoaderFlags& tfloader();

// (available, GPU build, CPU build).
struct ProbeAnswer {
  bool available = false;
  bool gpu = false;
  bool cpu = false;
  bool operator==(const ProbeAnswer&) const = default;
};

// Worker bodies: import the library (LightGBM: the linked booster; network
// family: load `vennel_torch`) and report.
ProbeAnswer get_have_lightgbm_subprocess();
ProbeAnswer get_have_tensorflow_subprocess(const std::string& name);

// Caller sides: run the worker body through the probe runner; never raise
// (a failure writes "Encountered error: %s when trying to detect if have
// LightGBM" / "... tensorflow" and answers false, false, false).
ProbeAnswer get_have_lightgbm();
ProbeAnswer get_have_tensorflow(const std::string& name);

// A probe as the runner gets it: the registered worker body, its positional
// arguments (a tuple), and the body itself for a runner that stays in this
// process.
inline constexpr const char* kHaveLightgbmTask = "get_have_lightgbm_subprocess";
inline constexpr const char* kHaveTensorflowTask = "get_have_tensorflow_subprocess";
struct ProbeTask {
  std::string task;
  Value args;
  std::function<ProbeAnswer()> body;
};
using ProbeRunner = std::function<ProbeAnswer(const ProbeTask&)>;
// The answer as it crosses a process boundary: a tuple (available, GPU, CPU).
Value probe_answer_to_value(const ProbeAnswer& a);
// ValueError/TypeError as unpacking three items would give them when `v` is
// not a sequence of exactly three truth values.
ProbeAnswer probe_answer_from_value(const Value& v);
// nullptr restores the in-process runner.
void set_probe_runner(ProbeRunner runner);

// The library-loading hook of the network family: loads `vennel_torch`
// (throws with the loader's message on failure). Tests replace it.
using LibraryLoader = std::function<void()>;
void set_network_library_loader(LibraryLoader loader);
// Loads the network library (through the hook when one is set); throws
// with the loader's message on failure. Loading twice is harmless.
void load_network_library();
// The absolute path the network library is loaded from: beside the
// engine's own library.
std::string network_library_path();
// A symbol of the loaded network library (loading it first); null when a
// test's loader hook stands in for the library or the symbol is missing.
void* network_library_symbol(const char* name);

struct ModelkitFlags {
  bool HAVE_TF = false;
  bool got_gpu_tf = false;
  bool got_cpu_tf = false;
  bool HAVE_GPU_TF = false;
  bool HAVE_LIGHTGBM = false;
  bool got_gpu_lgbm = false;
  bool got_cpu_lgbm = false;
  bool HAVE_GPU_LIGHTGBM = false;
  bool operator==(const ModelkitFlags&) const = default;
};

// Probed once per process on first use (network family first), unless a
// bootstrap installed them.
const ModelkitFlags& modelkit_flags();
void set_modelkit_flags(const ModelkitFlags& flags);
// The flags when this process has them (probed or installed); never probes.
std::optional<ModelkitFlags> known_modelkit_flags();
Value modelkit_flags_to_value(const ModelkitFlags& flags);
ModelkitFlags modelkit_flags_from_value(const Value& v);

// The family switches: the setting not "off", the library available, its
// import allowed.
bool enabled_tensorflow();
bool enabled_lightgbm();

// Sets a CPU-only session for the network family in a worker (see the
// environment variables it sets in the .cpp); returns at once with
// `use_dummy_pool` on, or when the family cannot be imported.
void create_cpu_tf_session();
// Installs the CPU-only session; registered by `vennel_torch`.
void set_cpu_session_installer(std::function<void()> installer);

// The stall reference of the contribution probe: rows x columns /
// `stalled_time_nrowscols_ref` x `stalled_time_ref`, or `stalled_time_ref`
// without a shape.
double pred_contribs_stall_ref(const std::optional<DataShape>& train_dt_shape);

}  // namespace vennelcore::utils
