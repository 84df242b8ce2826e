#pragma once
// The pipeline archive: the ZIP file a saved scoring pipeline lives in, with
// its main record, the ops' tables and models and any nested pipelines.
//
//   PipelineArchive ziph(dir / "pipeline.vexo");
//   ziph.add_entry(join_entry_path(base_dir, "matrix-" + uuid), bytes);
//   ziph.close();
//
// - Every entry comes from memory and is stored uncompressed; nothing is
//   staged in a temporary file, so tables (user categories among them) never
//   sit in a shared temporary directory.
// - An entry name is checked before it is added: no absolute name, no "." or
//   ".." part, no empty part, no NUL, and no name already in the archive.
//   A reader therefore finds each table under exactly the name its record
//   gives, and no entry can point outside the archive's tree.
// - The archive is written to a temporary beside its target and renamed when
//   it is closed (storage::ZipWriter), so a reader never sees half of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::vexo {

class PipelineArchive {
 public:
  // With `reproducible_seed`, the archive's bytes depend on its content
  // alone: the op uuids come from a sequence of that seed (in the form of
  // random version 4 UUIDs) and every entry bears the same time (the ZIP
  // epoch, 1980-01-01). Without it, op uuids are random and entries bear
  // the current time.
  explicit PipelineArchive(const std::filesystem::path& target,
                           std::optional<std::uint64_t> reproducible_seed = std::nullopt);
  PipelineArchive(const PipelineArchive&) = delete;
  PipelineArchive& operator=(const PipelineArchive&) = delete;

  // Adds `data` as the stored entry `name`. Throws ValueError for a name
  // that `check_entry_name` refuses or that is already in the archive; the
  // archive is then unchanged.
  void add_entry(const std::string& name, std::string_view data);

  // Records the rows of a table entry that stand for a null (nothing when
  // `rows` is empty); the writer moves them into the op's step.
  void note_table_nulls(const std::string& name, std::vector<std::int64_t> rows);
  // The null rows noted since the last call, in the order they were noted.
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> take_table_nulls();

  // The uuid of an op's tables, one per `toprotobuf` call.
  std::string op_uuid();

  bool contains(const std::string& name) const { return names_.contains(name); }
  // The entry names in the order they were added.
  const std::vector<std::string>& names() const { return order_; }

  // Writes the central directory and puts the archive in place.
  void close() { zip_.close(); }

 private:
  storage::ZipWriter zip_;
  std::optional<std::mt19937_64> uuid_sequence_;
  std::set<std::string> names_;
  std::vector<std::string> order_;
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> nulls_;
};

// Throws ValueError unless `name` is a relative entry name of non-empty
// parts with no "." or ".." part and no NUL.
void check_entry_name(std::string_view name);

// Throws ValueError unless `part` may stand in front of or inside an entry
// name: empty, or relative with no "." or ".." part, no empty part (one
// trailing "/" is allowed) and no NUL. `what` names the parameter it came
// from ("base_dir", "pwd", "filename").
void check_entry_part(std::string_view part, std::string_view what);

// `dir` and `name` joined as entry paths are: `name` alone when `dir` is
// empty, `dir` and `name` when `dir` ends in "/", else with one "/" between.
std::string join_entry_path(std::string_view dir, std::string_view name);

}  // namespace vennelcore::vexo
