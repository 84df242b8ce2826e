// Keys and the keyed left join.
#include "framekit/ops/join.h"
#include "framekit/frame/messages.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "framekit/base/dispatch.h"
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
                             std::string(key_columns.size() == 1 ? " in column " : " in columns ") +
                             key_list(key_columns));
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

namespace {

void check_key_types(const std::string& k, const Column& lc, const Column& rc) {
    if (!joinable(lc.stype(), rc.stype()))
        throw TypeError("Join column `" + k + "` has type " + std::string(stype_name(lc.stype())) +
                        " in the original frame, and type " + std::string(stype_name(rc.stype())) +
                        " in the joined frame");
}

// The checks of a join, in its order: a key, the row count, then each key
// column on both sides (KeyError) with types a join compares (TypeError).
void check_join(const Frame& left, const Frame& keyed) {
    const auto& key = keyed.key();
    if (key.empty()) throw ValueError(std::string(messages::kNotKeyed));
    keys::check_rows(left.nrows() + keyed.nrows());
    for (const auto& k : key) check_key_types(k, left.column(k), keyed.column(k));
}

// The row of `keyed` each row of `left` matches (-1 for none), from codes
// of the left and right key values in one shared space: the two columns
// are encoded bound together (which also promotes int against real).
std::vector<int64_t> encoded_matches(const Frame& left, const Frame& keyed) {
    const auto& key = keyed.key();
    size_t nl = left.nrows(), nr = keyed.nrows();
    std::vector<keys::Codes> lparts, rparts;
    for (const auto& k : key) {
        const Column& lc = left.column(k);
        const Column& rc = keyed.column(k);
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
    return match;
}

// Every column of `left`, then the non-key columns of `keyed` at the
// matched rows (NA where none).
// The positions of the columns of `keyed` that are not its key's.
std::vector<size_t> brought_positions(const Frame& keyed) {
    const auto& key = keyed.key();
    std::vector<size_t> bring;
    for (size_t j = 0; j < keyed.ncols(); ++j)
        if (std::find(key.begin(), key.end(), keyed.names()[j]) == key.end()) bring.push_back(j);
    return bring;
}

Frame joined_frame(const Frame& left, const Frame& keyed, std::span<const int64_t> match,
                   const std::vector<size_t>& bring) {
    std::vector<Column> cols;
    std::vector<std::string> names;
    cols.reserve(left.ncols() + bring.size());
    names.reserve(left.ncols() + bring.size());
    cols = left.columns();
    names = left.names();
    std::vector<Column> brought;
    brought.reserve(bring.size());
    for (size_t j : bring) brought.push_back(keyed.columns()[j]);
    std::vector<Column> extra = keys::take_all(brought, match);
    for (size_t k = 0; k < bring.size(); ++k) {
        cols.push_back(std::move(extra[k]));
        names.push_back(keyed.names()[bring[k]]);
    }
    return Frame(std::move(cols), std::move(names));
}

Frame joined_frame(const Frame& left, const Frame& keyed, std::span<const int64_t> match) {
    return joined_frame(left, keyed, match, brought_positions(keyed));
}

// One key value as the join compares it: an integer (bool, int and time
// columns, widened to 64 bits), a real (float columns, widened to double),
// or bytes; NA is its own value, above every other. Equal cells are the
// values the encoding of the two columns bound together gives one code.
struct KeyCell {
    bool na = false;
    int64_t i = 0;
    double d = 0;
    std::string_view s;
};

KeyCell key_cell(const Column& c, size_t row) {
    KeyCell out;
    if (is_string(c.stype())) {
        dispatch_str(c.stype(), [&](auto tag) {
            using Off = typename decltype(tag)::type;
            const Off* off = c.values<Off>();
            const Off e = off[row + 1];
            if (e & kStrNaBit<Off>) {
                out.na = true;
                return;
            }
            const Off b = off[row] & ~kStrNaBit<Off>;
            out.s = std::string_view(c.chars() + b, static_cast<size_t>(e - b));
        });
        return out;
    }
    dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T v = c.values<T>()[row];
        out.na = is_na(v);
        if constexpr (std::is_floating_point_v<T>)
            out.d = static_cast<double>(v);
        else
            out.i = static_cast<int64_t>(v);
    });
    return out;
}

int compare_cells(const KeyCell& a, const KeyCell& b, LType type) {
    if (a.na || b.na) return a.na == b.na ? 0 : (a.na ? 1 : -1);
    switch (type) {
        case LType::real:
            return a.d < b.d ? -1 : (b.d < a.d ? 1 : 0);
        case LType::str: {
            const int c = a.s.compare(b.s);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            return a.i < b.i ? -1 : (b.i < a.i ? 1 : 0);
    }
}

// Row `a` of the `ka` key columns against row `b` of the `kb` ones, first
// key most significant.
int compare_rows(const std::vector<const Column*>& ka, size_t a, const std::vector<const Column*>& kb,
                 size_t b) {
    for (size_t k = 0; k < ka.size(); ++k) {
        const int c = compare_cells(key_cell(*ka[k], a), key_cell(*kb[k], b), ka[k]->ltype());
        if (c != 0) return c;
    }
    return 0;
}

std::vector<const Column*> key_columns(const Frame& f, const std::vector<std::string>& key) {
    std::vector<const Column*> out;
    for (const auto& k : key) out.push_back(&f.column(k));
    return out;
}

// Left frames up to this many rows (or an eighth of the keyed frame's) are
// matched by binary search.
constexpr size_t kSearchedRows = 4096;

// Each left row's position among the `nr` sorted keyed rows, by binary
// search: compare(r, l) orders keyed row r against left row l (-1, 0, 1).
template <class Compare>
void search_sorted(size_t nr, size_t nl, const Compare& compare, std::span<int64_t> match) {
    for (size_t i = 0; i < nl; ++i) {
        size_t lo = 0, hi = nr;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const int c = compare(mid, i);
            if (c == 0) {
                match[i] = static_cast<int64_t>(mid);
                break;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
}

// The same for one key column of one storage type on both sides: the cells
// are compared as they are stored, in the order compare_cells gives them
// (NA above every value).
template <class Cell>
void search_cells(size_t nr, size_t nl, const Cell& rcell, const Cell& lcell, std::span<int64_t> match) {
    search_sorted(
        nr, nl,
        [&](size_t r_row, size_t l_row) {
            const auto r = rcell(r_row);
            const auto l = lcell(l_row);
            if (!r || !l) return !r == !l ? 0 : (!r ? 1 : -1);
            return *r < *l ? -1 : (*l < *r ? 1 : 0);
        },
        match);
}

// Calls f(rcell, lcell) with readers of the cells of `rc` and `lc` (one
// storage type on both sides): each gives a row's value as stored, or
// nothing for NA.
template <class F>
void with_cell_readers(const Column& rc, const Column& lc, const F& f) {
    if (is_string(rc.stype())) {
        dispatch_str(rc.stype(), [&](auto tag) {
            using Off = typename decltype(tag)::type;
            auto cell_of = [](const Column& c) {
                return [off = c.values<Off>(),
                        chars = c.chars()](size_t row) -> std::optional<std::string_view> {
                    const Off e = off[row + 1];
                    if (e & kStrNaBit<Off>) return std::nullopt;
                    const Off b = off[row] & ~kStrNaBit<Off>;
                    return std::string_view(chars + b, static_cast<size_t>(e - b));
                };
            };
            f(cell_of(rc), cell_of(lc));
        });
        return;
    }
    dispatch_fixed(rc.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto cell_of = [](const Column& c) {
            return [v = c.values<T>()](size_t row) -> std::optional<T> {
                if (is_na(v[row])) return std::nullopt;
                return v[row];
            };
        };
        f(cell_of(rc), cell_of(lc));
    });
}

void search_one_key(const Column& rc, const Column& lc, std::span<int64_t> match) {
    const size_t nr = rc.nrows(), nl = lc.nrows();
    with_cell_readers(
        rc, lc, [&](const auto& rcell, const auto& lcell) { search_cells(nr, nl, rcell, lcell, match); });
}

// Narrows [lo, hi), a run of sorted keyed rows, to those whose cell of
// `rc` equals the cell of left row `l` of `lc` (one storage type on both
// sides; cells ordered as search_one_key orders them).
void narrow_equal(const Column& rc, const Column& lc, size_t l, size_t& lo, size_t& hi) {
    auto narrow = [&](const auto& rcell, const auto& lcell) {
        const auto lv = lcell(l);
        // -1, 0, 1: keyed row r against the left cell.
        auto cmp = [&](size_t r) {
            const auto rv = rcell(r);
            if (!rv || !lv) return !rv == !lv ? 0 : (!rv ? 1 : -1);
            return *rv < *lv ? -1 : (*lv < *rv ? 1 : 0);
        };
        size_t a = lo, b = hi;
        while (a < b) {
            const size_t mid = a + (b - a) / 2;
            if (cmp(mid) < 0)
                a = mid + 1;
            else
                b = mid;
        }
        size_t c = a, d = hi;
        while (c < d) {
            const size_t mid = c + (d - c) / 2;
            if (cmp(mid) <= 0)
                c = mid + 1;
            else
                d = mid;
        }
        lo = a;
        hi = c;
    };
    with_cell_readers(rc, lc, narrow);
}

// Each left row's match among the sorted keyed rows by key columns of one
// storage type on each side: the run of rows equal in the first key is
// found, then narrowed by each next key (the keyed rows are sorted by the
// keys in order, so the rows equal in the first keys are sorted by the
// next one). Keys are unique: a run left after the last key is one row.
void search_keys(const std::vector<const Column*>& rcols, std::span<const Column* const> lcols, size_t nr,
                 std::span<int64_t> match) {
    for (size_t i = 0; i < match.size(); ++i) {
        size_t lo = 0, hi = nr;
        for (size_t k = 0; k < rcols.size() && lo < hi; ++k) narrow_equal(*rcols[k], *lcols[k], i, lo, hi);
        if (lo < hi) match[i] = static_cast<int64_t>(lo);
    }
}

}  // namespace

Frame join(const Frame& left, const Frame& keyed) {
    check_join(left, keyed);
    const std::vector<int64_t> match = encoded_matches(left, keyed);
    return joined_frame(left, keyed, match);
}

JoinIndex::JoinIndex(Frame keyed) : keyed_(std::move(keyed)) {
    const auto& key = keyed_.key();
    if (key.empty()) throw ValueError(std::string(messages::kNotKeyed));
    for (const auto& k : key) key_pos_.push_back(keyed_.col_index(k));
    bring_pos_ = brought_positions(keyed_);
    const std::vector<const Column*> cols = key_columns(keyed_, key);
    for (const Column* c : cols)
        if (c->ltype() == LType::obj) return;
    for (size_t i = 1; i < keyed_.nrows(); ++i)
        if (compare_rows(cols, i - 1, cols, i) >= 0) return;
    sorted_ = true;
}

std::vector<int64_t> JoinIndex::matches(const Frame& left) const {
    // The checks of check_join, in its order, with the keyed frame's key
    // columns found once by the index.
    const auto& key = keyed_.key();
    keys::check_rows(left.nrows() + keyed_.nrows());
    if (key.size() == 1) {
        const Column* lc = &left.column(key[0]);
        std::vector<int64_t> match(left.nrows(), -1);
        matches_of(std::span<const Column* const>(&lc, 1), left.nrows(), &left, match);
        return match;
    }
    std::vector<const Column*> lcols;
    lcols.reserve(key.size());
    for (size_t k = 0; k < key.size(); ++k) {
        lcols.push_back(&left.column(key[k]));
        check_key_types(key[k], *lcols.back(), keyed_.columns()[key_pos_[k]]);
    }
    std::vector<int64_t> match(left.nrows(), -1);
    matches_of(lcols, left.nrows(), &left, match);
    return match;
}

void JoinIndex::matches_of(std::span<const Column* const> lcols, size_t nl, const Frame* left,
                           std::span<int64_t> match) const {
    const Frame& keyed = keyed_;
    const auto& key = keyed.key();
    const size_t nr = keyed.nrows();
    const bool few = sorted_ && (nl <= kSearchedRows || nl <= nr / 8);
    // One key column of one storage type on both sides (a category's
    // lookup): searched without lists of the key columns.
    if (few && key.size() == 1) {
        const Column& lc = *lcols[0];
        const Column& rc = keyed.columns()[key_pos_[0]];
        if (lc.stype() == rc.stype()) {
            check_key_types(key[0], lc, rc);
            search_one_key(rc, lc, match);
            return;
        }
    }
    std::vector<const Column*> rcols;
    rcols.reserve(key.size());
    for (size_t k = 0; k < key.size(); ++k) {
        rcols.push_back(&keyed.columns()[key_pos_[k]]);
        check_key_types(key[k], *lcols[k], *rcols.back());
    }
    bool searched = few;
    for (size_t k = 0; k < key.size() && searched; ++k) searched = lcols[k]->ltype() == rcols[k]->ltype();
    if (!searched) {
        std::vector<int64_t> encoded;
        if (left != nullptr) {
            encoded = encoded_matches(*left, keyed);
        } else {
            std::vector<Column> cols;
            cols.reserve(key.size());
            for (const Column* c : lcols) cols.push_back(*c);
            encoded = encoded_matches(Frame(std::move(cols), key), keyed);
        }
        std::copy(encoded.begin(), encoded.end(), match.begin());
        return;
    }
    if (key.size() == 1 && lcols[0]->stype() == rcols[0]->stype()) {
        search_one_key(*rcols[0], *lcols[0], match);
        return;
    }
    bool same_types = true;
    for (size_t k = 0; k < key.size() && same_types; ++k) same_types = lcols[k]->stype() == rcols[k]->stype();
    if (same_types) {
        search_keys(rcols, lcols, nr, match);
        return;
    }
    const std::vector<const Column*> lkeys(lcols.begin(), lcols.end());
    search_sorted(
        nr, nl, [&](size_t r_row, size_t l_row) { return compare_rows(rcols, r_row, lkeys, l_row); }, match);
}

Frame join(const Frame& left, const JoinIndex& index) {
    return joined_frame(left, index.keyed_, index.matches(left), index.bring_pos_);
}

std::vector<Column> join_columns(const Frame& left, const JoinIndex& index) {
    return index.brought(index.matches(left));
}

std::vector<Column> join_columns(std::span<const Column* const> left_keys, const JoinIndex& index) {
    const auto& key = index.keyed_.key();
    bool fits = left_keys.size() == key.size();
    for (size_t k = 0; fits && k < left_keys.size(); ++k)
        fits = left_keys[k]->nrows() == left_keys[0]->nrows();
    if (!fits) throw ValueError(std::string(messages::kJoinKeyColumns));
    const size_t nl = left_keys[0]->nrows();
    keys::check_rows(nl + index.keyed_.nrows());
    // A few rows' matches live on the stack (a scored row's lookups are
    // hundreds of one row each).
    constexpr size_t kOnStack = 8;
    int64_t few[kOnStack];
    std::vector<int64_t> many;
    std::span<int64_t> match;
    if (nl <= kOnStack) {
        match = std::span<int64_t>(few, nl);
    } else {
        many.resize(nl);
        match = many;
    }
    std::fill(match.begin(), match.end(), int64_t{-1});
    index.matches_of(left_keys, nl, nullptr, match);
    return index.brought(match);
}

std::vector<Column> JoinIndex::brought(std::span<const int64_t> match) const {
    if (match.size() <= kSearchedRows) {
        // Few rows: each column taken where it lies (take_all would only
        // take them one by one as well).
        std::vector<Column> out;
        out.reserve(bring_pos_.size());
        for (size_t j : bring_pos_) out.push_back(keyed_.columns()[j].take(match));
        return out;
    }
    std::vector<Column> cols;
    cols.reserve(bring_pos_.size());
    for (size_t j : bring_pos_) cols.push_back(keyed_.columns()[j]);
    return keys::take_all(cols, match);
}

}  // namespace framekit
