#pragma once
#include <concepts>
// Frame: an ordered list of equally long, uniquely named columns. Columns are
// shared, immutable values, so copying a frame or selecting columns copies
// no data; in-place operations replace whole columns in this frame only, and
// never change another frame that shares them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/base/types.h"
#include "framekit/frame/column.h"

namespace framekit {

// Automatic names of unnamed columns: prefix followed by the column's number
// counted from index ("C1", "C2", ... by default). Process-wide.
void set_names_auto(std::string prefix, int64_t index);
std::string names_auto_prefix();
int64_t names_auto_index();
// The automatic name of column i (0-based).
std::string auto_name(size_t i);

// Makes names unique: the first of equal names stays, each later one gets
// ".1", ".2", ... (the lowest suffix not taken); empty names become automatic
// names. Returns the names unchanged when they are unique already.
std::vector<std::string> dedup_names(std::vector<std::string> names);

// A row slice start:stop:step with Python's rules (negative positions count
// from the end, bounds are clipped).
struct Slice {
    std::optional<int64_t> start, stop;
    int64_t step = 1;
};

class Frame {
public:
    Frame() = default;
    // Columns with names; missing names (an empty list, or empty entries)
    // become automatic names, and duplicates are made unique with
    // dedup_names. Columns of different lengths throw ValueError.
    explicit Frame(std::vector<Column> columns, std::vector<std::string> names = {});
    // {"a", column}, {"b", column} ... in the given order.
    Frame(std::initializer_list<std::pair<std::string, Column>> named_columns);

    size_t nrows() const { return nrows_; }
    size_t ncols() const { return columns_.size(); }
    std::pair<size_t, size_t> shape() const { return {nrows_, columns_.size()}; }
    const std::vector<std::string>& names() const { return names_.get(); }
    std::vector<SType> stypes() const;
    std::vector<LType> ltypes() const;
    const std::vector<Column>& columns() const { return columns_; }

    // Replaces all names (same count, else ValueError); deduplicated.
    void set_names(std::vector<std::string> names);
    // Renames one column; KeyError when `from` is absent. A new name that
    // another column bears is deduplicated.
    void rename(std::string_view from, std::string to);
    void rename(const std::map<std::string, std::string>& mapping);

    // Position of a column; KeyError "Column `x` does not exist in the Frame"
    // when absent.
    size_t col_index(std::string_view name) const;
    std::optional<size_t> find_column(std::string_view name) const;
    bool has_column(std::string_view name) const { return find_column(name).has_value(); }
    // Negative positions count from the end; out of range throws IndexError.
    const Column& column(int64_t i) const;
    const Column& column(std::string_view name) const;
    const Column& column(const char* name) const { return column(std::string_view(name)); }
    // Any integer position, so that column(0) is not taken for a null name.
    template <std::integral I>
    const Column& column(I i) const { return column(static_cast<int64_t>(i)); }

    // --- in place -------------------------------------------------------
    // Replaces the named column, or appends it under that name when no
    // column bears it. A frame of 0 columns takes the column's row count;
    // otherwise a column of a different length throws ValueError, except a
    // 1-row column, which is repeated.
    void set_column(std::string_view name, Column column);
    void set_column(int64_t i, Column column);
    void delete_column(std::string_view name);
    void delete_column(int64_t i);
    // Deletes every listed column the frame has; absent names are skipped.
    void delete_columns_if_present(std::span<const std::string> names);
    // Deletes the rows at the given positions (any order, repeats allowed).
    void delete_rows(std::span<const int64_t> rows);
    // The rows listed in a one-column integer frame (NA entries ignored).
    void delete_rows(const Frame& positions);
    // Appends the columns of each frame (cbind in place); their names are
    // deduplicated against this frame's. Different row counts throw
    // ValueError unless `force`, which pads shorter frames with NA rows
    // (and a 1-row frame is repeated).
    void cbind_inplace(const std::vector<Frame>& others, bool force = false);
    // Appends rows of each frame (rbind in place); see rbind().
    void rbind_inplace(const std::vector<Frame>& others, bool force = false);

    // Replaces, in every column, each value equal to to_replace[k] by
    // values[k] (lists of equal length, or one value for all). NA may stand
    // on either side. A value matches a column of its logical type: bool in
    // bool columns, numbers in int and real columns (ints and reals compare
    // by value), text in str columns, time in time columns. A replacement
    // that an int column cannot hold (a fractional real) makes it float64;
    // one that does not fit a narrower int makes it int64.
    void replace(const std::vector<Scalar>& to_replace, const std::vector<Scalar>& values);
    void replace(const Scalar& to_replace, const Scalar& value) { replace(std::vector{to_replace}, std::vector{value}); }
    // Missing values of the named column become the zero of its type (False,
    // 0, 0.0, ""), the column keeps its type.
    void fill_na_zero(std::string_view name);

    // Key: columns whose value combinations are unique. Setting a key sorts
    // the frame by the key columns (ascending) and
    // moves them to the front; NA sorts last. Repeated combinations throw
    // ValueError "Cannot set a key: the values are not unique in column `k`"
    // (or "in columns `a`, `b`").
    void set_key(std::vector<std::string> key_columns);
    const std::vector<std::string>& key() const { return key_; }
    void clear_key() { key_.clear(); }

    // --- new frames -----------------------------------------------------
    // Columns by name or position, in list order (repeats allowed, made
    // unique). Unknown names throw KeyError.
    Frame select(std::span<const std::string> names) const;
    Frame select(std::initializer_list<std::string> names) const;
    Frame select(std::span<const int64_t> positions) const;
    Frame select_one(std::string_view name) const;
    // Rows, all columns.
    Frame rows(const Slice& s) const;
    Frame rows(std::span<const int64_t> positions) const;
    // A one-column int frame of positions, as in `DT[idx_frame, :]`; an NA
    // position gives a row of NAs.
    Frame rows(const Frame& positions) const;
    // Rows where the bool8 mask is true (NA is false).
    Frame rows_where(const Column& mask) const;
    Frame head(size_t n = 10) const;
    Frame tail(size_t n = 10) const;

    // Rows as lists (to_tuples) and columns as lists (to_list); NA as
    // Scalar().
    std::vector<std::vector<Scalar>> to_tuples() const;
    std::vector<std::vector<Scalar>> to_list() const;

    // Smallest / largest value of a one-column frame, NA when there is
    // none; TypeError for more than one column or a str column.
    Scalar min1() const;
    Scalar max1() const;
    // Per-column reductions as one-row frames (min/max keep int types).
    Frame min() const;
    Frame max() const;
    Frame sum() const;
    Frame mean() const;
    Frame sd() const;
    Frame countna() const;
    size_t countna1() const;

    // Same names, stypes and values.
    bool equals(const Frame& other) const;
    // The same names over the same stored columns (one frame a copy of the
    // other, neither changed since): equal values without reading them.
    bool same_storage(const Frame& other) const;

    // A text table for debugging: names, stypes, up to max_rows rows (first
    // and last halves when longer).
    std::string to_string(size_t max_rows = 20) const;

private:
    friend Frame cbind(std::vector<Frame>&& frames, bool force);
    void check_length(const Column& c) const;
    // A frame of columns whose names are known distinct and not empty (taken
    // from one frame, each once): no renaming to check for.
    static Frame with_distinct_names(std::vector<Column> columns, std::vector<std::string> names, size_t nrows);
    // The frame's names over other rows of its columns.
    Frame with_columns(std::vector<Column> cols) const;
    // The column names, shared by the frames copied or sliced from one
    // another until one of them changes its own (a frame of a few rows is
    // copied many times over, and copying its names cost more than its
    // columns, which are shared already).
    class SharedNames {
      public:
        SharedNames() = default;
        SharedNames(std::vector<std::string> names)
            : names_(std::make_shared<std::vector<std::string>>(std::move(names))) {}
        const std::vector<std::string>& get() const { return names_ ? *names_ : empty(); }
        bool same_list(const SharedNames& other) const { return names_ == other.names_; }
        // The names to change: copied first when another frame shares them.
        std::vector<std::string>& own();
        // The names when no other frame shares them (to be taken apart),
        // else null.
        std::vector<std::string>* unshared();
        size_t size() const { return get().size(); }
        const std::string& operator[](size_t i) const { return get()[i]; }

      private:
        static const std::vector<std::string>& empty();
        std::shared_ptr<std::vector<std::string>> names_;
    };
    SharedNames names_;
    std::vector<Column> columns_;
    std::vector<std::string> key_;
    size_t nrows_ = 0;
};

// Columns of all frames side by side, names deduplicated (see
// Frame::cbind_inplace for `force`).
Frame cbind(const std::vector<Frame>& frames, bool force = false);
// The same frame from frames the caller gives up: their columns and the
// names no other frame shares are moved, not copied; `frames` is left
// holding empty frames.
Frame cbind(std::vector<Frame>&& frames, bool force = false);
// Rows of all frames, the first first. Columns are matched by name. Without
// `force` every frame must have the same names in the same order (else
// ValueError naming the first mismatch), and column types must have a
// common type without turning values into text. With `force`, a column
// missing from some frames is filled with NA there, the result's columns are
// those of the first frame followed by new names in order of appearance,
// types are promoted (bool → int → real, int widths, float32 → float64,
// str32 → str64), and columns whose types have no numeric common type
// become str (values as text).
Frame rbind(const std::vector<Frame>& frames, bool force = false);

}  // namespace framekit
