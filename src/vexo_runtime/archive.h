#pragma once
// Read access to a pipeline archive (a zip file). Opening checks every entry
// name (no absolute name, no ".." segment, no backslash) and every entry's
// size against a cap before anything is read, so a hostile archive is refused
// whole rather than half used.
#include <cstdint>
#include <memory>
#include <string>

struct zip;

namespace vexo_runtime {

struct ArchiveLimits {
  // The largest entry, in uncompressed bytes.
  std::uint64_t max_entry_bytes = std::uint64_t(4) << 30;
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
  // The entry's bytes; a missing entry is an error naming it.
  std::string read(const std::string& name) const;
  const std::string& label() const { return label_; }

 private:
  Archive() = default;
  void check_entries();

  struct Closer {
    void operator()(zip* z) const;
  };
  std::unique_ptr<zip, Closer> zip_;
  std::shared_ptr<std::string> bytes_;  // backs an archive opened from memory
  std::string label_;
  ArchiveLimits limits_;
};

// Whether an archive entry name is safe to use: relative, no "." or ".."
// segment, no backslash, no empty segment.
bool safe_entry_name(const std::string& name);

}  // namespace vexo_runtime
