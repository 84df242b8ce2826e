#pragma once
// What the models module asks of the layers beside it (GPU allocation, the
// host's memory, the optional model libraries). Each is a hook with a plain
// default, so this module builds and answers before those layers are wired;
// start-up installs the real ones.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vennelcore::models {

// GPUs one model of `booster` may use (no value: no family named), and the
// id of the first GPU a model uses.
using NumGpusPerModelFn = std::function<std::int64_t(const std::optional<std::string>& booster)>;
using GpuIdFn = std::function<std::int64_t()>;
// Bytes the host has available for new allocations now.
using AvailableMemoryFn = std::function<std::uint64_t()>;

// The default sees no GPU: 0, after refusing a family outside the seven
// when `num_gpus_per_model` is set, as the allocator does.
std::int64_t get_num_gpus_per_model(const std::optional<std::string>& booster = std::nullopt);
// The default: 0.
std::int64_t get_gpu_id();
// The default reads MemAvailable of /proc/meminfo.
std::uint64_t available_memory();

// nullptr restores the default.
void set_num_gpus_per_model_hook(NumGpusPerModelFn fn);
void set_gpu_id_hook(GpuIdFn fn);
void set_available_memory_hook(AvailableMemoryFn fn);

// Which optional model libraries this process can use, bound once at
// start-up (LightGBM: when its family, which runs on the linked XGBoost
// booster, registers; never a GPU build; the network family: once
// `vennel_torch` can be loaded). All false until start-up says otherwise.
struct LibraryFlags {
  bool have_tf = false;
  bool have_gpu_tf = false;
  bool have_lightgbm = false;
  bool have_gpu_lightgbm = false;
};
LibraryFlags library_flags();
// Explicit flags win over the network probe.
void set_library_flags(const LibraryFlags& flags);
// The network family's probe: `have_tf` comes from its first answer that is
// not none (none: the settings leave the family off, ask again later).
void set_network_probe(std::function<std::optional<bool>()> probe);

// The models module's start-up: binds the flags and, when the network
// library is usable, quiets its native logging ("TF_CPP_MIN_LOG_LEVEL" "3",
// or "0" with `debug_print` on).
void setup_models_module(const LibraryFlags& flags);

}  // namespace vennelcore::models
