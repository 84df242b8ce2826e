/*
 * Turns key columns into unsigned integer codes that sort as the values do, then orders or groups
 * rows by those codes. The encode step gives each column codes from 0 to max_code, with NA one
 * above the values in use whether the order is ascending or descending. Several columns are packed
 * into one 64-bit code when their ranges allow it, and are otherwise handled column by column.
 * Ordering is a stable radix sort, so tied rows keep their incoming order, and grouping numbers
 * its groups in key order by a direct table or by that sort. The last part gathers chosen rows
 * from a set of columns.
 */
#include "framekit/ops/keys.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string_view>

#include "framekit/base/dispatch.h"
#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"

namespace framekit::keys {

namespace {

constexpr size_t kKeyGrain = 1 << 16;

// Per-chunk boundaries used by passes that must agree on their chunks.
std::vector<size_t> chunk_bounds(size_t n, size_t grain) {
    // At least one chunk even for no rows, so callers may index the bounds without a test: n = 0
    // gives {0, 0}.
    size_t k = std::max<size_t>(1, parallel_chunks(n, grain));
    std::vector<size_t> b(k + 1);
    // Chunks differ by at most one row and together cover every row: n = 10 in 3 chunks gives 0,
    // 3, 6, 10.
    for (size_t i = 0; i <= k; ++i) b[i] = n * i / k;
    return b;
}

// IEEE floats hold a sign and a magnitude, so plain bits put negatives above positives and in
// reverse. Setting the top bit of positives and inverting negatives repairs both: as 32-bit
// floats, -2.0 gives 0x3FFFFFFF, -1.0 gives 0x407FFFFF and 1.0 gives 0xBF800000. The 32-bit result
// sits in the low half of the return value, so codes of float and double are not on one scale.
template <class T>
uint64_t ordered_bits(T v) {
    if constexpr (std::is_same_v<T, double>) {
        if (v == 0) v = 0;  // -0.0 and 0.0 are one value
        uint64_t u = std::bit_cast<uint64_t>(v);
        return (u & (uint64_t(1) << 63)) ? ~u : (u | (uint64_t(1) << 63));
    } else {
        if (v == 0) v = 0;
        uint32_t u = std::bit_cast<uint32_t>(v);
        return (u & (uint32_t(1) << 31)) ? ~u : (u | (uint32_t(1) << 31));
    }
}

// Integers are widened to 64 bits with their sign before the top bit is flipped, so -1 lands just
// below 0 and an int8 has the same raw code as the int64 of equal value.
template <class T>
uint64_t raw_code(T v) {
    if constexpr (std::is_floating_point_v<T>) return ordered_bits(v);
    else return static_cast<uint64_t>(static_cast<int64_t>(v)) ^ (uint64_t(1) << 63);
}

// Order-preserving value, shifted to start at 0: one pass for the range,
// one to write the codes.
template <class T>
Codes encode_fixed(const Column& col, bool descending) {
    size_t n = col.nrows();
    const T* src = col.values<T>();
    auto bounds = chunk_bounds(n, kKeyGrain);
    size_t k = bounds.size() - 1;
    std::vector<uint64_t> lo(k, UINT64_MAX), hi(k, 0);
    // Vectors of char, not bool: tasks write neighbouring entries at the same time, and a packed
    // vector<bool> would have them share bytes.
    std::vector<char> na(k, 0), any(k, 0);
    parallel_tasks(k, [&](size_t t) {
        uint64_t l = UINT64_MAX, h = 0;
        bool anyna = false, anyv = false;
        for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
            T v = src[i];
            if (is_na(v)) {
                anyna = true;
                continue;
            }
            uint64_t u = raw_code(v);
            l = std::min(l, u);
            h = std::max(h, u);
            anyv = true;
        }
        lo[t] = l;
        hi[t] = h;
        na[t] = anyna;
        any[t] = anyv;
    });
    uint64_t l = UINT64_MAX, h = 0;
    bool any_na = false, any_value = false;
    for (size_t t = 0; t < k; ++t) {
        any_na |= na[t] != 0;
        if (!any[t]) continue;
        any_value = true;
        l = std::min(l, lo[t]);
        h = std::max(h, hi[t]);
    }
    // With no values at all, l and h still hold their start values and h - l would wrap round to
    // 1. Zeroing both makes maxv 0, so an all-NA column gets code 1 throughout.
    if (!any_value) l = h = 0;
    // For values 5, 7, NA, 9 the span maxv is 4. Ascending codes are 0, 2, 5, 4 and descending
    // ones 4, 2, 5, 0: NA stays last both ways. Gaps between values remain as gaps between codes.
    uint64_t maxv = h - l;
    Codes c;
    c.codes = PodArray<uint64_t>(n);
    uint64_t* d = c.codes.data();
    parallel_for(
        0, n,
        [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                T v = src[i];
                if (is_na(v))
                    d[i] = maxv + 1;
                else
                    d[i] = descending ? h - raw_code(v) : raw_code(v) - l;
            }
        },
        kKeyGrain);
    c.has_na = any_na;
    // The NA code counts only when an NA occurs, which keeps the code range, and with it the
    // number of bits to sort, as small as the data allows.
    c.max_code = maxv + (any_na ? 1 : 0);
    return c;
}

// Open-addressing map from text to a dense id, keeping each key's hash so
// that growing never rehashes the text.
class StrIdMap {
public:
    // The capacity must stay a power of two, since mask_ = cap - 1 picks the slot. It starts at
    // 1024 and only doubles.
    StrIdMap() { rehash(1024); }
    // Linear probing from the hash's slot. The hash is compared before the text, and the text
    // still decides, so different strings with equal hashes get separate ids. Only the view is
    // stored, so the characters behind it must outlive the map.
    uint32_t find_or_insert(std::string_view s, uint64_t h) {
        size_t i = static_cast<size_t>(h) & mask_;
        for (;;) {
            Slot& sl = slots_[i];
            if (sl.id == kEmpty) break;
            if (sl.hash == h && keys_[sl.id] == s) return sl.id;
            i = (i + 1) & mask_;
        }
        // Ids count up in order of first insertion and index both keys_ and hashes_, so the two
        // vectors must grow together.
        uint32_t id = static_cast<uint32_t>(keys_.size());
        slots_[i] = {h, id};
        keys_.push_back(s);
        hashes_.push_back(h);
        // At most half of the slots are ever filled, so a probe always reaches an empty slot and
        // the search loop ends.
        if (keys_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
        return id;
    }
    const std::vector<std::string_view>& keys() const { return keys_; }
    const std::vector<uint64_t>& hashes() const { return hashes_; }

private:
    // No real id reaches this value, because encode refuses columns of UINT32_MAX rows or more and
    // there are never more ids than rows.
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint64_t hash;
        uint32_t id;
    };
    // Stored keys are known to be distinct, so each goes into the first free slot with no text
    // comparison.
    void rehash(size_t cap) {
        slots_.assign(cap, Slot{0, kEmpty});
        mask_ = cap - 1;
        for (uint32_t id = 0; id < keys_.size(); ++id) {
            size_t i = static_cast<size_t>(hashes_[id]) & mask_;
            while (slots_[i].id != kEmpty) i = (i + 1) & mask_;
            slots_[i] = {hashes_[id], id};
        }
    }
    std::vector<Slot> slots_;
    std::vector<std::string_view> keys_;
    std::vector<uint64_t> hashes_;
    size_t mask_ = 0;
};

// Ranks of strings in byte order: per-chunk maps give local ids, one global
// map joins the chunks' distinct values, and only the distinct values are
// sorted.
template <class Off>
Codes encode_str(const Column& col, bool descending) {
    size_t n = col.nrows();
    const Off* off = col.values<Off>();
    const char* chars = col.chars();
    // One chunk for every 2^15 rows, rounded up, but no more than there are threads, since each
    // chunk carries its own map. With 8 threads, 100,000 rows make 4 chunks of 25,000.
    size_t k = std::max<size_t>(1, std::min(static_cast<size_t>(get_nthreads()), (n + (1 << 15) - 1) / (1 << 15)));
    std::vector<size_t> bounds(k + 1);
    for (size_t t = 0; t <= k; ++t) bounds[t] = n * t / k;
    PodArray<uint32_t> ids(n);
    std::vector<StrIdMap> local(k);
    std::vector<char> na(k, 0);
    parallel_tasks(k, [&](size_t t) {
        StrIdMap& map = local[t];
        for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
            Off e = off[i + 1];
            // A row's NA flag is a bit in its end offset. UINT32_MAX stands for NA in ids until
            // the final codes are written.
            if (e & kStrNaBit<Off>) {
                ids[i] = UINT32_MAX;
                na[t] = 1;
                continue;
            }
            // The start offset is the previous row's end, so it may carry that row's NA flag and
            // must be masked. The end offset has just been tested and has no flag.
            Off s = off[i] & ~kStrNaBit<Off>;
            std::string_view v(chars + s, static_cast<size_t>(e - s));
            ids[i] = map.find_or_insert(v, XXH3_64bits(v.data(), v.size()));
        }
    });
    StrIdMap global;
    std::vector<std::vector<uint32_t>> to_global(k);
    for (size_t t = 0; t < k; ++t) {
        const auto& keys = local[t].keys();
        const auto& hs = local[t].hashes();
        to_global[t].resize(keys.size());
        // Hashes from the chunk maps are reused, so no string is hashed twice. Global ids depend
        // on how the rows were chunked, but the ranks made from them depend on the text alone.
        for (size_t j = 0; j < keys.size(); ++j) to_global[t][j] = global.find_or_insert(keys[j], hs[j]);
    }
    const auto& all = global.keys();
    std::vector<uint32_t> by_value(all.size());
    std::iota(by_value.begin(), by_value.end(), 0u);
    std::sort(by_value.begin(), by_value.end(), [&](uint32_t a, uint32_t b) { return all[a] < all[b]; });
    std::vector<uint64_t> rank(all.size());
    // If b, a, c arrive in that order, their ids are 0, 1, 2 and by_value is 1, 0, 2. The ranks by
    // id are then 1, 0, 2 ascending and 1, 2, 0 descending.
    for (size_t r = 0; r < by_value.size(); ++r) rank[by_value[r]] = descending ? all.size() - 1 - r : r;
    bool any_na = std::find(na.begin(), na.end(), 1) != na.end();
    // One above the highest rank in either direction. If every row is NA, this is 0 and the column
    // has a single code.
    uint64_t na_code = all.size();
    Codes c;
    c.codes = PodArray<uint64_t>(n);
    parallel_tasks(k, [&](size_t t) {
        const auto& tg = to_global[t];
        for (size_t i = bounds[t]; i < bounds[t + 1]; ++i)
            c.codes[i] = ids[i] == UINT32_MAX ? na_code : rank[tg[ids[i]]];
    });
    uint64_t maxv = all.empty() ? 0 : all.size() - 1;
    c.has_na = any_na;
    c.max_code = any_na ? na_code : maxv;
    if (!any_na && all.empty()) c.max_code = 0;
    return c;
}

// One LSD pass over `digit` bits at `shift`, stable.
template <class K>
void radix_pass(const K* kin, const RowIdx* iin, K* kout, RowIdx* iout, int shift, int digit,
                const std::vector<size_t>& bounds, std::vector<size_t>& hist) {
    size_t nb = size_t(1) << digit;
    size_t k = bounds.size() - 1;
    K mask = static_cast<K>(nb - 1);
    // One row of nb counters per chunk, so tasks count without sharing any. The scatter below must
    // use the same bounds, as its start positions come from these counts.
    hist.assign(k * nb, 0);
    parallel_tasks(k, [&](size_t t) {
        size_t* h = hist.data() + t * nb;
        for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) ++h[(kin[i] >> shift) & mask];
    });
    size_t pos = 0;
    // Digits run in the outer loop and chunks in the inner one, so equal digits from an earlier
    // chunk land first, which keeps the pass stable. Each chunk also gets its own output ranges
    // and needs no locks. If chunks 0 and 1 hold 2 and 1 keys of digit 0, and 1 and 3 of digit 1,
    // the starts are 0 and 2, then 3 and 4.
    for (size_t b = 0; b < nb; ++b)
        for (size_t t = 0; t < k; ++t) {
            size_t c = hist[t * nb + b];
            hist[t * nb + b] = pos;
            pos += c;
        }
    parallel_tasks(k, [&](size_t t) {
        size_t* h = hist.data() + t * nb;
        for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
            size_t p = h[(kin[i] >> shift) & mask]++;
            kout[p] = kin[i];
            iout[p] = iin ? iin[i] : static_cast<RowIdx>(i);
        }
    });
}

PodArray<RowIdx> identity(size_t n) {
    PodArray<RowIdx> id(n);
    RowIdx* d = id.data();
    parallel_for(
        0, n,
        [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) d[i] = static_cast<RowIdx>(i);
        },
        kKeyGrain);
    return id;
}

// Stable LSD radix sort of `keys` (consumed); `idx` holds the rows the keys
// belong to, or is empty for rows 0..n-1.
template <class K>
PodArray<RowIdx> radix_sort(PodArray<K> keys, PodArray<RowIdx> idx, int bits) {
    size_t n = keys.size();
    bool have_idx = !idx.empty();
    // Zero bits means that all keys are equal, so the incoming order is already the answer.
    if (bits == 0 || n < 2) return have_idx ? std::move(idx) : identity(n);
    // Few rows do not repay the histograms. This sort is stable too, so both paths give the same
    // order.
    if (n < 1024) {
        std::vector<RowIdx> pos(n);
        std::iota(pos.begin(), pos.end(), RowIdx(0));
        std::stable_sort(pos.begin(), pos.end(), [&](RowIdx a, RowIdx b) { return keys[a] < keys[b]; });
        PodArray<RowIdx> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = have_idx ? idx[pos[i]] : pos[i];
        return out;
    }
    // Digits have at most 11 bits, which limits a chunk to 2048 counters, and the bits are spread
    // evenly over the passes: 24 bits take 3 passes of 8, not 11, 11 and 2.
    int passes = (bits + 10) / 11;
    int digit = (bits + passes - 1) / passes;
    auto bounds = chunk_bounds(n, kKeyGrain);
    std::vector<size_t> hist;
    PodArray<K> k2(n);
    PodArray<RowIdx> i2(n);
    // The first pass does not read this array, but the swap after it makes it the output buffer of
    // the second pass.
    if (!have_idx) idx = PodArray<RowIdx>(n);
    bool first = !have_idx;
    for (int p = 0; p < passes; ++p) {
        radix_pass<K>(keys.data(), first ? nullptr : idx.data(), k2.data(), i2.data(), p * digit, digit, bounds, hist);
        first = false;
        keys.swap(k2);
        idx.swap(i2);
    }
    return idx;
}

// The sort overwrites its keys, so it works on this copy. Narrowing to 32 bits loses nothing only
// because callers choose it when the codes fit in 32 bits. With an order given, entry i is the
// code of row order[i].
template <class K>
PodArray<K> gather_keys(std::span<const uint64_t> codes, const RowIdx* order, size_t n) {
    PodArray<K> k(n);
    K* d = k.data();
    parallel_for(
        0, n,
        [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) d[i] = static_cast<K>(codes[order ? order[i] : i]);
        },
        kKeyGrain);
    return k;
}

}  // namespace

// UINT32_MAX rows are refused as well, which leaves that value free to mark an empty entry in the
// tables here.
void check_rows(size_t nrows) {
    if (nrows >= UINT32_MAX) throw ValueError("Frames of 2^32 rows or more are not supported");
}

// A highest code of 0 needs no bits, 5 needs 3 and 8 needs 4.
int bits_for(uint64_t max_code) { return max_code == 0 ? 0 : static_cast<int>(std::bit_width(max_code)); }

// Codes are relative to the column's own smallest value or its own set of strings, so codes from
// two separate calls cannot be compared with each other.
Codes encode(const Column& c, bool descending) {
    check_rows(c.nrows());
    if (is_string(c.stype()))
        return dispatch_str(c.stype(), [&](auto tag) { return encode_str<typename decltype(tag)::type>(c, descending); });
    return dispatch_fixed(c.stype(), [&](auto tag) { return encode_fixed<typename decltype(tag)::type>(c, descending); });
}

// The bits must cover the highest code, because the radix passes do not look above them. Codes
// that fit are sorted as 32-bit keys, which halves the key bytes moved in each pass.
PodArray<RowIdx> radix_order(std::span<const uint64_t> codes, int bits) {
    check_rows(codes.size());
    if (bits <= 32) return radix_sort<uint32_t>(gather_keys<uint32_t>(codes, nullptr, codes.size()), {}, bits);
    return radix_sort<uint64_t>(gather_keys<uint64_t>(codes, nullptr, codes.size()), {}, bits);
}

// Codes are looked up by row number, while the result is a rearrangement of the rows in `order`,
// with ties left as they stood there. The order is copied first, so a caller may assign the result
// over its source.
PodArray<RowIdx> radix_reorder(std::span<const uint64_t> codes, int bits, std::span<const RowIdx> order) {
    size_t n = order.size();
    PodArray<RowIdx> idx(n);
    std::copy(order.begin(), order.end(), idx.data());
    if (bits <= 32) return radix_sort<uint32_t>(gather_keys<uint32_t>(codes, order.data(), n), std::move(idx), bits);
    return radix_sort<uint64_t>(gather_keys<uint64_t>(codes, order.data(), n), std::move(idx), bits);
}

// Packs the codes as digits of a mixed-base number, the first part being the most significant, so
// comparing packed codes compares the parts in turn. With highest codes 2 and 4, the pair (1, 3)
// becomes 1 * 5 + 3 = 8 and max_code is 14. On false, neither out nor max_code has been written.
bool combine(const std::vector<Codes>& parts, PodArray<uint64_t>& out, uint64_t& max_code) {
    unsigned __int128 range = 1;
    for (const auto& p : parts) {
        range *= static_cast<unsigned __int128>(p.max_code) + 1;
        if (range > (static_cast<unsigned __int128>(1) << 64)) return false;
    }
    max_code = static_cast<uint64_t>(range - 1);
    size_t n = parts.empty() ? 0 : parts[0].codes.size();
    out = PodArray<uint64_t>(n);
    uint64_t* o = out.data();
    parallel_for(
        0, n,
        [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) o[i] = 0;
            for (const auto& p : parts) {
                uint64_t m = p.max_code + 1;
                const uint64_t* c = p.codes.data();
                for (size_t i = b; i < e; ++i) o[i] = o[i] * m + c[i];
            }
        },
        kKeyGrain);
    return true;
}

// The first part is the major key, and rows equal in all parts stay in row order.
PodArray<RowIdx> order_by(const std::vector<Codes>& parts, size_t nrows) {
    check_rows(nrows);
    if (parts.empty()) return identity(nrows);
    if (parts.size() == 1) return radix_order(parts[0].codes.span(), bits_for(parts[0].max_code));
    PodArray<uint64_t> comp;
    uint64_t maxc;
    if (combine(parts, comp, maxc)) return radix_order(comp.span(), bits_for(maxc));
    // When the parts do not fit in one code, the sort goes from the least significant part to the
    // first. This relies on every sort being stable: each one keeps the order of the later parts
    // among its ties.
    PodArray<RowIdx> order = radix_order(parts.back().codes.span(), bits_for(parts.back().max_code));
    for (size_t k = parts.size() - 1; k-- > 0;)
        order = radix_reorder(parts[k].codes.span(), bits_for(parts[k].max_code), order.span());
    return order;
}

// Both paths below number groups in ascending key order and record each group's lowest row in
// first_row, so the choice between them cannot be seen in the result.
Groups group(const std::vector<Codes>& parts, size_t nrows) {
    check_rows(nrows);
    Groups g;
    g.gid = PodArray<RowIdx>(nrows);
    if (nrows == 0) return g;
    if (parts.empty()) {
        std::fill(g.gid.begin(), g.gid.end(), RowIdx(0));
        g.ngroups = 1;
        g.first_row = {0};
        return g;
    }
    PodArray<uint64_t> comp_store;
    const uint64_t* comp = nullptr;
    uint64_t maxc = 0;
    bool combined;
    if (parts.size() == 1) {
        combined = true;
        comp = parts[0].codes.data();
        maxc = parts[0].max_code;
    } else {
        combined = combine(parts, comp_store, maxc);
        comp = comp_store.data();
    }
    RowIdx* gid = g.gid.data();
    // The table may have about twice as many entries as there are rows, or 65536 for small frames:
    // a million rows allow codes up to 1,999,999. `combined` has to be tested too, since a failed
    // combine leaves maxc at 0, which would pass both size tests.
    if (combined && maxc < std::max<uint64_t>(uint64_t(nrows) * 2, 1 << 16) && maxc < (uint64_t(1) << 30)) {
        // Dense codes: a direct table from code to group, in code order.
        std::vector<RowIdx> table(maxc + 1, UINT32_MAX);
        // Runs on one thread in row order, so the row kept for a code is its lowest.
        for (size_t i = 0; i < nrows; ++i) {
            RowIdx& t = table[comp[i]];
            if (t == UINT32_MAX) t = static_cast<RowIdx>(i);
        }
        // Walking the codes upwards gives the key order. Codes 4, 0, 4, 2 make first_row 1, 3, 0
        // and group ids 2, 0, 2, 1.
        std::vector<RowIdx> gid_of(maxc + 1, UINT32_MAX);
        for (uint64_t c = 0; c <= maxc; ++c) {
            if (table[c] == UINT32_MAX) continue;
            gid_of[c] = static_cast<RowIdx>(g.ngroups++);
            g.first_row.push_back(table[c]);
        }
        parallel_for(
            0, nrows,
            [&](size_t b, size_t e) {
                for (size_t i = b; i < e; ++i) gid[i] = gid_of[comp[i]];
            },
            kKeyGrain);
        return g;
    }
    PodArray<RowIdx> order = combined ? radix_order(std::span<const uint64_t>(comp, nrows), bits_for(maxc))
                                      : order_by(parts, nrows);
    // Equal keys are adjacent after the sort, so comparing a row with the one before it finds each
    // group's start. Without a packed code, every part has to agree.
    auto same = [&](RowIdx a, RowIdx b) {
        if (combined) return comp[a] == comp[b];
        for (const auto& p : parts)
            if (p.codes[a] != p.codes[b]) return false;
        return true;
    };
    for (size_t i = 0; i < nrows; ++i) {
        RowIdx r = order[i];
        if (i == 0 || !same(order[i - 1], r)) {
            g.first_row.push_back(r);
            ++g.ngroups;
        }
        gid[r] = static_cast<RowIdx>(g.ngroups - 1);
    }
    return g;
}

namespace {

// Fixed-width columns are cheap per row: many of them go side by side, one
// thread each, unless there are too few rows to be worth a thread. String
// columns are taken one at a time, each in parallel, since a few of them
// dominate the time.
constexpr size_t kSideBySideRows = 1 << 12;

template <class Idx>
std::vector<Column> take_all_impl(const std::vector<Column>& columns, std::span<const Idx> rows) {
    if (rows.size() >= kSideBySideRows) {
        std::vector<size_t> fixed, strings;
        for (size_t j = 0; j < columns.size(); ++j)
            (is_string(columns[j].stype()) ? strings : fixed).push_back(j);
        if (fixed.size() >= static_cast<size_t>(get_nthreads())) {
            // Sized in advance so that each task writes only its own slot and the results keep the
            // input order of the columns, whichever kind is taken first.
            std::vector<Column> out(columns.size());
            parallel_tasks(fixed.size(), [&](size_t k) { out[fixed[k]] = columns[fixed[k]].take(rows); });
            for (size_t j : strings) out[j] = columns[j].take(rows);
            return out;
        }
    }
    // Taken in order, with no empty columns made first to be replaced (an
    // empty column holds a buffer of its own): a scored row's lookups take
    // hundreds.
    std::vector<Column> out;
    out.reserve(columns.size());
    for (const Column& c : columns) out.push_back(c.take(rows));
    return out;
}

}  // namespace

std::vector<Column> take_all(const std::vector<Column>& columns, std::span<const int64_t> rows) {
    return take_all_impl<int64_t>(columns, rows);
}

// The narrow path reads the caller's array in place, while the wide one first copies it into
// 64-bit entries.
std::vector<Column> take_all(const std::vector<Column>& columns, std::span<const RowIdx> rows) {
    if (rows.size() >= (size_t(1) << 31)) {
        std::vector<int64_t> wide(rows.begin(), rows.end());
        return take_all_impl<int64_t>(columns, std::span<const int64_t>(wide));
    }
    // Positions below 2^31 read the same as int32.
    std::span<const int32_t> narrow(reinterpret_cast<const int32_t*>(rows.data()), rows.size());
    return take_all_impl<int32_t>(columns, narrow);
}

}  // namespace framekit::keys
