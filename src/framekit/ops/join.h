#pragma once
// Keyed left join: every row of `left` in its order, with the non-key
// columns of `keyed` brought in; NA where no key matches.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

// `keyed` must have a key (Frame::set_key); `left` must have columns of the
// key's names (KeyError otherwise) with comparable types (TypeError
// otherwise: int with int, real with int or real, str with str, ...). An NA
// in a left key matches an NA key of `keyed`, as NA is its own value.
// Names of brought-in columns that clash with left's are deduplicated.
Frame join(const Frame& left, const Frame& keyed);

// A keyed frame kept for many joins of few rows each. Its key rows are
// checked to be in strictly ascending order once, here; a join of a left
// frame of few rows then finds each row's match by binary search over them,
// at a cost that follows the left rows and not the keyed frame's, where the
// join above encodes the whole keyed frame with the left rows every time.
// Values match as in that join: NA matches NA, -0.0 matches 0.0, a float32
// value matches the float64 of the same value, an int8 the int64 of the
// same value. Key columns of mixed int and real types, and larger left
// frames, are joined as above.
//
//   const JoinIndex index(table_keyed_by_k);
//   Frame one = join(single_row, index);  // as join(single_row, index.frame())
class JoinIndex {
public:
    // ValueError when `keyed` has no key.
    explicit JoinIndex(Frame keyed);
    const Frame& frame() const { return keyed_; }

private:
    friend Frame join(const Frame& left, const JoinIndex& index);
    friend std::vector<Column> join_columns(const Frame& left, const JoinIndex& index);
    friend std::vector<Column> join_columns(std::span<const Column* const> left_keys, const JoinIndex& index);
    // Each left row's matching row of the keyed frame, -1 where none.
    std::vector<int64_t> matches(const Frame& left) const;
    // The same for the `nl` rows of the left key columns in key order,
    // written to `match` (nl entries, each -1 on entry); `left` is their
    // frame when there is one (else one is built for the joins that encode
    // both sides).
    void matches_of(std::span<const Column* const> lcols, size_t nl, const Frame* left,
                    std::span<int64_t> match) const;
    // The brought-in columns at the matched rows (NA where -1).
    std::vector<Column> brought(std::span<const int64_t> match) const;
    Frame keyed_;
    // Whether the key rows are strictly ascending (they are, as set_key
    // leaves them, unless a caller reordered the rows since).
    bool sorted_ = false;
    // The positions of the key columns, in key order, and of the columns a
    // join brings in, in frame order: found once, not at every join.
    std::vector<size_t> key_pos_;
    std::vector<size_t> bring_pos_;
};

// The frame join(left, index.frame()) gives, with the same errors.
Frame join(const Frame& left, const JoinIndex& index);

// The columns that join brings in, in their order, without left's: what a
// lookup of a few rows reads, with no joined frame built around them.
std::vector<Column> join_columns(const Frame& left, const JoinIndex& index);

// The same for left key columns given in the key's order (`left_keys[k]`
// the left column of the k-th key name), with no frame around them: the
// lookup of a row by a transformer that holds its columns already. The
// same matches and errors; ValueError for another count of key columns or
// columns of different lengths.
std::vector<Column> join_columns(std::span<const Column* const> left_keys, const JoinIndex& index);

}  // namespace framekit
