/*
 * Copies a frame's columns into one dense row-major array of float or double. The column types are
 * checked first, then bands of rows are filled in parallel, each value being converted from its
 * column's stored type. The vector overload sizes the array and hands it to the pointer overload.
 */
#include "framekit/matrix/to_matrix.h"

#include <string>

#include "framekit/base/dispatch.h"
#include "framekit/base/thread_pool.h"

namespace framekit {

// `out` must have room for nrows * ncols elements.
template <class T>
void to_matrix(const Frame& frame, T* out) {
    size_t nr = frame.nrows(), nc = frame.ncols();
    // Checking all columns before the first write means a TypeError leaves `out` untouched.
    for (size_t j = 0; j < nc; ++j) {
        SType s = frame.columns()[j].stype();
        if (!is_numeric(s))
            throw TypeError("Cannot convert column `" + frame.names()[j] + "` of type " + std::string(stype_name(s)) +
                            " into a numeric matrix");
    }
    if (nr == 0 || nc == 0) return;
    // Blocks of rows in parallel; within a block, column by column, so each
    // thread reads columns sequentially and writes a cache-sized band of
    // rows.
    constexpr size_t kBlock = 2048;
    // Rounds up: 5000 rows give 3 blocks, the last covering rows 4096 to 4999.
    size_t nblocks = (nr + kBlock - 1) / kBlock;
    parallel_for(0, nblocks, [&](size_t b0, size_t b1) {
        for (size_t blk = b0; blk < b1; ++blk) {
            size_t lo = blk * kBlock, hi = std::min(nr, lo + kBlock);
            for (size_t j = 0; j < nc; ++j) {
                const Column& c = frame.columns()[j];
                dispatch_fixed(c.stype(), [&](auto tag) {
                    using S = typename decltype(tag)::type;
                    const S* src = c.values<S>();
                    T* dst = out + j;
                    for (size_t i = lo; i < hi; ++i) {
                        S v = src[i];
                        // Blocks share no rows, so threads never write the same element.
                        dst[i * nc] = is_na(v) ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(v);
                    }
                    return 0;
                });
            }
        }
    }, 1);
}

template <class T>
std::vector<T> to_matrix(const Frame& frame) {
    std::vector<T> out(frame.nrows() * frame.ncols());
    to_matrix<T>(frame, out.data());
    return out;
}

// The header declares these instantiations extern, so callers link to the ones made here.
template void to_matrix<float>(const Frame&, float*);
template void to_matrix<double>(const Frame&, double*);
template std::vector<float> to_matrix<float>(const Frame&);
template std::vector<double> to_matrix<double>(const Frame&);

}  // namespace framekit
