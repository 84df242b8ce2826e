#pragma once
// Where the files of a feature union run live. Every file of a run has its
// path (spilled input and target, each gene's result, descriptions and
// pipeline), and the gene tasks read and write them through the functions
// below. A run whose tasks all run in this process may claim its paths here:
//
// - `memory`: the file is never written; the frame or bytes stay in this
//   process (a run with the in-process pool whose files nobody else sees:
//   no feature cache, no debug copies, all removed at the end anyway);
// - `write_through`: the file is written as usual and its content also kept
//   here, so that readers in this process need not read it back.
//
// Paths nobody claimed are plain files. A claim lasts until its SpillClaims
// scope ends.
//
//   SpillClaims claims(SpillMode::memory);
//   claims.claim_frame(x_path, X);     // the input, never written
//   claims.claim(dest_path);           // a result a task will store
//   write_run_frame(out, dest_path, RunFileKind::scratch);  // in the task
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::evolution {

enum class SpillMode : std::uint8_t { memory, write_through };

namespace detail {
bool claimed(const std::string& path);
std::optional<std::string> stored_bytes(const std::string& path);
}  // namespace detail

// How a file a run writes must reach the disk: `durable` for debug copies
// kept for people to read, `scratch` for files only the engine's processes
// on this host read back (visible whole through the rename, never synced).
enum class RunFileKind : std::uint8_t { durable, scratch };

class SpillClaims {
 public:
  explicit SpillClaims(SpillMode mode) : mode_(mode) {}
  ~SpillClaims();
  SpillClaims(const SpillClaims&) = delete;
  SpillClaims& operator=(const SpillClaims&) = delete;

  SpillMode mode() const { return mode_; }
  // Claims `path` for content written later.
  void claim(const std::string& path);
  // Claims `path` holding `frame` (written to the file as well under
  // write_through, as `kind` says).
  void claim_frame(const std::string& path, const framekit::Frame& frame, RunFileKind kind);
  // Claims `path` holding `frame` that its file holds already (written by
  // an earlier run): nothing is written.
  void hold_frame(const std::string& path, const framekit::Frame& frame);

 private:
  SpillMode mode_;
  std::vector<std::string> paths_;
};

// A frame file of the run, whole or the listed columns in the order given:
// from memory when claimed and stored, else storage::open_dt (with its
// retries). A column the frame lacks is a KeyError either way.
framekit::Frame read_run_frame(const std::string& path, const storage::ColumnList& columns = std::nullopt);
void write_run_frame(const framekit::Frame& frame, const std::string& path, RunFileKind kind);

// The whole content of an object file of the run; writes one (by rename).
std::string read_run_bytes(const std::string& path);
void write_run_bytes(const std::string& path, std::string_view bytes);

// Whether `path` is held in memory only (never written to disk).
bool run_file_in_memory(const std::string& path);

// An object file of the run: as storage::load_obj / storage::save_obj (a
// plain container) for a path nobody claimed.
template <class T>
T read_run_object(const std::string& path) {
  if (auto bytes = detail::stored_bytes(path)) return storage::load_obj_bytes<T>(*bytes);
  return storage::load_obj<T>(path);
}
template <class T>
void write_run_object(const T& obj, const std::string& path) {
  if (detail::claimed(path)) {
    write_run_bytes(path, storage::dumps_obj(obj));
  } else {
    storage::save_obj(obj, path);
  }
}

}  // namespace vennelcore::evolution
