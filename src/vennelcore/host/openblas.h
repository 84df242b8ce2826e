#pragma once
// The OpenBLAS library under the numeric code: where it is, and its thread
// count. The library is found by the platform's search for "openblas" (the
// loader's own), else through the libraries the GPU solver or TensorFlow
// builds link against; when the search finds nothing, the entry points are
// looked up among the symbols already in the process (an engine that links
// OpenBLAS finds them there). A missing entry point is a normal case: the
// getters then answer -1 and setting does nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::host {

// `ldd` output as an ordered map name -> path ("\t<name> => <path> (0x"),
// the names holding `pattern` when given. A repeated name keeps its place.
using LddMap = std::vector<std::pair<std::string, std::string>>;
LddMap get_ldd_dict(const std::string& ldd_out, const std::optional<std::string>& pattern = std::nullopt);

struct LibPaths {
  std::optional<std::string> libopenblas_path;
  std::optional<std::string> libopenblas_fullpath;
  std::optional<std::string> libcudnn_path;
  std::optional<std::string> libcudnn_fullpath;
};

// Where an installed package's initialisation file lies (none when it is not
// installed): the GPU solver "qiro4gpu", "tensorflow", "tensorflow_gpu". No
// such package exists for this engine by default; tests and embedding hosts
// set one.
using PackageLookup = std::function<std::optional<std::filesystem::path>(const std::string& package)>;
void set_package_lookup(PackageLookup lookup);

// The OpenBLAS and cuDNN libraries those packages link against.
// AssertionError "Did not find path to libopenblas" with `fatal` and none.
LibPaths get_libopenblas_libcudnn_paths(bool fatal = false);

// A file name of "lib<name>.so" that the dynamic loader accepts, none when
// it accepts none.
std::optional<std::string> find_library(const std::string& name);

// An opened library (or the process's own symbols) and its thread entry
// points.
class OpenBlas {
 public:
  // Opens the first candidate that loads (none: the process's own symbols).
  // OSError "Could not locate an OpenBLAS shared library" when none does.
  explicit OpenBlas(std::vector<std::optional<std::string>> candidates);
  ~OpenBlas();
  OpenBlas(const OpenBlas&) = delete;
  OpenBlas& operator=(const OpenBlas&) = delete;

  const std::vector<std::optional<std::string>>& system_paths() const { return paths_; }
  // The candidate that opened (none: the process's own symbols).
  const std::optional<std::string>& libpath() const { return libpath_; }

  // AttributeError when the entry point is missing (before `n` is looked
  // at), TypeError when `n` has no integer form.
  void set_num_threads_raw(const Value& n) const;
  // Does nothing when the entry point is missing.
  void set_num_threads(const Value& n) const;
  // -1 when the entry point was missing when the library was opened.
  int get_num_threads() const;
  int get_num_procs() const;
  bool has_get_num_threads() const { return get_threads_ != nullptr; }
  // RuntimeError "VAZ not installed correctly, cannot find OpenBLAS library"
  // when the platform search found no library.
  void check_openblas() const;
  // (true, "") when the count could be set to the system's online processor
  // count, else (false, why). Leaves the count set.
  std::pair<bool, std::string> can_set_num_threads_openblas() const;

 private:
  std::vector<std::optional<std::string>> paths_;
  std::optional<std::string> libpath_;
  void* handle_ = nullptr;
  int (*get_threads_)() = nullptr;
  int (*get_procs_)() = nullptr;
  // openblas_set_num_threads, looked up once (the library stays loaded).
  void (*set_threads_)(int) = nullptr;
};

// The process's library: the platform search, then the linked paths, opened
// on first use.
const OpenBlas& openblas();
inline void set_num_threads(const Value& n) {
  openblas().set_num_threads(n);
}
inline int get_num_threads() {
  return openblas().get_num_threads();
}
inline int get_num_procs() {
  return openblas().get_num_procs();
}
// Start-up's form: sets the count now when OpenBLAS is already in the
// process, else when `openblas()` first opens it. Loading the library
// starts its threads, so start-up never loads it just to set a count.
// A negative `n` withdraws a count left for a library not opened yet.
void set_num_threads_when_loaded(int n);
// Whether OpenBLAS is in the process now (linked, or opened by `openblas()`).
bool openblas_loaded();
// When OpenBLAS is not in the process: leaves `n` for `openblas()` to set
// when it first opens the library (a negative `n` withdraws a count left)
// and returns true. When it is in: changes nothing and returns false. One
// look at the loaded objects, where !openblas_loaded() followed by
// set_num_threads_when_loaded would take two.
bool defer_num_threads(int n);
// The count left by `set_num_threads_when_loaded` for a library not opened
// yet; -1: none.
int pending_num_threads();

// Sets the thread count for the life of the object and restores the count it
// found (-1 when the library's count cannot be read).
class NumThreads {
 public:
  explicit NumThreads(const Value& n, const OpenBlas& lib = openblas());
  ~NumThreads();
  NumThreads(const NumThreads&) = delete;
  NumThreads& operator=(const NumThreads&) = delete;

 private:
  const OpenBlas& lib_;
  int old_;
};

}  // namespace vennelcore::host
