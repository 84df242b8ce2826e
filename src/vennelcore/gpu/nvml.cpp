/*
 * Reads GPU facts through NVML without linking to it. `try_load_nvml` opens the library, fills a
 * table of function pointers and wraps it in an `NvmlBackend`; a host without the library gets a
 * reason instead. The library is initialized only at the first question, in `device_count`, which
 * both overrides call before anything else. Required calls throw through `check`, while optional
 * facts keep the defaults of `GpuDevice` when they cannot be had.
 */
#include "vennelcore/gpu/nvml.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/smi.h"

namespace vennelcore::gpu {

namespace {

// The few types of the library's C interface used here.
using nvmlReturn_t = int;
using nvmlDevice_t = void*;
// The library writes straight into these structs, so field order and types must match its C
// interface; here `free` comes before `used`, unlike in `GpuMemory`.
struct nvmlMemory_t {
  unsigned long long total, free, used;
};
struct nvmlUtilization_t {
  unsigned int gpu, memory;
};
// Belongs to the unsuffixed process-list symbol bound below. The `_v2` and `_v3` symbols write
// larger records, so binding one of them would need another struct.
struct nvmlProcessInfo_v1_t {
  unsigned int pid;
  unsigned long long usedGpuMemory;
};
struct nvmlProcessUtilizationSample_t {
  unsigned int pid;
  unsigned long long timeStamp;
  unsigned int smUtil, memUtil, encUtil, decUtil;
};

// `persistence`, `process_use` and `error_string` may stay null after loading and must be tested
// before a call; the other functions are set in every backend that is built.
struct Api {
  void* handle = nullptr;
  nvmlReturn_t (*init)() = nullptr;
  nvmlReturn_t (*count)(unsigned int*) = nullptr;
  nvmlReturn_t (*by_index)(unsigned int, nvmlDevice_t*) = nullptr;
  nvmlReturn_t (*name)(nvmlDevice_t, char*, unsigned int) = nullptr;
  nvmlReturn_t (*memory)(nvmlDevice_t, nvmlMemory_t*) = nullptr;
  nvmlReturn_t (*utilization)(nvmlDevice_t, nvmlUtilization_t*) = nullptr;
  nvmlReturn_t (*capability)(nvmlDevice_t, int*, int*) = nullptr;
  nvmlReturn_t (*persistence)(nvmlDevice_t, int*) = nullptr;
  nvmlReturn_t (*processes)(nvmlDevice_t, unsigned int*, nvmlProcessInfo_v1_t*) = nullptr;
  nvmlReturn_t (*process_use)(nvmlDevice_t, nvmlProcessUtilizationSample_t*, unsigned int*,
                              unsigned long long) = nullptr;
  const char* (*error_string)(nvmlReturn_t) = nullptr;
};

template <class F>
bool bind(void* h, F& f, const char* name) {
  f = reinterpret_cast<F>(::dlsym(h, name));
  return f != nullptr;
}

class NvmlBackend final : public GpuBackend {
 public:
  explicit NvmlBackend(Api api) : api_(api) {}
  std::string name() const override { return "nvml"; }
  bool query_in_child() const override { return true; }
  // The library's own count is narrowed by `cuda_vis_check`; `devices` uses the count as it is and
  // so lists GPUs whether or not they are visible to this process.
  int visible_count() const override { return cuda_vis_check(static_cast<int>(device_count())).first; }

  std::vector<GpuDevice> devices() const override {
    const unsigned int n = device_count();
    std::vector<GpuDevice> out;
    for (unsigned int i = 0; i < n; ++i) {
      nvmlDevice_t dev = nullptr;
      check(api_.by_index(i, &dev), "nvmlDeviceGetHandleByIndex");
      GpuDevice d;
      d.id = static_cast<int>(i);
      char name[96] = {};
      check(api_.name(dev, name, sizeof name), "nvmlDeviceGetName");
      d.name = name;
      nvmlMemory_t mem{};
      check(api_.memory(dev, &mem), "nvmlDeviceGetMemoryInfo");
      d.memory_total = static_cast<std::int64_t>(mem.total);
      d.memory_used = static_cast<std::int64_t>(mem.used);
      nvmlUtilization_t util{};
      // Not every GPU reports utilization, so a refusal leaves 0 instead of failing the whole
      // inventory.
      if (api_.utilization(dev, &util) == 0) d.utilization = util.gpu;
      check(api_.capability(dev, &d.capability_major, &d.capability_minor),
            "nvmlDeviceGetCudaComputeCapability");
      int mode = 1;
      if (api_.persistence && api_.persistence(dev, &mode) == 0) d.persistence = mode != 0;
      // `np` goes in as the capacity of the buffer and comes back as the number of records
      // written, which is why the loop runs to `np`.
      unsigned int np = 64;
      std::vector<nvmlProcessInfo_v1_t> procs(np);
      if (api_.processes(dev, &np, procs.data()) == 0) {
        for (unsigned int k = 0; k < np; ++k)
          d.processes.push_back({.pid = static_cast<long>(procs[k].pid),
                                 .memory = static_cast<std::int64_t>(procs[k].usedGpuMemory),
                                 .usage = 0});
      }
      if (api_.process_use) {
        unsigned int ns = 64;
        std::vector<nvmlProcessUtilizationSample_t> samples(ns);
        // A last-seen time of 0 asks for all buffered samples. They are matched to the listed
        // processes by pid: samples of other pids are dropped, and of several for one pid the last
        // in the buffer stays.
        if (api_.process_use(dev, samples.data(), &ns, 0) == 0) {
          for (unsigned int k = 0; k < ns; ++k)
            for (auto& p : d.processes)
              if (p.pid == static_cast<long>(samples[k].pid)) p.usage = samples[k].smUtil;
        }
      }
      out.push_back(std::move(d));
    }
    return out;
  }

 private:
  unsigned int device_count() const {
    // Initialization runs once per backend, even with several threads, and its code is kept: after
    // a failed start each later question throws that same error without trying again.
    std::call_once(init_once_, [this] { init_rc_ = api_.init(); });
    check(init_rc_, "nvmlInit");
    unsigned int n = 0;
    check(api_.count(&n), "nvmlDeviceGetCount");
    return n;
  }
  // 0 is NVML's success code. Without `nvmlErrorString` the number stands in for the text, as in
  // "nvmlInit: 9".
  void check(nvmlReturn_t rc, const char* what) const {
    if (rc == 0) return;
    throw RuntimeError(std::string(what) + ": " +
                       (api_.error_string ? api_.error_string(rc) : std::to_string(rc)));
  }

  Api api_;
  mutable std::once_flag init_once_;
  mutable nvmlReturn_t init_rc_ = 0;
};

}  // namespace

// Only loads and binds, so a returned backend proves that the library is there, not that it starts
// or finds a GPU.
NvmlLoad try_load_nvml(const std::string& library) {
  Api a;
  a.handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!a.handle) {
    // `dlerror` clears its message when read, so it is called once and the pointer kept for both
    // the test and the text.
    const char* why = ::dlerror();
    return {.backend = nullptr, .why = why ? why : library + ": cannot be loaded"};
  }
  const char* missing = nullptr;
  // Keeps the first missing name and skips the lookups after it, so the reason names one symbol.
  auto need = [&](auto& f, const char* name) {
    if (!missing && !bind(a.handle, f, name)) missing = name;
  };
  // `dlsym` needs the exported names. The `_v2` suffixes, which NVML's header normally adds
  // through macros, are therefore written out.
  need(a.init, "nvmlInit_v2");
  need(a.count, "nvmlDeviceGetCount_v2");
  need(a.by_index, "nvmlDeviceGetHandleByIndex_v2");
  need(a.name, "nvmlDeviceGetName");
  need(a.memory, "nvmlDeviceGetMemoryInfo");
  need(a.utilization, "nvmlDeviceGetUtilizationRates");
  need(a.capability, "nvmlDeviceGetCudaComputeCapability");
  need(a.processes, "nvmlDeviceGetComputeRunningProcesses");
  if (missing) {
    ::dlclose(a.handle);
    return {.backend = nullptr, .why = library + ": undefined symbol: " + missing};
  }
  // Results are ignored because these three are optional. From here the library stays open, since
  // the backend's pointers lead into it.
  bind(a.handle, a.persistence, "nvmlDeviceGetPersistenceMode");
  bind(a.handle, a.process_use, "nvmlDeviceGetProcessUtilization");
  bind(a.handle, a.error_string, "nvmlErrorString");
  return {.backend = std::make_shared<NvmlBackend>(a)};
}

// Drops the reason; a null pointer means that the library could not be loaded or lacked a required
// symbol.
std::shared_ptr<const GpuBackend> load_nvml_backend() {
  return try_load_nvml().backend;
}

}  // namespace vennelcore::gpu
