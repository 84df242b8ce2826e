#pragma once
// Names and identities of a feature union run's files: the spilled input
// and target, the three files of each gene (munged result, descriptions,
// pipeline), the completion mark of a cached gene and the timing log.
//
// A gene's files are named after its cache identity: "cache" (feature
// cache on) or "" (off), "data.", the data identity, ".gene", the first 20
// hexadecimal digits of the MD5 of the gene's full key, "." and the
// operation. A cached gene counts as present only when its completion mark
// holds the generation of the data the gene reads (the columns it reads of
// the spilled input, and the target), the gene's full key and the
// checksums of its three files as they were when it was computed, and the
// munged frame's column data match their own checksums: input it reads
// rewritten under the same data identity, a gene whose files were left half
// rewritten or damaged, or another gene's file put in its place, is
// recomputed rather than served.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"

namespace vennelcore::evolution {

// Lower-case hexadecimal MD5 of `text` (its UTF-8 bytes).
std::string md5_hex(std::string_view text);

// The first 20 digits of md5_hex(gene_key).
std::string gene_uuid(std::string_view gene_key);
std::string cache_uuid(bool cache, std::string_view data_uuid, std::string_view gene_key,
                       std::string_view operation);
// What the cache files one gene of a genome under: its full key and its id
// in the genome, since its output columns are named after that id. Two
// genomes holding the same gene under different ids share no entry.
std::string gene_cache_key(std::string_view action, std::string_view gene_key);

struct GeneFiles {
  std::filesystem::path dest;      // "final-munged-<id>.bin"
  std::filesystem::path fdesc;     // "final-fdesc-<id>.bin"
  std::filesystem::path pipeline;  // "final-pipeline<id>.bin"
  std::filesystem::path done;      // "final-done-<id>.bin": the completion mark
};
GeneFiles gene_files(const std::filesystem::path& tmp_dir, std::string_view cache_uuid);

// "Xtot_<data_uuid>.<operation>.bin" and "ytot_...".
std::filesystem::path x_spill_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                   std::string_view operation);
std::filesystem::path y_spill_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                   std::string_view operation);
// "<data_uuid>_<operation>trans_timings.txt".
std::filesystem::path timing_log_path(const std::filesystem::path& tmp_dir, std::string_view data_uuid,
                                      std::string_view operation);

// The content identity of a frame file: the checksum its writer recorded
// over the footer (which holds every column buffer's checksum), as hex.
// None when the file is not a complete frame file.
std::optional<std::string> frame_file_generation(const std::filesystem::path& path);
// xxh3 of a whole file's bytes as hex; none when unreadable.
std::optional<std::string> file_generation(const std::filesystem::path& path);
// Whether the frame file at `path` holds exactly `frame` (names, types, row
// count and every column's content); false when it is missing or unreadable.
bool frame_file_holds(const std::filesystem::path& path, const framekit::Frame& frame);

// The data generation one cached gene depends on: the content of the
// columns it reads from the spilled input (`columns` as the gene task reads
// them; none for a gene that reads every column but `target`), whatever the
// other columns of the file hold, then the target's generation after a "/".
// A fresh random text when a column is missing from the file.
std::string gene_generation(const framekit::FrameFileInfo& input,
                            const std::optional<std::vector<std::string>>& columns,
                            const std::optional<std::string>& target, std::string_view target_generation);

// What the cache holds for one gene: nothing complete (`absent`: a file or
// the mark is missing, or the mark is of other data), the gene's own intact
// entry (`hit`), or an entry that must not be served (`bad`, with `why`).
struct GeneCacheCheck {
  enum class State { absent, hit, bad } state = State::absent;
  std::string why;
};
GeneCacheCheck gene_cached(const GeneFiles& files, std::string_view generation, std::string_view gene_key);
// Writes the completion mark (by rename): the data generation, the gene key
// and the checksums of the gene's files as they are now. Removes it.
void mark_gene_done(const GeneFiles& files, std::string_view generation, std::string_view gene_key);
void unmark_gene(const GeneFiles& files);
// Removes the gene's three files and its mark.
void remove_gene_files(const GeneFiles& files);

// Reads of a run's files refuse symbolic links.
bool is_plain_file(const std::filesystem::path& path);

}  // namespace vennelcore::evolution
