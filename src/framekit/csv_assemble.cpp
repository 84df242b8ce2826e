/*
 * Joins the separately parsed chunks into whole columns in three steps. Prefix sums over the
 * chunks first give each one its starting row and, for text columns, its starting byte, while the
 * part types are combined into one final type per column. Buffers of the exact size are then
 * allocated, and parallel tasks each fill one column's slice for one chunk. The slices don't
 * overlap, so the tasks need no locking. The parts are emptied on the way, so the chunks can't be
 * assembled twice.
 */
#include "framekit/csv_assemble.h"

#include <cstring>
#include <limits>

#include "framekit/thread_pool.h"

namespace framekit::csv {
namespace {

// Rebases a chunk's end offsets from its own text to the column's. With b0 = 10 and rows "ab", NA,
// "c", the ends 2, 2, 3 become 12, 12, 13, the middle one with the NA bit moved to the top of Off.
// Writing starts at r0 + 1 because entry r + 1 holds the end of row r.
template <class Off>
void fill_strings(const ColumnPart& c, size_t n, size_t r0, size_t b0, Buffer& offsets, Buffer& bytes) {
    Off* dst = offsets.mutable_as<Off>() + r0 + 1;
    if (c.type != CType::str) {
        // Every row NA, all at the chunk's starting byte.
        std::fill_n(dst, n, static_cast<Off>(b0) | kStrNaBit<Off>);
        return;
    }
    std::memcpy(bytes.mutable_as<char>() + b0, c.chars.data(), c.chars.size());
    for (size_t r = 0; r < n; ++r) {
        uint64_t e = c.ends[r];
        Off v = static_cast<Off>((e & ~ColumnPart::kNa) + b0);
        if (e & ColumnPart::kNa) v |= kStrNaBit<Off>;
        dst[r] = v;
    }
}

}  // namespace

Frame assemble_frame(std::vector<ChunkResult>& chunks, const std::vector<std::string>& names) {
    size_t nout = names.size();
    size_t nchunks = chunks.size();
    std::vector<size_t> row0(nchunks + 1, 0);
    for (size_t k = 0; k < nchunks; ++k) row0[k + 1] = row0[k] + chunks[k].nrows;
    size_t nrows = row0[nchunks];

    std::vector<CType> types(nout, CType::void_);
    std::vector<SType> stypes(nout);
    std::vector<std::vector<size_t>> byte0(nout);
    for (size_t j = 0; j < nout; ++j) {
        // The range starts inverted, so lo > hi still holds when no integer part recorded a value;
        // such a column becomes int32.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const auto& c : chunks) {
            types[j] = csv::combine(types[j], c.cols[j].type);
            if (c.cols[j].type == CType::int_) {
                lo = std::min(lo, c.cols[j].imin);
                hi = std::max(hi, c.cols[j].imax);
            }
        }
        switch (types[j]) {
            case CType::void_:
            case CType::bool_: stypes[j] = SType::bool8; break;
            case CType::int_:
                // INT32_MIN itself is excluded because it marks NA in an int32 column: a real
                // value of -2147483648 makes the column int64.
                stypes[j] = (lo > INT32_MIN && hi <= INT32_MAX) || lo > hi ? SType::int32 : SType::int64;
                break;
            case CType::real: stypes[j] = SType::float64; break;
            case CType::str: {
                // Chunks with 5, 0 and 7 bytes of text give starts 0, 5, 5 and a total of 12.
                byte0[j].assign(nchunks + 1, 0);
                for (size_t k = 0; k < nchunks; ++k) byte0[j][k + 1] = byte0[j][k] + chunks[k].cols[j].chars.size();
                // The limit is 2^31, not 2^32, as the top bit of a 32-bit offset is the NA flag.
                stypes[j] = byte0[j][nchunks] < (size_t(1) << 31) ? SType::str32 : SType::str64;
                break;
            }
        }
    }

    std::vector<std::shared_ptr<Buffer>> data(nout), strdata(nout);
    for (size_t j = 0; j < nout; ++j) {
        if (is_string(stypes[j])) {
            data[j] = Buffer::allocate((nrows + 1) * elem_size(stypes[j]));
            strdata[j] = Buffer::allocate(byte0[j][nchunks]);
        } else {
            data[j] = Buffer::allocate(nrows * elem_size(stypes[j]));
        }
    }

    // One task per column and chunk: with 4 chunks, task 6 is column 1, chunk 2.
    parallel_tasks(nout * nchunks, [&](size_t task) {
        size_t j = task / nchunks;
        size_t k = task % nchunks;
        ColumnPart& c = chunks[k].cols[j];
        size_t n = chunks[k].nrows;
        size_t r0 = row0[k];
        switch (stypes[j]) {
            case SType::bool8: {
                int8_t* dst = data[j]->mutable_as<int8_t>() + r0;
                if (c.type == CType::bool_) std::memcpy(dst, c.bools.data(), n);
                else std::fill_n(dst, n, INT8_MIN);
                break;
            }
            case SType::int32: {
                int32_t* dst = data[j]->mutable_as<int32_t>() + r0;
                // The cast can't lose a value, since int32 was chosen from the range over all
                // chunks. Only the NA marker needs translating, from INT64_MIN to INT32_MIN.
                if (c.type == CType::int_) {
                    for (size_t r = 0; r < n; ++r)
                        dst[r] = c.ints[r] == INT64_MIN ? INT32_MIN : static_cast<int32_t>(c.ints[r]);
                } else {
                    std::fill_n(dst, n, INT32_MIN);
                }
                break;
            }
            case SType::int64: {
                int64_t* dst = data[j]->mutable_as<int64_t>() + r0;
                if (c.type == CType::int_) std::memcpy(dst, c.ints.data(), n * 8);
                else std::fill_n(dst, n, INT64_MIN);
                break;
            }
            case SType::float64: {
                double* dst = data[j]->mutable_as<double>() + r0;
                // Integer parts are converted here when another chunk made the column real; their
                // NA marker must become NaN, or it would turn into a huge negative number.
                if (c.type == CType::real) std::memcpy(dst, c.reals.data(), n * 8);
                else if (c.type == CType::int_) {
                    for (size_t r = 0; r < n; ++r)
                        dst[r] = c.ints[r] == INT64_MIN ? std::numeric_limits<double>::quiet_NaN()
                                                        : static_cast<double>(c.ints[r]);
                } else {
                    std::fill_n(dst, n, std::numeric_limits<double>::quiet_NaN());
                }
                break;
            }
            case SType::str32: fill_strings<uint32_t>(c, n, r0, byte0[j][k], *data[j], *strdata[j]); break;
            case SType::str64: fill_strings<uint64_t>(c, n, r0, byte0[j][k], *data[j], *strdata[j]); break;
            default: break;
        }
        // Freed here, spread over the workers, rather than all at once on
        // the caller's thread when the chunks go.
        chunks[k].cols[j].release();
    });

    std::vector<Column> cols;
    cols.reserve(nout);
    for (size_t j = 0; j < nout; ++j) {
        if (is_string(stypes[j])) {
            // The tasks write entries from 1 on, so the start of row 0 is set here, also when
            // there are no rows.
            if (stypes[j] == SType::str32) data[j]->mutable_as<uint32_t>()[0] = 0;
            else data[j]->mutable_as<uint64_t>()[0] = 0;
            cols.emplace_back(stypes[j], nrows, data[j], strdata[j]);
        } else {
            cols.emplace_back(stypes[j], nrows, data[j]);
        }
    }
    return Frame(std::move(cols), names);
}

}  // namespace framekit::csv
