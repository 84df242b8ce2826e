#include "vennelcore/host/openblas.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/messages.h"

namespace vennelcore::host {

LddMap get_ldd_dict(const std::string& ldd_out, const std::optional<std::string>& pattern) {
  static const std::regex line_re(R"re(^\t(.*) => (.*) \(0x)re");
  LddMap map;
  for (const std::string& line : split_lines_keep(ldd_out)) {
    std::smatch m;
    if (!std::regex_search(line, m, line_re, std::regex_constants::match_continuous)) continue;
    const std::string name = m[1], path = m[2];
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
    if (it != map.end()) {
      it->second = path;
    } else {
      map.emplace_back(name, path);
    }
  }
  if (!pattern) return map;
  LddMap kept;
  for (const auto& e : map)
    if (e.first.find(*pattern) != std::string::npos) kept.push_back(e);
  return kept;
}

namespace {

std::mutex& lookup_mutex() {
  static std::mutex m;
  return m;
}
PackageLookup& lookup_slot() {
  static PackageLookup l;
  return l;
}

std::optional<std::filesystem::path> lookup(const std::string& package) {
  PackageLookup l;
  {
    std::lock_guard lock(lookup_mutex());
    l = lookup_slot();
  }
  return l ? l(package) : std::nullopt;
}

// The package's site directory: its origin file's directory, one level up.
std::filesystem::path site_dir(const std::filesystem::path& origin) {
  return origin.parent_path().parent_path();
}

struct LddFailed {};

// The first dependency of `file` whose name holds `name`; LddFailed when ldd
// refuses the file. ldd runs to its end, its whole output read.
std::optional<std::string> ldd_find(const std::filesystem::path& file, const std::string& name) {
  const ProgramRun r = run_program({"ldd", file.string()},
                                   {.timeout = std::numeric_limits<double>::infinity(),
                                    .merge_stderr = true,
                                    .max_output = std::numeric_limits<std::size_t>::max()});
  if (r.not_found) throw OSError(r.start_error);
  if (!r.ok()) throw LddFailed{};
  if (!is_valid_utf8(r.out)) throw ValueError("ldd output is not UTF-8");
  const LddMap m = get_ldd_dict(r.out, name);
  if (m.empty()) return std::nullopt;
  return m.front().second;
}

std::optional<std::string> canonical(const std::optional<std::string>& p) {
  if (!p) return std::nullopt;
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(std::filesystem::absolute(*p), ec);
  return ec ? *p : c.string();
}

// Python's int() of a count: a number loses its fraction, a text is read
// as a decimal integer (blanks around it allowed).
std::int64_t openblas_count_of(const Value& n) {
  if (n.is_integral()) return n.as_int();
  if (n.is_double()) {
    const double d = n.as_double();
    if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
    if (std::fabs(d) >= 4.0e18) throw OverflowError("int too long to convert");
    return static_cast<std::int64_t>(std::trunc(d));
  }
  if (n.is_string()) {
    const std::string& s = n.as_string();
    const std::size_t b = s.find_first_not_of(" \t\n\r\f\v");
    const std::string body =
        b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
    const std::size_t first = !body.empty() && (body[0] == '+' || body[0] == '-') ? 1 : 0;
    const bool digits =
        first < body.size() && std::all_of(body.begin() + static_cast<std::ptrdiff_t>(first), body.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw ValueError("invalid literal for int() with base 10: " + core::py_repr_string(s));
    if (body.size() - first > 18) throw OverflowError("int too long to convert");
    return std::stoll(body);
  }
  throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                  n.type_name() + "'");
}

}  // namespace

void set_package_lookup(PackageLookup l) {
  std::lock_guard lock(lookup_mutex());
  lookup_slot() = std::move(l);
}

LibPaths get_libopenblas_libcudnn_paths(bool fatal) {
  LibPaths r;
  if (const auto solver = lookup("qiro4gpu")) {
    const auto candidate = site_dir(*solver) / "_cqiro4gpu_gpu.so";
    if (std::filesystem::is_regular_file(candidate)) {
      try {
        r.libopenblas_path = ldd_find(candidate, "libopenblas");
      } catch (const LddFailed&) {
      }
    }
  }
  const auto tensorflow = lookup("tensorflow");
  if (tensorflow && !r.libopenblas_path) {
    const auto dir = site_dir(*tensorflow) / "tensorflow_cpu";
    if (std::filesystem::exists(dir)) {
      try {
        r.libopenblas_path = ldd_find(dir / "libtensorflow_framework.so", "libopenblas");
      } catch (const LddFailed&) {
      }
    }
  }
  if (fatal && !r.libopenblas_path) throw AssertionError(std::string(messages::kNoOpenblasPath));
  const auto gpu_build = tensorflow ? tensorflow : lookup("tensorflow_gpu");
  if (gpu_build) {
    const auto dir = site_dir(*gpu_build) / "tensorflow_gpu";
    if (std::filesystem::exists(dir)) {
      try {
        r.libcudnn_path = ldd_find(dir / "libtensorflow_framework.so", "libcudnn");
      } catch (const LddFailed&) {
      }
    }
  }
  r.libopenblas_fullpath = canonical(r.libopenblas_path);
  r.libcudnn_fullpath = canonical(r.libcudnn_path);
  return r;
}

namespace {

// The directories the dynamic loader searches: LD_LIBRARY_PATH, those of
// /etc/ld.so.conf (and the files it includes), then the system's own.
std::vector<std::filesystem::path> loader_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
    std::istringstream in(env);
    for (std::string d; std::getline(in, d, ':');)
      if (!d.empty()) dirs.emplace_back(d);
  }
  std::vector<std::filesystem::path> confs{"/etc/ld.so.conf"};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/etc/ld.so.conf.d", ec))
    if (e.path().extension() == ".conf") confs.push_back(e.path());
  std::sort(confs.begin() + 1, confs.end());
  for (const auto& conf : confs) {
    std::ifstream in(conf);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '/') continue;
      dirs.emplace_back(line.substr(0, line.find_first_of(" \t#")));
    }
  }
  for (const char* d : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) dirs.emplace_back(d);
  return dirs;
}

}  // namespace

std::optional<std::string> find_library(const std::string& name) {
  // Found by looking, not by loading: loading OpenBLAS starts its threads.
  const auto dirs = loader_dirs();
  for (const std::string& candidate : {"lib" + name + ".so.0", "lib" + name + ".so"}) {
    for (const auto& d : dirs) {
      std::error_code ec;
      if (std::filesystem::exists(d / candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

OpenBlas::OpenBlas(std::vector<std::optional<std::string>> candidates) : paths_(std::move(candidates)) {
  for (const auto& c : paths_) {
    libpath_ = c;
    handle_ = ::dlopen(c ? c->c_str() : nullptr, RTLD_NOW | RTLD_LOCAL);
    if (handle_) break;
  }
  if (!handle_) throw OSError("[Errno 2] " + std::string(messages::kNoOpenblas));
  get_threads_ = reinterpret_cast<int (*)()>(::dlsym(handle_, "openblas_get_num_threads"));
  get_procs_ = reinterpret_cast<int (*)()>(::dlsym(handle_, "openblas_get_num_procs"));
  set_threads_ = reinterpret_cast<void (*)(int)>(::dlsym(handle_, "openblas_set_num_threads"));
  if (get_threads_) get_threads_();
  if (get_procs_) get_procs_();
}

OpenBlas::~OpenBlas() {
  // The library stays loaded: code may still run on its threads.
}

void OpenBlas::set_num_threads_raw(const Value& n) const {
  const auto set = set_threads_;
  if (!set) throw AttributeError(fmt::format(messages::kMissingSymbol, "openblas_set_num_threads"));
  const std::int64_t count = openblas_count_of(n);
  if (count < INT_MIN || count > INT_MAX) throw OverflowError("int too long to convert");
  set(static_cast<int>(count));
}

void OpenBlas::set_num_threads(const Value& n) const {
  if (!set_threads_) return;
  set_num_threads_raw(n);
}

int OpenBlas::get_num_threads() const {
  return get_threads_ ? get_threads_() : -1;
}
int OpenBlas::get_num_procs() const {
  return get_procs_ ? get_procs_() : -1;
}

void OpenBlas::check_openblas() const {
  if (paths_.empty() || !paths_.front()) throw RuntimeError(std::string(messages::kOpenblasNotInstalled));
}

std::pair<bool, std::string> OpenBlas::can_set_num_threads_openblas() const {
  try {
    // The probe leaves the library at the count it set: every processor
    // the system has online, whatever this process may run on. A system
    // that reports none gives no count to set.
    const long procs = ::sysconf(_SC_NPROCESSORS_ONLN);
    set_num_threads_raw(procs > 0 ? Value(static_cast<std::int64_t>(procs)) : Value());
    return {true, ""};
  } catch (const Error& e) {
    return {false, e.py_str()};
  }
}

namespace {

std::vector<std::optional<std::string>> openblas_system_paths() {
  std::vector<std::optional<std::string>> paths{find_library("openblas")};
  if (auto linked = get_libopenblas_libcudnn_paths().libopenblas_fullpath) paths.push_back(linked);
  return paths;
}

// A count asked for before the library was in the process; -1: none.
std::atomic<int>& pending_count() {
  static std::atomic<int> n{-1};
  return n;
}

// Set once `openblas()` has opened the library (it may be opened locally,
// out of reach of a look-up by name).
std::atomic<bool>& opened() {
  static std::atomic<bool> b{false};
  return b;
}

// The loader's list of loaded objects, read in memory: asking the loader by
// name (RTLD_NOLOAD) would search the library directories and open the
// files at every call. The loader counts the objects it has ever added and
// removed; while neither count has moved since a look found no OpenBLAS,
// that answer holds, and the walk stops at the first object (a thread
// budget asks at every scope, many times a scored row).
struct LoaderLook {
  unsigned long long adds = 0;
  unsigned long long subs = 0;
  bool counted = false;
};

std::mutex& absent_mutex() {
  static std::mutex m;
  return m;
}

// The counts at the last look that found no OpenBLAS (none: no such look).
std::optional<LoaderLook>& absent_at() {
  static std::optional<LoaderLook> at;
  return at;
}

bool openblas_in_process() {
  if (opened()) return true;
  struct Walk {
    LoaderLook now;
    std::optional<LoaderLook> absent;
  } walk;
  {
    const std::lock_guard lock(absent_mutex());
    walk.absent = absent_at();
  }
  // 1: found; 2: nothing loaded or removed since the last look found none.
  const int found = ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t size, void* data) {
        auto& w = *static_cast<Walk*>(data);
        if (!w.now.counted && size >= offsetof(struct dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
          w.now = {.adds = info->dlpi_adds, .subs = info->dlpi_subs, .counted = true};
          if (w.absent && w.absent->adds == w.now.adds && w.absent->subs == w.now.subs) return 2;
        }
        const char* name = info->dlpi_name;
        if (name == nullptr) return 0;
        const char* base = std::strrchr(name, '/');
        return std::strncmp(base ? base + 1 : name, "libopenblas", 11) == 0 ? 1 : 0;
      },
      &walk);
  if (found == 1) return true;
  if (found == 2) return false;
  if (::dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) return true;
  if (walk.now.counted) {
    const std::lock_guard lock(absent_mutex());
    absent_at() = walk.now;
  }
  return false;
}

}  // namespace

const OpenBlas& openblas() {
  static const OpenBlas lib(openblas_system_paths());
  opened() = true;
  static const bool applied = [] {
    const int n = pending_count().exchange(-1);
    if (n >= 0) lib.set_num_threads(Value(n));
    return true;
  }();
  (void)applied;
  return lib;
}

void set_num_threads_when_loaded(int n) {
  if (n < 0) {
    pending_count() = -1;
    return;
  }
  if (openblas_in_process()) {
    openblas().set_num_threads(Value(n));
  } else {
    pending_count() = n;
  }
}

bool openblas_loaded() {
  return openblas_in_process();
}

bool defer_num_threads(int n) {
  if (openblas_in_process()) return false;
  pending_count() = n < 0 ? -1 : n;
  return true;
}

int pending_num_threads() {
  return pending_count().load();
}

NumThreads::NumThreads(const Value& n, const OpenBlas& lib) : lib_(lib), old_(lib.get_num_threads()) {
  lib_.set_num_threads(n);
}

NumThreads::~NumThreads() {
  // The count found on entry goes back, -1 too when it could not be read
  // (the library then takes its own default).
  try {
    lib_.set_num_threads(Value(old_));
  } catch (...) {
  }
}

}  // namespace vennelcore::host
