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

#include "framekit/csv_chunk.h"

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

// What the block path keeps from one block to the next within a chunk.
struct BlockState {
    std::vector<BlockField> fields;
    std::vector<const char*> row_start;
    std::string scratch;
};

inline constexpr size_t kBlockRows = 256;

// Parses up to `room` rows (at most kBlockRows) of the rows starting at p
// before `stop` into `cols`, each of which holds `base` rows so far.
// Returns the rows taken and moves p past them; the row at p afterwards
// (if any) is one the block path did not take. Only for reads whose spec
// allows the one-pass row path (ParseSpec::fast).
size_t parse_block(const ParseSpec& spec, const char*& p, const char* stop, size_t room, size_t base,
                   std::vector<ColumnPart>& cols, BlockState& st);

}  // namespace framekit::csv
