#pragma once
// Binary frame files: one Frame per file, whatever the name ends with
// (".jay" and ".bin" are the usual names). Columns are stored as their
// buffers, 64-byte aligned, followed by a footer (names, storage types,
// buffer extents, checksums), so that opening maps the file and reads only
// the footer: the cost of an open grows with the number of columns, not
// rows. Each column is loaded from the mapping and checked against its
// checksum the first time its data are used, so a selection of columns
// touches only the pages of those columns. The layout is in
// frame_file_layout.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/base/types.h"
#include "framekit/frame/frame.h"

namespace framekit {

// Why a frame file could not be opened. `not_found` and `truncated` (a file
// still being copied in, or cut short) may pass with time, so callers can
// retry them; the others will not.
enum class FrameFileProblem : uint8_t {
    not_found,    // nothing at the path
    truncated,    // shorter than its own header / tail says, or empty
    corrupt,      // not a frame file, a damaged one (bad footer, checksum), or
                  // one that cannot be read (no permission)
    unsupported,  // a frame directory, or a newer format version
    changed,      // rewritten or cut short in place after it was opened
};

class FrameFileError : public IOError {
public:
    FrameFileError(FrameFileProblem problem, std::filesystem::path path, const std::string& message)
        : IOError(message), problem_(problem), path_(std::move(path)) {}
    FrameFileProblem problem() const { return problem_; }
    bool truncated() const { return problem_ == FrameFileProblem::truncated; }
    const std::filesystem::path& path() const { return path_; }

private:
    FrameFileProblem problem_;
    std::filesystem::path path_;
};

// How a save reaches the disk, as the engine chooses once per process from a
// trial save: `auto_` lets the writer pick its way, `write` asks for plain
// sequential writes. Both give the same bytes and the same guarantees; this
// writer currently takes one way for both.
enum class SaveStrategy : uint8_t { auto_, write };
// "auto" or "write"; ValueError naming the value otherwise.
SaveStrategy save_strategy_from_name(std::string_view name);
std::string_view save_strategy_name(SaveStrategy strategy);

// Whether a save also clears its directory of the temporaries that dead
// writers left behind (temp_file.h), or leaves them to later saves.
enum class StaleTemporaries : uint8_t { sweep, leave };

// Whether a save waits for its data to reach stable storage (`synced`), or
// only makes them visible whole (`scratch`: for files that live no longer
// than the run that writes them, whose loss in a crash loses nothing).
// Readers see the same thing either way: the rename publishes a complete
// file.
enum class Durability : uint8_t { synced, scratch };

// Writes `frame` to `path`: to a temporary name in the same directory, synced
// to disk (unless `durability` is scratch), then renamed over `path`, so
// another process that opens `path` sees either the previous file or the
// complete new one. The directory must exist. Throws IOError naming the path
// on failure (nothing is left behind under the temporary name).
void write_frame_file(const Frame& frame, const std::filesystem::path& path,
                      SaveStrategy strategy = SaveStrategy::auto_,
                      StaleTemporaries stale = StaleTemporaries::sweep,
                      Durability durability = Durability::synced);

// Opens a frame file by memory map. With `columns`, the result holds only
// those columns, in the order given (a name given twice appears twice, made
// unique as Frame does); a name the file lacks throws KeyError naming it and
// the file. Errors of the file itself are FrameFileError. Opening checks the
// header, the footer (with its checksum) and every buffer's extent, and
// reads no column data. The first use of a column's data (any access to its
// buffers' bytes) loads them and checks them against their checksum and, for
// string columns, the offsets: a damaged column then throws FrameFileError
// (corrupt) naming the file and the column, and a file rewritten in place
// since the open throws FrameFileError (changed); either error repeats at
// every later use. Replacing or removing the file by name does not disturb
// a frame already open.
Frame open_frame_file(const std::filesystem::path& path,
                      const std::optional<std::vector<std::string>>& columns = std::nullopt);

// The rows [start, stop) of a frame file, the bounds taken as a slice takes
// them (negative ones count from the end, both clamped to the rows), with
// all its columns. Fixed-width columns are copied from the mapping for
// those rows only, so the cost follows the rows asked for, not the file;
// since a column's checksum covers the whole column, those rows are not
// checked against it (the extents are, at open, and a file changed in place
// still fails). String columns are loaded, and checked, whole.
Frame open_frame_file_rows(const std::filesystem::path& path, int64_t start, int64_t stop);

// The schema of a frame file, read from its footer only, with each column's
// content checksum: the one frame_checksums gives for the column that was
// written, whatever else the file holds.
struct FrameFileInfo {
    uint64_t nrows = 0;
    std::vector<std::string> names;
    std::vector<SType> stypes;
    std::vector<uint64_t> checksums;
};
FrameFileInfo read_frame_file_info(const std::filesystem::path& path);

// The content checksum of each column of `frame`, as a frame file written
// from it records it (computed in memory; nothing is written).
std::vector<uint64_t> frame_checksums(const Frame& frame);

// Loads and checks every column as its first use would, one column at a
// time; throws the FrameFileError of the first column that fails. Returns
// what read_frame_file_info returns, read from the same opening.
FrameFileInfo verify_frame_file(const std::filesystem::path& path);

}  // namespace framekit
