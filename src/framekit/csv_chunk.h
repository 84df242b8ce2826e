#pragma once
// Parsing a run of rows of delimited text into typed per-column parts
// (internal to the CSV reader). A read splits its input into chunks at line
// starts, parses them independently (in parallel), and then joins the parts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/csv_tokenizer.h"
#include "framekit/csv_values.h"

namespace framekit::csv {

// One column's values within one chunk, in the chunk's current type.
struct ColumnPart {
    CType type = CType::void_;
    size_t nrows = 0;
    std::vector<int8_t> bools;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    // Strings: end offset of each row into `chars`, the top bit set for NA.
    std::vector<uint64_t> ends;
    std::string chars;
    int64_t imin = INT64_MAX;
    int64_t imax = INT64_MIN;

    static constexpr uint64_t kNa = uint64_t(1) << 63;
    void reset(CType t);
    // Turns the values held so far into type t (void → any, int → real).
    void widen(CType t);
    void push_na();
    // Room for n rows in the current type.
    void reserve(size_t n);
    // Gives the values' memory back (the part keeps its type and counts).
    void release();
};

// What every chunk of one read shares.
struct ParseSpec {
    Tokenizer tok{','};
    size_t ncols = 0;              // fields per line
    std::vector<int> out_index;    // file column → output column, or -1
    size_t nout = 0;
    const NaSet* na = nullptr;
    bool fill = false;
    bool lenient = false;
    // Rows of plain unquoted fields may be parsed in one pass (see
    // fast_row); off for a blank separator and for missing-value markers
    // that read as values (e.g. "-999"), which the one pass cannot see.
    bool fast = false;
    const char* data_end = nullptr;
    // Mean bytes per row of the input's first lines (0: unknown), for
    // sizing a chunk's column buffers before parsing it.
    double bytes_per_row = 0;
    // Types that some chunk has reached, so that chunks starting later
    // begin there and bump less. One per output column; may be null.
    std::atomic<uint8_t>* shared_types = nullptr;
};

struct ChunkError {
    enum class Kind : uint8_t { none, too_many, too_few, unbalanced_quote, bad_utf8 };
    Kind kind = Kind::none;
    const char* at = nullptr;  // start of the offending line (or the quote)
    size_t found = 0;          // fields found on that line
};

struct ChunkResult {
    const char* start = nullptr;
    const char* end = nullptr;  // just past the last row parsed
    size_t nrows = 0;
    std::vector<ColumnPart> cols;
    ChunkError error;
};

// Parses the rows that start in [start, stop) (the last one may run past
// stop), at most max_rows of them, starting from `types` (one per output
// column) and bumping as needed. Stops at the first error and records it.
ChunkResult parse_chunk(const ParseSpec& spec, const char* start, const char* stop, std::vector<CType> types,
                        size_t max_rows);

}  // namespace framekit::csv
