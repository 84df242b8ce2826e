#pragma once
// Binary frame files: one Frame per file, whatever the name ends with
// (".jay" and ".bin" are the usual names). Columns are stored as their
// buffers, 64-byte aligned, followed by a footer (names, storage types,
// buffer extents, checksums), so that opening maps the file and builds
// columns that point into the mapping: the cost of an open grows with the
// number of columns, not rows (bar one pass over the offsets of each string
// column), and a selection of columns touches only the pages of those
// columns. The layout is in frame_file_layout.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/errors.h"
#include "framekit/frame.h"
#include "framekit/types.h"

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

// Writes `frame` to `path`: to a temporary name in the same directory, synced
// to disk, then renamed over `path`, so another process that opens `path`
// sees either the previous file or the complete new one. The directory must
// exist. Throws IOError naming the path on failure (nothing is left behind
// under the temporary name).
void write_frame_file(const Frame& frame, const std::filesystem::path& path,
                      SaveStrategy strategy = SaveStrategy::auto_);

// Opens a frame file by memory map. With `columns`, the result holds only
// those columns, in the order given (a name given twice appears twice, made
// unique as Frame does); a name the file lacks throws KeyError naming it and
// the file. Errors of the file itself are FrameFileError. Opening checks the
// header, the footer (with its checksum), every buffer's extent and the
// offsets of string columns (so that a damaged file cannot make a cell read
// outside it), but reads no other column data: to check the data against
// their checksums, call verify_frame_file.
Frame open_frame_file(const std::filesystem::path& path,
                      const std::optional<std::vector<std::string>>& columns = std::nullopt);

// The schema of a frame file, read from its footer only.
struct FrameFileInfo {
    uint64_t nrows = 0;
    std::vector<std::string> names;
    std::vector<SType> stypes;
};
FrameFileInfo read_frame_file_info(const std::filesystem::path& path);

// Reads every buffer and checks it against the checksums of the footer, and
// checks string offsets; throws FrameFileError (corrupt) on a mismatch.
// Costs a full read, so open_frame_file does not do it.
void verify_frame_file(const std::filesystem::path& path);

}  // namespace framekit
