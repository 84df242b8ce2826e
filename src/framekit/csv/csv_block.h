#pragma once
// Parsing many plain rows at once (internal to the CSV reader): a scan
// finds the bounds of every field of up to a block of rows, 64 bytes at a
// time, and each column's fields are then parsed in one tight loop of its
// type, so that no field pays for a dispatch on its column or for finding
// its own end. Rows the block path does not take (a quote inside a field,
// a row of another width, a value its column's type does not read) stop
// the block there and are left to the row-by-row path, which reads them
// the same way as it reads every other row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/csv/csv_chunk.h"

namespace framekit::csv {

// One field found by the scan: its content (inside the quotes, for a quoted
// field).
struct BlockField {
    const char* p = nullptr;
    uint32_t n = 0;
    bool quoted = false;
    // The content still holds "" pairs.
    bool escaped = false;
};

// A field as the scan stores it, eight bytes: its offset from the block's
// start and its length, with the two flags in the top bits.
struct PackedField {
    uint32_t off = 0;
    uint32_t len = 0;
    static constexpr uint32_t kQuoted = uint32_t(1) << 31;
    static constexpr uint32_t kEscaped = uint32_t(1) << 30;
    static constexpr uint32_t kMaxLen = kEscaped - 1;
    BlockField at(const char* base) const {
        return {base + off, len & kMaxLen, (len & kQuoted) != 0, (len & kEscaped) != 0};
    }
};

// What the block path keeps from one block to the next within a chunk.
struct BlockState {
    std::vector<PackedField> fields;
    std::vector<const char*> row_start;
    std::string scratch;
    // Rows per block, from the input's mean line length: a block's text and
    // its field bounds stay in the first-level cache while its columns are
    // parsed one after the other.
    size_t rows = 0;
    // The bytes the last scan went over are all ASCII.
    bool ascii = false;
    // The last block stopped at a row it did not take.
    bool stopped = false;
};

inline constexpr size_t kBlockRows = 256;

// Parses up to `room` rows (at most a block) of the rows starting at p
// before `stop` into `cols`, each of which holds `base` rows so far.
// Returns the rows taken and moves p past them; with st.stopped, the row at
// p afterwards is one the block path did not take. Only for reads whose spec
// allows the one-pass row path (ParseSpec::fast).
size_t parse_block(const ParseSpec& spec, const char*& p, const char* stop, size_t room, size_t base,
                   std::vector<ColumnPart>& cols, BlockState& st);

}  // namespace framekit::csv
