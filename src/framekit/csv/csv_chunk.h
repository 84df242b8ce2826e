#pragma once
// Parsing a run of rows of delimited text into typed per-column parts
// (internal to the CSV reader). A read splits its input into chunks at line
// starts and parses them independently (in parallel): a large read writes
// the values of each chunk straight into its rows of the final column
// buffers where the types allow, and keeps the rest in per-chunk parts that
// are joined afterwards.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/csv/csv_text_buf.h"
#include "framekit/csv/csv_tokenizer.h"
#include "framekit/csv/csv_values.h"

namespace framekit::csv {

// Where a column's values go while a chunk is parsed: the part's own
// vectors, or straight into the read's final column buffer (at the chunk's
// row slot) in that buffer's element type.
enum class Sink : uint8_t { part, bool8, int32, int64, float64 };

inline size_t sink_size(Sink s) {
    switch (s) {
        case Sink::bool8:
            return 1;
        case Sink::int32:
            return 4;
        case Sink::int64:
        case Sink::float64:
            return 8;
        case Sink::part:
            break;
    }
    return 0;
}

// Whether a column of type t can be written into a final buffer of sink s.
inline bool sink_takes(Sink s, CType t) {
    switch (s) {
        case Sink::bool8:
            return t == CType::bool_;
        case Sink::int32:
        case Sink::int64:
            return t == CType::int_;
        case Sink::float64:
            return t == CType::real;
        case Sink::part:
            break;
    }
    return false;
}

// One column's values within one chunk, in the chunk's current type: in the
// vectors below, or (sink other than part) the first nrows elements at
// `out`.
struct ColumnPart {
    CType type = CType::void_;
    size_t nrows = 0;
    Sink sink = Sink::part;
    std::byte* out = nullptr;
    std::vector<int8_t> bools;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    // Strings: end offset of each row into `chars`, the top bit set for NA.
    std::vector<uint64_t> ends;
    TextBuf chars;
    // Range of the integers held (not kept for an int32 sink, whose values
    // all fit int32).
    int64_t imin = INT64_MAX;
    int64_t imax = INT64_MIN;

    static constexpr uint64_t kNa = uint64_t(1) << 63;
    void reset(CType t);
    // Sends the values to `at` from now on (nothing held yet).
    void attach(Sink s, std::byte* at) {
        sink = s;
        out = at;
    }
    // Moves values written to a final buffer into the part's vectors, which
    // then take the rest (a value that the sink cannot hold, a type bump, a
    // chunk with more rows than its slot).
    void detach();
    // Turns the values held so far into type t (void → any, int → real).
    void widen(CType t);
    void push_na();
    void put_int(int64_t x) {
        if (sink == Sink::int32) {
            if (x > INT32_MIN && x <= INT32_MAX) {
                reinterpret_cast<int32_t*>(out)[nrows++] = static_cast<int32_t>(x);
                return;
            }
            detach();
        }
        if (x < imin) imin = x;
        if (x > imax) imax = x;
        if (sink == Sink::int64)
            reinterpret_cast<int64_t*>(out)[nrows] = x;
        else
            ints.push_back(x);
        ++nrows;
    }
    void put_real(double d) {
        if (sink == Sink::float64)
            reinterpret_cast<double*>(out)[nrows] = d;
        else
            reals.push_back(d);
        ++nrows;
    }
    void put_bool(int8_t b) {
        if (sink == Sink::bool8)
            reinterpret_cast<int8_t*>(out)[nrows] = b;
        else
            bools.push_back(b);
        ++nrows;
    }
    // Room for n rows in the current type.
    void reserve(size_t n);
    // Gives the values' memory back (the part keeps its type and counts).
    void release();
};

// What every chunk of one read shares.
struct ParseSpec {
    Tokenizer tok{','};
    size_t ncols = 0;            // fields per line
    std::vector<int> out_index;  // file column → output column, or -1
    size_t nout = 0;
    const NaSet* na = nullptr;
    bool fill = false;
    bool lenient = false;
    // Lenient reads: a quoted field never closed takes the rest of the
    // input (true) or is an error (false).
    bool quote_to_end = true;
    // Rows of plain unquoted fields may be parsed in one pass (see
    // fast_row); off for a blank separator.
    bool fast = false;
    // Some missing-value marker reads as a number ("-999", "inf"): the one
    // pass then looks up every number it reads among the markers, as the
    // general path does before it reads a value.
    bool value_na = false;
    const char* data_end = nullptr;
    // Mean bytes per row of the input's first lines (0: unknown), for
    // sizing a chunk's column buffers before parsing it.
    double bytes_per_row = 0;
    // Per output column, the mean bytes of its fields in those lines (may be
    // empty), for sizing a text column's characters the same way.
    std::vector<double> field_bytes;
    // Types that some chunk has reached, so that chunks starting later
    // begin there and bump less. One per output column; may be null.
    std::atomic<uint8_t>* shared_types = nullptr;
    // Final column buffers that chunks given a RowSlot write into directly:
    // per output column its sink (part: none) and the buffer's start. Empty
    // when the read has none.
    std::vector<Sink> direct_sink;
    std::vector<std::byte*> direct_base;
    // Per output column, the buffer whose regions (RowSlot::text_at) take
    // the characters of a text column; null for none.
    std::vector<char*> text_base;
};

// The rows [row0, row0 + cap) of the final buffers that one chunk may fill.
struct RowSlot {
    size_t row0 = 0;
    size_t cap = 0;
    // Per output column with a text buffer (ParseSpec::text_base), the
    // chunk's region of it: its start and size in bytes. Empty for none.
    std::vector<size_t> text_at;
    std::vector<size_t> text_cap;
};

struct ChunkError {
    enum class Kind : uint8_t { none, too_many, too_few, unbalanced_quote, bad_utf8 };
    Kind kind = Kind::none;
    const char* at = nullptr;  // start of the offending line (or the quote)
    size_t found = 0;          // fields found on that line
};

// Rows of one kind that a chunk read: how many, and where the first starts.
struct RowTally {
    size_t count = 0;
    const char* first = nullptr;
    void add(const char* row) {
        if (count++ == 0) first = row;
    }
};

struct ChunkResult {
    const char* start = nullptr;
    const char* end = nullptr;  // just past the last row parsed
    size_t nrows = 0;
    std::vector<ColumnPart> cols;
    ChunkError error;
    // Lenient reads: the quote that opens a field never closed, whose field
    // took the rest of the input.
    const char* open_quote = nullptr;
    // Rows with fewer fields than ncols, filled with NA; rows with bytes
    // that are not UTF-8, read as U+FFFD (lenient reads).
    RowTally filled;
    RowTally repaired;
};

// Parses the rows that start in [start, stop) (the last one may run past
// stop), at most max_rows of them, starting from `types` (one per output
// column) and bumping as needed. A row with one field more than ncols whose
// last field is empty (a trailing separator) loses that field. Stops at the
// first error and records it.
// With a slot, columns whose type matches their final buffer are written
// there; the others, and all columns past cap rows, go to the parts.
ChunkResult parse_chunk(const ParseSpec& spec, const char* start, const char* stop, std::vector<CType> types,
                        size_t max_rows, const RowSlot* slot = nullptr);

}  // namespace framekit::csv
