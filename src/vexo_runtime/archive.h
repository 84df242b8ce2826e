#pragma once
// Read access to a pipeline archive (a zip file). Opening checks every entry
// name (no absolute name, no ".." segment, no backslash) and every entry's
// size against the largest cap before anything is read, so a hostile archive
// is refused whole rather than half used. Reading an entry bounds it by what
// its kind can need, before any of it is held, and checks its CRC: a damaged
// entry is an error, never scored.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct zip;

namespace vexo_runtime {

// What an entry holds, as the step reading it knows.
enum class EntryKind {
  pipeline,  // a pipeline record (the main one or a nested one)
  table,     // a typed array, a matrix or a vocabulary
  model,     // a booster
};

// Uncompressed bytes per entry kind. A record lists each column and step
// once (a few hundred bytes each), so a pipeline of a hundred thousand
// features stays far below its cap. A table holds one value per category,
// breakpoint, centroid coordinate or term; a column of more than a million
// categories is an identifier to the engine, not a feature. A booster's
// JSON form takes about 82 bytes per node: 3,000 trees of depth 12 (the
// most the engine's settings grow for one output) fill 2.0e9 bytes.
struct ArchiveLimits {
  std::uint64_t pipeline_bytes = std::uint64_t(256) << 20;
  std::uint64_t table_bytes = std::uint64_t(512) << 20;
  std::uint64_t model_bytes = std::uint64_t(2) << 30;

  std::uint64_t cap(EntryKind kind) const;
  // The cap of the largest kind: no entry of any kind may be bigger.
  std::uint64_t largest() const;
};

class Archive {
 public:
  static Archive open_file(const std::string& path, const ArchiveLimits& limits = {});
  // An archive held in memory; `label` names it in messages.
  static Archive open_bytes(std::string bytes, const std::string& label, const ArchiveLimits& limits = {});

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  bool has(const std::string& name) const;
  // The entry's bytes; a missing entry, one over its kind's cap, or one
  // whose data is damaged (CRC, length) is an error naming it. Threads may
  // read at once (they take turns with the archive).
  std::string read(const std::string& name, EntryKind kind) const;
  const std::string& label() const { return label_; }

 private:
  Archive() = default;
  void check_entries();

  struct Closer {
    void operator()(zip* z) const;
  };
  std::unique_ptr<zip, Closer> zip_;
  std::unique_ptr<std::mutex> read_lock_ = std::make_unique<std::mutex>();
  std::shared_ptr<std::string> bytes_;  // backs an archive opened from memory
  std::string label_;
  ArchiveLimits limits_;
};

// Whether an archive entry name is safe to use: relative, no "." or ".."
// segment, no backslash, no empty segment.
bool safe_entry_name(const std::string& name);

}  // namespace vexo_runtime
