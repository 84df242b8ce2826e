/*
 * Keeps a process-wide table from file path to the frame or bytes held for it. A SpillClaims
 * object enters paths before they are used and removes them when destroyed. Readers ask the table
 * first and may fall back to storage; writers go to disk unless the path is claimed in memory
 * mode, then update the entry of a claimed path. One mutex guards the table, and file access
 * happens outside it.
 */
#include "vennelcore/evolution/union/spill.h"

#include <fmt/format.h>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "vennelcore/storage/files.h"

namespace vennelcore::evolution {

namespace {

// Both optionals empty means claimed but not yet stored.
struct Held {
  SpillMode mode = SpillMode::memory;
  std::optional<framekit::Frame> frame;
  std::optional<std::string> bytes;
};

// The claimed paths of every run in this process.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, Held> held;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::optional<Held> find(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.held.find(path);
  if (it == r.held.end()) return std::nullopt;
  // Copied out under the lock, so a reader can go on using the content after the claim is erased.
  return it->second;
}

std::optional<SpillMode> mode_of(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.held.find(path);
  if (it == r.held.end()) return std::nullopt;
  return it->second.mode;
}

// Stores content under a claimed path; false when nobody claimed it.
template <class Fill>
bool store(const std::string& path, Fill fill) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.held.find(path);
  if (it == r.held.end()) return false;
  // fill runs with the mutex held, so it must not call back into the registry: one thread cannot
  // lock a std::mutex twice.
  fill(it->second);
  return true;
}

// What reading a file that was never written says.
[[noreturn]] void not_written(const std::string& path) {
  storage::raise_os_error(ENOENT, path);
}

void write_frame_file(const framekit::Frame& frame, const std::string& path, RunFileKind kind) {
  if (kind == RunFileKind::durable) {
    storage::write_dataframe(frame, path);
  } else {
    storage::write_scratch_dataframe(frame, path);
  }
}

}  // namespace

namespace detail {

bool claimed(const std::string& path) {
  return mode_of(path).has_value();
}

std::optional<std::string> stored_bytes(const std::string& path) {
  std::optional<Held> h = find(path);
  if (!h) return std::nullopt;
  if (h->bytes) return h->bytes;
  // A memory claim has no file to fall back on, so missing bytes raise ENOENT; under write_through
  // the empty result sends the caller to the file.
  if (h->mode == SpillMode::memory) not_written(path);
  return std::nullopt;
}

}  // namespace detail

SpillClaims::~SpillClaims() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Erasing goes by path alone, so two live scopes must not share a path: the first to end would
  // drop the other's entry.
  for (const std::string& p : paths_) r.held.erase(p);
}

void SpillClaims::claim(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.held[path] = Held{.mode = mode_, .frame = std::nullopt, .bytes = std::nullopt};
  paths_.push_back(path);
}

void SpillClaims::claim_frame(const std::string& path, const framekit::Frame& frame, RunFileKind kind) {
  // The file comes first, so a write that throws leaves the table untouched.
  if (mode_ == SpillMode::write_through) write_frame_file(frame, path, kind);
  hold_frame(path, frame);
}

void SpillClaims::hold_frame(const std::string& path, const framekit::Frame& frame) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.held[path] = Held{.mode = mode_, .frame = frame, .bytes = std::nullopt};
  paths_.push_back(path);
}

framekit::Frame read_run_frame(const std::string& path, const storage::ColumnList& columns) {
  std::optional<Held> h = find(path);
  if (!h || !h->frame) {
    if (h && h->mode == SpillMode::memory) not_written(path);
    return storage::open_dt(path, columns);
  }
  if (!columns) return *h->frame;
  try {
    return h->frame->select(*columns);
  } catch (...) {
    storage::rethrow_as_engine_error();
  }
}

void write_run_frame(const framekit::Frame& frame, const std::string& path, RunFileKind kind) {
  const std::optional<SpillMode> mode = mode_of(path);
  // Disk first here too: a failed write keeps the frame held before. If the claim ended since the
  // lookup, store does nothing.
  if (!mode || *mode == SpillMode::write_through) write_frame_file(frame, path, kind);
  if (mode) store(path, [&](Held& h) { h.frame = frame; });
}

std::string read_run_bytes(const std::string& path) {
  if (auto bytes = detail::stored_bytes(path)) return *bytes;
  return storage::read_file_bytes(path);
}

void write_run_bytes(const std::string& path, std::string_view bytes) {
  const std::optional<SpillMode> mode = mode_of(path);
  if (!mode || *mode == SpillMode::write_through) storage::write_file_replace(path, bytes);
  if (mode) store(path, [&](Held& h) { h.bytes = std::string(bytes); });
}

bool run_file_in_memory(const std::string& path) {
  // An unclaimed path gives an empty optional, which never equals memory, so the answer is false.
  return mode_of(path) == SpillMode::memory;
}

}  // namespace vennelcore::evolution
