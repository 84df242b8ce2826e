/*
 * Builds, edits, slices and reduces tables of equally long, named columns. A general frame enters
 * through the constructor, which fills in and deduplicates names and compares row counts;
 * selections from an existing frame can go through with_columns or with_distinct_names, which skip
 * that work and rely on their callers. The column list and the name list are parallel, so an edit
 * that adds or removes a column must change both. Name lists are shared between frames, so an edit
 * either takes a private list from SharedNames::own or assigns a new one. The key is stored as
 * names, so renaming has to translate it, and replacing or deleting a key column clears it.
 */
#include "framekit/frame/frame.h"
#include "framekit/frame/messages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "framekit/base/dispatch.h"

namespace framekit {

// --- names --------------------------------------------------------------

namespace {
// Guards the prefix and the index together, so that auto_name never combines a new prefix with an
// old index.
std::mutex g_names_mu;
std::string g_auto_prefix = "C";
int64_t g_auto_index = 1;
}  // namespace

void set_names_auto(std::string prefix, int64_t index) {
    std::lock_guard lk(g_names_mu);
    g_auto_prefix = std::move(prefix);
    g_auto_index = index;
}

std::string names_auto_prefix() {
    std::lock_guard lk(g_names_mu);
    // Returned by value: the copy is made while the lock is held, so no reference to the guarded
    // string gets out.
    return g_auto_prefix;
}

int64_t names_auto_index() {
    std::lock_guard lk(g_names_mu);
    return g_auto_index;
}

// Takes the lock itself, and the mutex is not recursive, so it must not be called with g_names_mu
// held. With prefix "C" and index 1, position 2 gives "C3".
std::string auto_name(size_t i) {
    std::lock_guard lk(g_names_mu);
    return g_auto_prefix + std::to_string(g_auto_index + static_cast<int64_t>(i));
}

namespace {

// A frame's names by position in one open-addressed table: no block per
// name and no copy of one. `names` must outlive the index.
class NameIndex {
public:
    explicit NameIndex(const std::vector<std::string>& all) : names_(&all) {
        // The size is a power of two, so that masking a hash gives a slot, and at least twice the
        // number of names, so that a free slot always remains to end a probe. 40 names need 80
        // slots and get 128.
        size_t n = 32;
        while (n < 2 * all.size()) n *= 2;
        mask_ = n - 1;
        slots_.assign(n, kFree);
        for (size_t i = 0; i < all.size(); ++i) {
            const size_t at = slot_of(all[i]);
            // slot_of stops at a taken slot only when it holds an equal name, so a taken slot here
            // means a repeat. The earlier position stays, which is why find returns the first one.
            if (slots_[at] != kFree)
                repeated_ = true;
            else
                slots_[at] = static_cast<uint32_t>(i);
        }
    }
    // Whether a name comes again after its first position.
    bool repeated() const { return repeated_; }
    // The first position of `name`.
    std::optional<size_t> find(std::string_view name) const {
        const uint32_t p = slots_[slot_of(name)];
        if (p == kFree) return std::nullopt;
        return p;
    }

private:
    // Marks a free slot; it is the largest 32-bit value, so no name's position may reach it.
    static constexpr uint32_t kFree = std::numeric_limits<uint32_t>::max();
    // The slot holding `name`, or the free one where it would go.
    size_t slot_of(std::string_view name) const {
        // Linear probing that wraps round at the end of the table. It has no bound of its own: it
        // ends because the constructor leaves at least half of the slots free.
        for (size_t at = std::hash<std::string_view>{}(name) & mask_;; at = (at + 1) & mask_) {
            const uint32_t p = slots_[at];
            if (p == kFree || (*names_)[p] == name) return at;
        }
    }

    // Points at the caller's list; the slots hold positions into it, so the list must not be
    // changed while the index is in use.
    const std::vector<std::string>* names_;
    size_t mask_ = 0;
    std::vector<uint32_t> slots_;
    bool repeated_ = false;
};

// Whether any name is repeated. Frames are built for every step of a row's
// scoring, nearly always with distinct names: a narrow frame compares its
// names pairwise, a wide one indexes them.
bool has_repeats(const std::vector<std::string>& names) {
    const size_t n = names.size();
    if (n <= 16) {
        // Each name is compared with the ones before it, at most 120 comparisons for 16 names, and
        // nothing is allocated.
        for (size_t i = 1; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (names[i] == names[j]) return true;
        return false;
    }
    return NameIndex(names).repeated();
}

}  // namespace

std::vector<std::string> dedup_names(std::vector<std::string> names) {
    // Empty names are filled in before the search for repeats, because an automatic name can equal
    // one that was given.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].empty()) names[i] = auto_name(i);
    if (!has_repeats(names)) return names;
    std::unordered_set<std::string> seen;
    // The first of equal names keeps its form, so every earlier name is
    // reserved before later duplicates pick a suffix.
    std::unordered_set<std::string> all(names.begin(), names.end());
    for (auto& n : names) {
        // The first bearer of a name passes here unchanged. For a, a, a.1 the second a finds a.1
        // reserved in `all` and becomes a.2, so the result is a, a.2, a.1.
        if (seen.insert(n).second) continue;
        for (int64_t k = 1;; ++k) {
            std::string cand = n + "." + std::to_string(k);
            if (!all.count(cand) && !seen.count(cand)) {
                n = cand;
                seen.insert(n);
                all.insert(n);
                break;
            }
        }
    }
    return names;
}

// --- shared names -------------------------------------------------------

std::vector<std::string>& Frame::SharedNames::own() {
    // A frame without names may hold no list at all; it gets an empty one here so that the caller
    // has something to append to.
    if (!names_) {
        names_ = std::make_shared<std::vector<std::string>>();
    } else if (names_.use_count() > 1) {
        // Copy on write: this frame moves to its own copy, and the frames that shared the old list
        // go on reading it unchanged.
        names_ = std::make_shared<std::vector<std::string>>(*names_);
    } else {
        // The last other frame that shared them may have let them go on
        // another thread: what it did with them comes before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *names_;
}

std::vector<std::string>* Frame::SharedNames::unshared() {
    // Null also stands for a frame that has no list yet, so a caller given null should read the
    // names through get().
    if (!names_ || names_.use_count() > 1) return nullptr;
    std::atomic_thread_fence(std::memory_order_acquire);
    return names_.get();
}

const std::vector<std::string>& Frame::SharedNames::empty() {
    // One static list serves every frame without names, so get() can return a reference that stays
    // valid after the call.
    static const std::vector<std::string> none;
    return none;
}

// --- construction -------------------------------------------------------

Frame::Frame(std::vector<Column> columns, std::vector<std::string> names) : columns_(std::move(columns)) {
    // An empty list is allowed for any number of columns; otherwise the counts must match exactly.
    if (!names.empty() && names.size() != columns_.size())
        throw ValueError("The frame has " + std::to_string(columns_.size()) + " columns, but " +
                         std::to_string(names.size()) + " names were given");
    // Pads an empty list with empty strings, one per column, which dedup_names then turns into
    // automatic names.
    names.resize(columns_.size());
    names_ = dedup_names(std::move(names));
    // The first column sets the row count and the loop below holds the others to it; a frame
    // without columns has 0 rows.
    nrows_ = columns_.empty() ? 0 : columns_[0].nrows();
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].nrows() != nrows_)
            throw ValueError("Column " + std::to_string(i) + " has " + std::to_string(columns_[i].nrows()) +
                             " rows, but column 0 has " + std::to_string(nrows_));
}

Frame::Frame(std::initializer_list<std::pair<std::string, Column>> named_columns) {
    std::vector<Column> cols;
    std::vector<std::string> names;
    // The elements of an initializer list are const, so names and columns are copied out before
    // the other constructor takes them and applies its checks.
    for (const auto& [n, c] : named_columns) {
        names.push_back(n);
        cols.push_back(c);
    }
    *this = Frame(std::move(cols), std::move(names));
}

std::vector<SType> Frame::stypes() const {
    std::vector<SType> out;
    for (const auto& c : columns_) out.push_back(c.stype());
    return out;
}

std::vector<LType> Frame::ltypes() const {
    std::vector<LType> out;
    for (const auto& c : columns_) out.push_back(c.ltype());
    return out;
}

void Frame::set_names(std::vector<std::string> names) {
    if (names.size() != columns_.size())
        throw ValueError("The frame has " + std::to_string(columns_.size()) + " columns, but " +
                         std::to_string(names.size()) + " names were given");
    // Without a key nothing else refers to the names, so the old list need not be kept.
    if (key_.empty()) {
        names_ = dedup_names(std::move(names));
        return;
    }
    // Holding a second reference keeps the old list alive, and `old` valid, when names_ gets a new
    // one two lines below.
    const SharedNames kept = names_;
    const std::vector<std::string>& old = kept.get();
    names_ = dedup_names(std::move(names));
    // Each key name is looked up in the old list and replaced by the new name at the same
    // position. If the names a, b become b, a and the key was a, the key becomes b and still means
    // the first column.
    for (auto& k : key_) {
        auto it = std::find(old.begin(), old.end(), k);
        if (it != old.end()) k = names_[static_cast<size_t>(it - old.begin())];
    }
}

void Frame::rename(std::string_view from, std::string to) {
    // An absent name throws here, before anything has changed. The edit is made on a copy and goes
    // through set_names, which deduplicates the names and carries the key along.
    size_t i = col_index(from);
    std::vector<std::string> names = names_.get();
    names[i] = std::move(to);
    set_names(std::move(names));
}

void Frame::rename(const std::map<std::string, std::string>& mapping) {
    std::vector<std::string> names = names_.get();
    // Positions are looked up in the frame's unchanged names while the copy is edited, so a
    // mapping of a to b and b to a swaps the two. An unknown name throws with the frame untouched.
    for (const auto& [from, to] : mapping) names[col_index(from)] = to;
    set_names(std::move(names));
}

// A plain scan costs time in proportion to the frame's width on every call; select builds an index
// instead when it has many names to look up.
std::optional<size_t> Frame::find_column(std::string_view name) const {
    const std::vector<std::string>& names = names_.get();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

size_t Frame::col_index(std::string_view name) const {
    if (auto i = find_column(name)) return *i;
    throw KeyError(messages::column_not_found(name));
}

namespace {
// Maps a position that may be negative to 0..n-1. With n = 3, -1 gives 2, while -4 gives -1 and
// throws; with n = 0 every position throws.
size_t resolve_position(int64_t i, size_t n) {
    int64_t k = i < 0 ? i + static_cast<int64_t>(n) : i;
    if (k < 0 || static_cast<size_t>(k) >= n)
        throw IndexError("Column index `" + std::to_string(i) + "` is invalid for a frame with " + std::to_string(n) +
                         " column" + (n == 1 ? "" : "s"));
    return static_cast<size_t>(k);
}
}  // namespace

// The reference points into this frame's column list, so it must not be held across a call that
// adds, removes or replaces columns.
const Column& Frame::column(int64_t i) const { return columns_[resolve_position(i, columns_.size())]; }
const Column& Frame::column(std::string_view name) const { return columns_[col_index(name)]; }

// --- in place -----------------------------------------------------------

void Frame::check_length(const Column& c) const {
    // A frame without columns accepts any length; the caller must then take over the column's row
    // count.
    if (!columns_.empty() && c.nrows() != nrows_)
        throw ValueError("Invalid column: it has " + std::to_string(c.nrows()) + " rows, but the frame has " +
                         std::to_string(nrows_));
}

namespace {
Column fit_rows(Column c, size_t nrows, bool have_columns) {
    // Repeats a single row by taking row 0 once per frame row. In a frame that has columns but 0
    // rows, the list of zeros is empty and so is the resulting column.
    if (have_columns && c.nrows() == 1 && nrows != 1) {
        std::vector<int64_t> zeros(nrows, 0);
        return c.take(zeros);
    }
    return c;
}
}  // namespace

void Frame::set_column(std::string_view name, Column column) {
    // The order matters: a 1-row column must be stretched before check_length, which would
    // otherwise reject it.
    column = fit_rows(std::move(column), nrows_, !columns_.empty());
    check_length(column);
    if (columns_.empty()) nrows_ = column.nrows();
    if (auto i = find_column(name)) {
        columns_[*i] = std::move(column);
        // The new values may repeat, so a key that includes this column can no longer be relied on
        // and is dropped whole.
        if (std::find(key_.begin(), key_.end(), name) != key_.end()) key_.clear();
        return;
    }
    columns_.push_back(std::move(column));
    // own() comes before the append, or the new name would also show up in frames that share the
    // list but lack the column.
    std::vector<std::string>& names = names_.own();
    names.emplace_back(name);
    if (names.back().empty()) names.back() = auto_name(names.size() - 1);
}

void Frame::set_column(int64_t i, Column column) {
    size_t k = resolve_position(i, columns_.size());
    // The last argument can be plain true: resolve_position has already thrown if the frame has no
    // columns.
    column = fit_rows(std::move(column), nrows_, true);
    check_length(column);
    columns_[k] = std::move(column);
    if (std::find(key_.begin(), key_.end(), names_[k]) != key_.end()) key_.clear();
}

void Frame::delete_column(std::string_view name) { delete_column(static_cast<int64_t>(col_index(name))); }

void Frame::delete_column(int64_t i) {
    size_t k = resolve_position(i, columns_.size());
    // The key is checked before the erase, since afterwards position k names the next column.
    // Removing one part of a key clears all of it, because the remaining columns need not be
    // unique by themselves.
    if (std::find(key_.begin(), key_.end(), names_[k]) != key_.end()) key_.clear();
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<std::string>& names = names_.own();
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(k));
    // Once the last column is gone the row count returns to 0, and the next set_column can bring a
    // column of any length.
    if (columns_.empty()) nrows_ = 0;
}

void Frame::delete_columns_if_present(std::span<const std::string> names) {
    // Each name is looked up afresh because every deletion shifts later positions. A name listed
    // twice is simply absent the second time.
    for (const auto& n : names)
        if (has_column(n)) delete_column(n);
}

void Frame::delete_rows(std::span<const int64_t> rows) {
    // One mark per row makes order and repeats irrelevant: in a frame of 4 rows, the positions -1,
    // 3, 0 mark rows 3 and 0 and leave 1 and 2. An invalid position throws before any column is
    // changed.
    std::vector<char> drop(nrows_, 0);
    for (int64_t r : rows) {
        int64_t k = r < 0 ? r + static_cast<int64_t>(nrows_) : r;
        if (k < 0 || static_cast<size_t>(k) >= nrows_)
            throw IndexError("Row `" + std::to_string(r) + "` is invalid for a frame with " + std::to_string(nrows_) + " rows");
        drop[static_cast<size_t>(k)] = 1;
    }
    std::vector<int64_t> keep;
    keep.reserve(nrows_);
    for (size_t i = 0; i < nrows_; ++i)
        if (!drop[i]) keep.push_back(static_cast<int64_t>(i));
    for (auto& c : columns_) c = c.take(keep);
    nrows_ = keep.size();
}

void Frame::delete_rows(const Frame& positions) {
    if (positions.ncols() != 1 || positions.columns_[0].ltype() != LType::int_)
        throw TypeError(std::string(messages::kRowSelectorFrame));
    // Casting to int64 lets every integer width be read in one way; `p` has to outlive the span
    // taken from it.
    Column p = positions.columns_[0].cast(SType::int64);
    std::vector<int64_t> rows;
    for (int64_t v : p.span<int64_t>())
        if (!is_na(v)) rows.push_back(v);
    delete_rows(std::span<const int64_t>(rows));
}

void Frame::cbind_inplace(const std::vector<Frame>& others, bool force) {
    std::vector<Frame> all;
    all.reserve(others.size() + 1);
    // This frame goes first, so its names come ahead of the others when repeats are renamed. The
    // list holds copies of the frames, so `others` is left as it was.
    all.push_back(*this);
    for (const auto& o : others) all.push_back(o);
    auto key = key_;
    *this = cbind(all, force);
    key_ = key;
}

void Frame::rbind_inplace(const std::vector<Frame>& others, bool force) {
    std::vector<Frame> all;
    all.reserve(others.size() + 1);
    all.push_back(*this);
    // The key is not put back afterwards as cbind_inplace does: added rows may repeat its values.
    for (const auto& o : others) all.push_back(o);
    *this = rbind(all, force);
}

void Frame::fill_na_zero(std::string_view name) {
    size_t i = col_index(name);
    const Column& c = columns_[i];
    Scalar zero;
    switch (c.ltype()) {
        case LType::bool_: zero = Scalar(false); break;
        case LType::int_: zero = Scalar(0); break;
        case LType::real: zero = Scalar(0.0); break;
        case LType::str: zero = Scalar(""); break;
        case LType::time: zero = Scalar::time_ms(0); break;
        // Object columns have no zero, so the column is left as it is.
        case LType::obj: return;
    }
    // replace works on all columns of a frame, so the column is put in a frame of its own to keep
    // the others out of reach; the result is then stored back at the same position.
    Frame one({c}, {names_[i]});
    one.replace(Scalar(), zero);
    columns_[i] = one.columns_[0];
}

// --- new frames ---------------------------------------------------------

Frame Frame::select(std::span<const std::string> names) const {
    const std::vector<std::string>& own = names_.get();
    std::vector<Column> cols;
    cols.reserve(names.size());
    // The frame's own columns in its own order keep its names, shared.
    bool whole = names.size() == own.size();
    // Names are mostly asked for in the frame's own order: each is looked
    // for first where the last one was found; a long list of others looks
    // its names up in an index, since a scan per name would make selecting
    // the columns of a wide frame quadratic in its width.
    std::optional<NameIndex> index;
    // Repeats among a few names are found among the positions taken so far,
    // without a mark per column of the frame.
    constexpr size_t kFew = 16;
    // Chooses how repeats are found: up to 16 names use the fixed `picked` array, and more use
    // `taken`, which is left empty in the first case.
    const bool few = names.size() <= kFew;
    size_t picked[kFew];
    size_t npicked = 0;
    std::vector<char> taken(few ? 0 : own.size(), 0);
    bool distinct = true;
    size_t next = 0;
    for (const auto& n : names) {
        size_t k = 0;
        // Asking for b, c in a frame of a, b, c finds b by a search at position 1; `next` is then
        // 2, and c matches without another search.
        if (next < own.size() && own[next] == n) {
            k = next;
        } else if (names.size() <= 8) {
            k = col_index(n);
        } else {
            // Built at the first name that is out of order, so a long list in the frame's own
            // order never pays for it.
            if (!index) index.emplace(own);
            const std::optional<size_t> at = index->find(n);
            if (!at) throw KeyError(messages::column_not_found(n));
            k = *at;
        }
        // Stays true only while every name lands on the position equal to the number taken so far,
        // which together with the equal lengths means the whole frame in its own order.
        whole = whole && k == cols.size();
        next = k + 1;
        if (few) {
            for (size_t i = 0; i < npicked; ++i)
                if (picked[i] == k) distinct = false;
            picked[npicked++] = k;
        } else {
            if (taken[k]) distinct = false;
            taken[k] = 1;
        }
        cols.push_back(columns_[k]);
    }
    if (whole) {
        Frame f = with_columns(std::move(cols));
        f.nrows_ = nrows_;
        return f;
    }
    std::vector<std::string> out(names.begin(), names.end());
    // Columns taken once each keep the frame's own distinct names.
    if (distinct) return with_distinct_names(std::move(cols), std::move(out), nrows_);
    // Reached only with repeats, which the constructor renames: selecting a, a gives a and a.1.
    Frame f(std::move(cols), std::move(out));
    f.nrows_ = nrows_;
    return f;
}

Frame Frame::select(std::initializer_list<std::string> names) const {
    return select(std::span<const std::string>(names.begin(), names.size()));
}

Frame Frame::select(std::span<const int64_t> positions) const {
    std::vector<Column> cols;
    std::vector<std::string> out;
    for (int64_t p : positions) {
        size_t k = resolve_position(p, columns_.size());
        cols.push_back(columns_[k]);
        out.push_back(names_[k]);
    }
    Frame f(std::move(cols), std::move(out));
    // The constructor reads the row count from the first column and would give 0 for an empty
    // selection; the frame's own count is put back.
    f.nrows_ = nrows_;
    return f;
}

Frame Frame::select_one(std::string_view name) const {
    size_t k = col_index(name);
    return Frame({columns_[k]}, {names_[k]});
}

// Nothing is checked here: the caller must pass as many names as columns, and columns that all
// have `nrows` rows.
Frame Frame::with_distinct_names(std::vector<Column> columns, std::vector<std::string> names, size_t nrows) {
    Frame f;
    f.columns_ = std::move(columns);
    f.names_ = std::move(names);
    f.nrows_ = nrows;
    return f;
}

// Row selections of a frame without columns stay 0 x 0.
Frame Frame::with_columns(std::vector<Column> cols) const {
    Frame f;
    // The row count has to be read before the columns are moved away on the next line. The key
    // stays empty, so frames made here have none.
    f.nrows_ = cols.empty() ? 0 : cols[0].nrows();
    f.columns_ = std::move(cols);
    f.names_ = names_;
    return f;
}

Frame Frame::rows(const Slice& s) const {
    if (s.step == 0) throw ValueError("Slice step cannot be zero");
    int64_t n = static_cast<int64_t>(nrows_);
    // Turns a bound into a row position, or takes the default when it is absent. With n = 10, -3
    // becomes 7, and -20 becomes -10 and is clipped to `lo`.
    auto norm = [&](std::optional<int64_t> v, int64_t dflt, int64_t lo, int64_t hi) {
        if (!v) return dflt;
        int64_t x = *v < 0 ? *v + n : *v;
        return std::clamp(x, lo, hi);
    };
    int64_t start, stop;
    if (s.step > 0) {
        start = norm(s.start, 0, 0, n);
        stop = norm(s.stop, n, 0, n);
    } else {
        // Going backwards, the stop is exclusive and must be able to lie before row 0, so the
        // bounds run from -1 to n - 1 instead of 0 to n.
        start = norm(s.start, n - 1, -1, n - 1);
        stop = norm(s.stop, -1, -1, n - 1);
        if (s.stop && *s.stop < 0 && *s.stop + n < 0) stop = -1;
    }
    size_t count = 0;
    // Rounds the division up so that a last partial step still counts: 1 to 8 by 3 gives 9 / 3 = 3
    // rows, namely 1, 4 and 7. The backward case mirrors it: 5 rows taken whole by -2 give 6 / 2 =
    // 3, namely 4, 2 and 0.
    if (s.step > 0 && stop > start) count = static_cast<size_t>((stop - start + s.step - 1) / s.step);
    if (s.step < 0 && stop < start) count = static_cast<size_t>((start - stop - s.step - 1) / (-s.step));
    std::vector<Column> cols;
    // An empty result takes no positions instead of slicing, because `start` may then be n or -1,
    // which is no row.
    for (const auto& c : columns_)
        cols.push_back(count ? c.slice(static_cast<size_t>(start), count, s.step) : c.take(std::span<const int64_t>()));
    return with_columns(std::move(cols));
}

Frame Frame::rows(std::span<const int64_t> positions) const {
    std::vector<int64_t> pos(positions.begin(), positions.end());
    for (auto& p : pos) {
        // Negative positions are resolved here, so anything still negative is an error; this
        // overload has no way to ask for an NA row.
        if (p < 0) p += static_cast<int64_t>(nrows_);
        if (p < 0 || static_cast<size_t>(p) >= nrows_)
            throw IndexError("Row index is out of range for a frame with " + std::to_string(nrows_) + " rows");
    }
    std::vector<Column> cols;
    for (const auto& c : columns_) cols.push_back(c.take(pos));
    return with_columns(std::move(cols));
}

Frame Frame::rows(const Frame& positions) const {
    if (positions.ncols() != 1 || positions.columns_[0].ltype() != LType::int_)
        throw TypeError(std::string(messages::kRowSelectorFrame));
    Column p = positions.columns_[0].cast(SType::int64);
    std::vector<int64_t> pos(p.span<int64_t>().begin(), p.span<int64_t>().end());
    // Resolved positions are 0 or more, which leaves -1 free to mean NA. With 5 rows, an input of
    // -1 becomes 4 and only an NA becomes -1.
    for (auto& v : pos) {
        if (is_na(v)) {
            v = -1;  // an NA position selects an NA row
            continue;
        }
        int64_t k = v < 0 ? v + static_cast<int64_t>(nrows_) : v;
        if (k < 0 || static_cast<size_t>(k) >= nrows_)
            throw IndexError("Row index is out of range for a frame with " + std::to_string(nrows_) + " rows");
        v = k;
    }
    std::vector<Column> cols;
    for (const auto& c : columns_) cols.push_back(c.take(pos));
    return with_columns(std::move(cols));
}

Frame Frame::rows_where(const Column& mask) const {
    // The type is checked first because the values are read below as raw int8_t.
    if (mask.stype() != SType::bool8)
        throw TypeError(messages::row_filter_type(mask.stype()));
    if (mask.nrows() != nrows_)
        throw ValueError("A boolean row filter has " + std::to_string(mask.nrows()) + " rows, but the frame has " +
                         std::to_string(nrows_));
    const int8_t* m = mask.values<int8_t>();
    std::vector<int64_t> pos;
    // Only the stored value 1 selects a row, so an NA in the mask drops its row just as false
    // does.
    for (size_t i = 0; i < nrows_; ++i)
        if (m[i] == 1) pos.push_back(static_cast<int64_t>(i));
    std::vector<Column> cols;
    for (const auto& c : columns_) cols.push_back(c.take(pos));
    return with_columns(std::move(cols));
}

// The minimum is taken before the cast, so a very large n cannot turn into a negative stop.
Frame Frame::head(size_t n) const { return rows(Slice{0, static_cast<int64_t>(std::min(n, nrows_)), 1}); }

Frame Frame::tail(size_t n) const {
    size_t k = std::min(n, nrows_);
    return rows(Slice{static_cast<int64_t>(nrows_ - k), static_cast<int64_t>(nrows_), 1});
}

std::vector<std::vector<Scalar>> Frame::to_tuples() const {
    // Sized by rows first, so a frame with rows but no columns gives that many empty lists.
    std::vector<std::vector<Scalar>> out(nrows_);
    for (size_t r = 0; r < nrows_; ++r) {
        out[r].reserve(columns_.size());
        for (const auto& c : columns_) out[r].push_back(c.get(r));
    }
    return out;
}

std::vector<std::vector<Scalar>> Frame::to_list() const {
    std::vector<std::vector<Scalar>> out;
    for (const auto& c : columns_) out.push_back(c.to_scalars());
    return out;
}

// --- reductions ---------------------------------------------------------

namespace {
// `what` names the calling method in the error text. The returned reference belongs to `f` and
// lasts no longer than its column list.
const Column& only_column(const Frame& f, const char* what) {
    if (f.ncols() != 1)
        throw TypeError(std::string(what) + " applies to a frame of one column, not " + std::to_string(f.ncols()));
    return f.columns()[0];
}

// Builds the result from one call of `fn` per column, so `fn` must return columns of equal length,
// here 1 row each. The names are already unique and pass through the constructor unchanged.
template <class Fn>
Frame reduce_each(const Frame& f, Fn fn) {
    std::vector<Column> cols;
    for (const auto& c : f.columns()) cols.push_back(fn(c));
    return Frame(std::move(cols), f.names());
}

// `keep` fixes the type even when there is no value: the minimum of an int32 column with only NAs
// is an int32 NA.
Column scalar_column(const Scalar& v, SType keep) {
    return v.is_na() ? Column::make_na(keep, 1) : Column::from_scalars({v}, keep);
}
}  // namespace

Scalar Frame::min1() const { return only_column(*this, "min1").min(); }
Scalar Frame::max1() const { return only_column(*this, "max1").max(); }
size_t Frame::countna1() const { return only_column(*this, "countna1").count_na(); }

Frame Frame::min() const {
    return reduce_each(*this, [](const Column& c) { return scalar_column(c.min(), c.stype()); });
}
Frame Frame::max() const {
    return reduce_each(*this, [](const Column& c) { return scalar_column(c.max(), c.stype()); });
}
Frame Frame::sum() const {
    return reduce_each(*this, [](const Column& c) {
        // Sums are widened: float32 columns add up to float64, and bool and narrow int columns to
        // int64.
        return scalar_column(c.sum(), c.ltype() == LType::real ? SType::float64 : SType::int64);
    });
}
Frame Frame::mean() const {
    return reduce_each(*this, [](const Column& c) { return scalar_column(c.mean(), SType::float64); });
}
Frame Frame::sd() const {
    return reduce_each(*this, [](const Column& c) { return scalar_column(c.sd(), SType::float64); });
}
Frame Frame::countna() const {
    return reduce_each(*this, [](const Column& c) { return scalar_column(Scalar(static_cast<int64_t>(c.count_na())), SType::int64); });
}

bool Frame::equals(const Frame& other) const {
    // The cheap comparisons come first, so column values are read only when names and shape agree.
    // Column order counts, and the key is not compared.
    if (names_.get() != other.names_.get() || nrows_ != other.nrows_ ||
        columns_.size() != other.columns_.size())
        return false;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (!columns_[i].equals(other.columns_[i])) return false;
    return true;
}

bool Frame::same_storage(const Frame& other) const {
    if (nrows_ != other.nrows_ || columns_.size() != other.columns_.size()) return false;
    // Frames copied from one another usually hold the same list, so the pointer test mostly saves
    // comparing the strings.
    if (!names_.same_list(other.names_) && names_.get() != other.names_.get()) return false;
    for (size_t j = 0; j < columns_.size(); ++j) {
        const Column& x = columns_[j];
        const Column& y = other.columns_[j];
        // Compares buffer addresses, not contents. False therefore does not mean that the values
        // differ, only that equals has to decide.
        if (x.stype() != y.stype() || x.data() != y.data() || x.strdata() != y.strdata()) return false;
    }
    return true;
}

std::string Frame::to_string(size_t max_rows) const {
    std::vector<size_t> rows;
    bool cut = nrows_ > max_rows;
    if (!cut) {
        for (size_t r = 0; r < nrows_; ++r) rows.push_back(r);
    } else {
        // An odd limit gives the extra row to the top: with 10 rows and a limit of 5, rows 0, 1, 2
        // and 8, 9 are shown.
        size_t top = (max_rows + 1) / 2, bottom = max_rows / 2;
        for (size_t r = 0; r < top; ++r) rows.push_back(r);
        for (size_t r = nrows_ - bottom; r < nrows_; ++r) rows.push_back(r);
    }
    size_t nc = columns_.size();
    std::vector<std::vector<std::string>> cells(nc);
    std::vector<size_t> width(nc, 0);
    for (size_t j = 0; j < nc; ++j) {
        cells[j].push_back(names_[j]);
        cells[j].push_back(std::string(stype_name(columns_[j].stype())));
        for (size_t r : rows) cells[j].push_back(columns_[j].get(r).to_string());
        // Widths are counted in bytes over the name, the type and the shown rows only, so a long
        // value in a hidden row does not widen its column.
        for (const auto& s : cells[j]) width[j] = std::max(width[j], s.size());
    }
    // The last row number is the longest, so it sets the width of the index: 120 rows end at 119
    // and need 3 characters.
    std::string idx_w = std::to_string(nrows_ ? nrows_ - 1 : 0);
    size_t iw = idx_w.size();
    std::ostringstream out;
    auto line = [&](size_t k, const std::string& idx) {
        // The header lines pass an empty index and get blanks. Taking the smaller length keeps the
        // unsigned subtraction from wrapping.
        out << std::string(iw - std::min(iw, idx.size()), ' ') << idx << " |";
        for (size_t j = 0; j < nc; ++j) {
            const std::string& s = cells[j][k];
            out << ' ' << std::string(width[j] - s.size(), ' ') << s;
        }
        out << '\n';
    };
    line(0, "");
    line(1, "");
    out << std::string(iw, '-') << " +";
    for (size_t j = 0; j < nc; ++j) out << ' ' << std::string(width[j], '-');
    out << '\n';
    for (size_t k = 0; k < rows.size(); ++k) {
        if (cut && k == (max_rows + 1) / 2) out << std::string(iw, ' ') << " | ...\n";
        // The first two cells of each column are its name and type, so shown row k is cell k + 2,
        // while the label is the row's real number in the frame.
        line(k + 2, std::to_string(rows[k]));
    }
    out << "[" << nrows_ << " row" << (nrows_ == 1 ? "" : "s") << " x " << nc << " column" << (nc == 1 ? "" : "s")
        << "]\n";
    return out.str();
}

}  // namespace framekit
