#include "framekit/csv/csv_assemble.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "framekit/base/thread_pool.h"

namespace framekit::csv {
namespace {

template <class Off>
void fill_strings(const ColumnPart& c, size_t n, size_t r0, size_t b0, Buffer& offsets, Buffer& bytes) {
    Off* dst = offsets.mutable_as<Off>() + r0 + 1;
    if (c.type != CType::str) {
        // Every row NA, all at the chunk's starting byte.
        std::fill_n(dst, n, static_cast<Off>(b0) | kStrNaBit<Off>);
        return;
    }
    // (Empty when the column took the chunk's text over.)
    if (!c.chars.empty()) std::memcpy(bytes.mutable_as<char>() + b0, c.chars.data(), c.chars.size());
    for (size_t r = 0; r < n; ++r) {
        uint64_t e = c.ends[r];
        Off v = static_cast<Off>((e & ~ColumnPart::kNa) + b0);
        if (e & ColumnPart::kNa) v |= kStrNaBit<Off>;
        dst[r] = v;
    }
}

template <class T>
inline bool is_na_value(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return v == std::numeric_limits<T>::min();
}

template <class T>
inline T na_of() {
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::quiet_NaN();
    else
        return std::numeric_limits<T>::min();
}

template <class To, class From>
void convert(const From* src, size_t n, To* dst) {
    if constexpr (std::is_same_v<To, From>) {
        if (n) std::memcpy(dst, src, n * sizeof(To));
    } else {
        for (size_t r = 0; r < n; ++r) dst[r] = is_na_value(src[r]) ? na_of<To>() : static_cast<To>(src[r]);
    }
}

// One chunk's n values of a fixed-width column, from its final-buffer slot
// or its part, in the final element type.
template <class To>
void put_chunk(const ColumnPart& c, size_t n, To* dst) {
    switch (c.sink) {
        case Sink::bool8:
            return convert(reinterpret_cast<const int8_t*>(c.out), n, dst);
        case Sink::int32:
            return convert(reinterpret_cast<const int32_t*>(c.out), n, dst);
        case Sink::int64:
            return convert(reinterpret_cast<const int64_t*>(c.out), n, dst);
        case Sink::float64:
            return convert(reinterpret_cast<const double*>(c.out), n, dst);
        case Sink::part:
            break;
    }
    switch (c.type) {
        case CType::bool_:
            return convert(c.bools.data(), n, dst);
        case CType::int_:
            return convert(c.ints.data(), n, dst);
        case CType::real:
            return convert(c.reals.data(), n, dst);
        case CType::void_:
        case CType::str:
            break;
    }
    std::fill_n(dst, n, na_of<To>());
}

// Whether a final buffer of sink s holds values of stype t.
bool sink_holds(Sink s, SType t) {
    switch (s) {
        case Sink::bool8:
            return t == SType::bool8;
        case Sink::int32:
            return t == SType::int32;
        case Sink::int64:
            return t == SType::int64;
        case Sink::float64:
            return t == SType::float64;
        case Sink::part:
            break;
    }
    return false;
}

// The text of column j, when its chunks wrote into regions of one buffer
// (plan->text_bufs): each chunk's text moved, in order, to where the one
// before it ends, in that buffer; text a chunk kept apart (its region was
// full) is copied in the same way. Each move goes toward the buffer's start
// and never reaches a region not yet moved, provided every chunk's text ends
// no later than the next region starts; otherwise (and without regions)
// null, and the caller copies the text into a buffer of its own. The bytes
// past the text are given back to the system.
std::shared_ptr<Buffer> close_up_text(std::vector<ChunkResult>& chunks, size_t j,
                                      const std::vector<size_t>& byte0, const DirectPlan* plan) {
    const size_t nchunks = chunks.size();
    if (!plan || j >= plan->text_bufs.size() || !plan->text_bufs[j] || plan->text_at[j].size() != nchunks + 1)
        return nullptr;
    const std::vector<size_t>& at = plan->text_at[j];
    for (size_t k = 0; k < nchunks; ++k)
        if (byte0[k + 1] > at[k + 1]) return nullptr;
    std::shared_ptr<Buffer> whole = plan->text_bufs[j];
    char* base = whole->mutable_as<char>();
    for (size_t k = 0; k < nchunks; ++k) {
        TextBuf& t = chunks[k].cols[j].chars;
        if (!t.empty() && t.data() != base + byte0[k]) std::memmove(base + byte0[k], t.data(), t.size());
        t.release();
    }
    const size_t used = byte0[nchunks];
    // Only whole pages inside the buffer: a page it shares with other
    // memory must stay.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(base) + used + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(base) + whole->size()) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return Buffer::view(whole, base, used);
}

}  // namespace

Frame assemble_frame(std::vector<ChunkResult>& chunks, const std::vector<std::string>& names,
                     const DirectPlan* plan, size_t max_threads) {
    size_t nout = names.size();
    size_t nchunks = chunks.size();
    std::vector<size_t> row0(nchunks + 1, 0);
    for (size_t k = 0; k < nchunks; ++k) row0[k + 1] = row0[k] + chunks[k].nrows;
    size_t nrows = row0[nchunks];

    std::vector<CType> types(nout, CType::void_);
    std::vector<SType> stypes(nout);
    std::vector<std::vector<size_t>> byte0(nout);
    for (size_t j = 0; j < nout; ++j) {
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
            case CType::bool_:
                stypes[j] = SType::bool8;
                break;
            case CType::int_:
                stypes[j] = (lo > INT32_MIN && hi <= INT32_MAX) || lo > hi ? SType::int32 : SType::int64;
                break;
            case CType::real:
                stypes[j] = SType::float64;
                break;
            case CType::str: {
                byte0[j].assign(nchunks + 1, 0);
                for (size_t k = 0; k < nchunks; ++k)
                    byte0[j][k + 1] = byte0[j][k] + chunks[k].cols[j].chars.size();
                stypes[j] = byte0[j][nchunks] < (size_t(1) << 31) ? SType::str32 : SType::str64;
                break;
            }
        }
    }

    // Columns already whole in their final buffer: every chunk wrote there,
    // each chunk's rows start where the previous chunk's end, and the
    // final type is the buffer's.
    std::vector<char> in_place(nout, 0);
    bool aligned = plan && plan->slot0.size() == nchunks + 1;
    for (size_t k = 0; aligned && k < nchunks; ++k) aligned = row0[k] == plan->slot0[k];
    for (size_t j = 0; aligned && j < nout; ++j) {
        if (!sink_holds(plan->sinks[j], stypes[j])) continue;
        bool all = true;
        for (size_t k = 0; all && k < nchunks; ++k)
            all = chunks[k].nrows == 0 || chunks[k].cols[j].sink != Sink::part;
        in_place[j] = all;
    }

    std::vector<std::shared_ptr<Buffer>> data(nout), strdata(nout);
    // Text columns are closed up in their buffers side by side, each on a
    // thread of its own.
    std::vector<size_t> texts;
    for (size_t j = 0; j < nout; ++j)
        if (!in_place[j] && is_string(stypes[j])) texts.push_back(j);
    parallel_tasks(
        texts.size(),
        [&](size_t i) {
            const size_t j = texts[i];
            if (auto text = close_up_text(chunks, j, byte0[j], plan)) strdata[j] = std::move(text);
        },
        max_threads);
    for (size_t j = 0; j < nout; ++j) {
        if (in_place[j]) {
            data[j] = plan->bufs[j];
        } else if (is_string(stypes[j])) {
            data[j] = Buffer::allocate((nrows + 1) * elem_size(stypes[j]));
            if (strdata[j]) continue;
            // The text of a column read in one chunk is already whole: the
            // column takes it over rather than a copy.
            if (nchunks == 1 && !chunks[0].cols[j].chars.empty() && !chunks[0].cols[j].chars.in_region()) {
                auto text = std::make_shared<const std::string>(chunks[0].cols[j].chars.take_own());
                chunks[0].cols[j].chars.release();
                const char* at = text->data();
                strdata[j] = Buffer::view(std::move(text), at, byte0[j][nchunks]);
                continue;
            }
            strdata[j] = Buffer::allocate(byte0[j][nchunks]);
        } else {
            data[j] = Buffer::allocate(nrows * elem_size(stypes[j]));
        }
    }

    parallel_tasks(
        nout * nchunks,
        [&](size_t task) {
            size_t j = task / nchunks;
            size_t k = task % nchunks;
            if (in_place[j]) return;
            ColumnPart& c = chunks[k].cols[j];
            size_t n = chunks[k].nrows;
            size_t r0 = row0[k];
            switch (stypes[j]) {
                case SType::bool8:
                    put_chunk(c, n, data[j]->mutable_as<int8_t>() + r0);
                    break;
                case SType::int32:
                    put_chunk(c, n, data[j]->mutable_as<int32_t>() + r0);
                    break;
                case SType::int64:
                    put_chunk(c, n, data[j]->mutable_as<int64_t>() + r0);
                    break;
                case SType::float64:
                    put_chunk(c, n, data[j]->mutable_as<double>() + r0);
                    break;
                case SType::str32:
                    fill_strings<uint32_t>(c, n, r0, byte0[j][k], *data[j], *strdata[j]);
                    break;
                case SType::str64:
                    fill_strings<uint64_t>(c, n, r0, byte0[j][k], *data[j], *strdata[j]);
                    break;
                default:
                    break;
            }
            // Freed here, spread over the workers, rather than all at once on
            // the caller's thread when the chunks go.
            chunks[k].cols[j].release();
        },
        max_threads);

    std::vector<Column> cols;
    cols.reserve(nout);
    for (size_t j = 0; j < nout; ++j) {
        if (is_string(stypes[j])) {
            if (stypes[j] == SType::str32)
                data[j]->mutable_as<uint32_t>()[0] = 0;
            else
                data[j]->mutable_as<uint64_t>()[0] = 0;
            cols.emplace_back(stypes[j], nrows, data[j], strdata[j]);
        } else {
            cols.emplace_back(stypes[j], nrows, data[j]);
        }
    }
    return Frame(std::move(cols), names);
}

}  // namespace framekit::csv
