// Keys and the keyed left join.
#include "framekit/ops/join.h"
#include "framekit/frame/messages.h"

#include <algorithm>
#include <string>

#include "framekit/base/thread_pool.h"
#include "framekit/ops/keys.h"

namespace framekit {

namespace {

using keys::RowIdx;

constexpr size_t kJoinGrain = 1 << 16;

// Open-addressing map from a 64-bit code to a row, built once and then read
// from many threads.
class CodeTable {
public:
    explicit CodeTable(size_t n) {
        size_t cap = 16;
        while (cap < n * 2) cap <<= 1;
        mask_ = cap - 1;
        keys_.assign(cap, 0);
        rows_.assign(cap, -1);
    }
    // False when the code is present already.
    bool insert(uint64_t code, int64_t row) {
        size_t h = slot(code);
        while (rows_[h] >= 0) {
            if (keys_[h] == code) return false;
            h = (h + 1) & mask_;
        }
        keys_[h] = code;
        rows_[h] = row;
        return true;
    }
    int64_t find(uint64_t code) const {
        size_t h = slot(code);
        while (rows_[h] >= 0) {
            if (keys_[h] == code) return rows_[h];
            h = (h + 1) & mask_;
        }
        return -1;
    }

private:
    size_t slot(uint64_t x) const {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x) & mask_;
    }
    size_t mask_;
    std::vector<uint64_t> keys_;
    std::vector<int64_t> rows_;
};

bool joinable(SType a, SType b) {
    LType la = ltype_of(a), lb = ltype_of(b);
    if (la == lb) return true;
    return (la == LType::int_ || la == LType::real) && (lb == LType::int_ || lb == LType::real);
}

std::string key_list(const std::vector<std::string>& k) {
    std::string s;
    for (size_t i = 0; i < k.size(); ++i) s += (i ? ", `" : "`") + k[i] + "`";
    return s;
}

}  // namespace

void Frame::set_key(std::vector<std::string> key_columns) {
    if (key_columns.empty()) {
        key_.clear();
        return;
    }
    std::vector<keys::Codes> parts;
    for (const auto& k : key_columns) parts.push_back(keys::encode(column(k)));
    auto order = keys::order_by(parts, nrows_);
    for (size_t i = 1; i < order.size(); ++i) {
        bool same = true;
        for (const auto& p : parts)
            if (p.codes[order[i]] != p.codes[order[i - 1]]) {
                same = false;
                break;
            }
        if (same)
            throw ValueError(std::string(messages::kKeyNotUnique) +
                             std::string(key_columns.size() == 1 ? " in column " : " in columns ") + key_list(key_columns));
    }
    parts.clear();
    std::vector<size_t> col_order;
    for (const auto& k : key_columns) {
        size_t j = col_index(k);
        if (std::find(col_order.begin(), col_order.end(), j) != col_order.end())
            throw ValueError("Column `" + k + "` is listed in the key more than once");
        col_order.push_back(j);
    }
    for (size_t j = 0; j < columns_.size(); ++j)
        if (std::find(col_order.begin(), col_order.end(), j) == col_order.end()) col_order.push_back(j);
    std::vector<Column> reordered;
    std::vector<std::string> names;
    for (size_t j : col_order) {
        reordered.push_back(columns_[j]);
        names.push_back(names_[j]);
    }
    std::vector<Column> cols = keys::take_all(reordered, order.span());
    columns_ = std::move(cols);
    names_ = std::move(names);
    key_ = std::move(key_columns);
}

Frame join(const Frame& left, const Frame& keyed) {
    const auto& key = keyed.key();
    if (key.empty()) throw ValueError(std::string(messages::kNotKeyed));
    size_t nl = left.nrows(), nr = keyed.nrows();
    keys::check_rows(nl + nr);
    // Codes of left and right key values in one shared space: encode the
    // two columns bound together (which also promotes int against real).
    std::vector<keys::Codes> lparts, rparts;
    for (const auto& k : key) {
        const Column& lc = left.column(k);
        const Column& rc = keyed.column(k);
        if (!joinable(lc.stype(), rc.stype()))
            throw TypeError("Join column `" + k + "` has type " + std::string(stype_name(lc.stype())) +
                            " in the original frame, and type " + std::string(stype_name(rc.stype())) +
                            " in the joined frame");
        Column both;
        if (lc.ltype() != rc.ltype()) {
            std::vector<Column> two{rc.cast(SType::float64), lc.cast(SType::float64)};
            both = concat_columns(two);
        } else {
            std::vector<Column> two{rc, lc};
            both = concat_columns(two);
        }
        keys::Codes all = keys::encode(both);
        keys::Codes r, l;
        r.max_code = l.max_code = all.max_code;
        r.codes = PodArray<uint64_t>(nr);
        l.codes = PodArray<uint64_t>(nl);
        std::copy(all.codes.begin(), all.codes.begin() + nr, r.codes.data());
        std::copy(all.codes.begin() + nr, all.codes.end(), l.codes.data());
        rparts.push_back(std::move(r));
        lparts.push_back(std::move(l));
    }
    std::vector<int64_t> match(nl, -1);
    PodArray<uint64_t> rc, lc;
    uint64_t maxr = 0, maxl = 0;
    if (keys::combine(rparts, rc, maxr) && keys::combine(lparts, lc, maxl)) {
        if (maxr < std::max<uint64_t>(2 * (nl + nr), 1 << 16)) {
            std::vector<int64_t> table(maxr + 1, -1);
            for (size_t i = 0; i < nr; ++i) table[rc[i]] = static_cast<int64_t>(i);
            parallel_for(
                0, nl,
                [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i) match[i] = table[lc[i]];
                },
                kJoinGrain);
        } else {
            CodeTable table(nr);
            for (size_t i = 0; i < nr; ++i) table.insert(rc[i], static_cast<int64_t>(i));
            parallel_for(
                0, nl,
                [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i) match[i] = table.find(lc[i]);
                },
                kJoinGrain);
        }
    } else {
        // Keys too wide to combine: sort the left rows by their codes and
        // walk them against the keyed frame, which is sorted already.
        auto lorder = keys::order_by(lparts, nl);
        auto rorder = keys::order_by(rparts, nr);
        auto cmp = [&](RowIdx l, RowIdx r) {
            for (size_t k = 0; k < lparts.size(); ++k) {
                uint64_t a = lparts[k].codes[l], b = rparts[k].codes[r];
                if (a != b) return a < b ? -1 : 1;
            }
            return 0;
        };
        size_t j = 0;
        for (size_t i = 0; i < nl; ++i) {
            RowIdx l = lorder[i];
            while (j < nr && cmp(l, rorder[j]) > 0) ++j;
            if (j < nr && cmp(l, rorder[j]) == 0) match[l] = rorder[j];
        }
    }
    std::vector<Column> cols = left.columns();
    std::vector<std::string> names = left.names();
    std::vector<size_t> bring;
    for (size_t j = 0; j < keyed.ncols(); ++j)
        if (std::find(key.begin(), key.end(), keyed.names()[j]) == key.end()) bring.push_back(j);
    std::vector<Column> brought;
    for (size_t j : bring) brought.push_back(keyed.columns()[j]);
    std::vector<Column> extra = keys::take_all(brought, std::span<const int64_t>(match));
    for (size_t k = 0; k < bring.size(); ++k) {
        cols.push_back(std::move(extra[k]));
        names.push_back(keyed.names()[bring[k]]);
    }
    return Frame(std::move(cols), std::move(names));
}

}  // namespace framekit
