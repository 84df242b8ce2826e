#pragma once
// The remembered history of a lag or lead transformer: one value per time
// label and time group, the mean of the fitted values.
//
// `frame()` is the history as a frame: the key columns in key order (time
// first, int64 labels; integer groups widened to int64, real groups float64,
// text groups text), then the value column (float64), one row per key,
// sorted ascending by the key columns. It is what is saved and what the
// scoring-pipeline export writes. Beside it an index maps each group (the
// tuple of non-time key values) to its time-sorted (time, value) array, so
// that the value k labels before a row is one lookup and nothing is shifted
// or copied per lag size.
//
// A LagHistory is a value: every operation that changes the history builds
// a new one, so a failed update leaves the old one as it was.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/frame_archive.h"

namespace vennelcore::transformers {

// How a group column's values are keyed.
enum class KeyKind : std::uint8_t { int64, float64, str };

class LagHistory {
 public:
  LagHistory() = default;

  // The history of `values` (one per row of `keys`) keyed by the columns
  // `key_names` of `keys` (time first). Rows with a missing key value are
  // left out; values are averaged per key, missing values skipped. `kinds`,
  // when given, fixes the group kinds (one per group column) that the key
  // columns are cast to; otherwise they follow the columns' types. A column
  // that cannot be keyed (text where numbers are keyed, or the other way
  // round) is a ValueError naming it.
  static LagHistory build(const framekit::Frame& keys, const std::vector<std::string>& key_names,
                          const framekit::Column& values, const std::string& value_name,
                          const std::optional<std::vector<KeyKind>>& kinds = std::nullopt);

  // This history with the rows of `newer` added; a key both hold takes the
  // newer value.
  LagHistory merged_with(const LagHistory& newer) const;
  // The rows whose time label is above `t`.
  LagHistory after(std::int64_t t) const;

  const framekit::Frame& frame() const { return frame_; }
  std::size_t size() const { return frame_.nrows(); }
  const std::vector<std::string>& key_names() const { return key_names_; }
  const std::string& value_name() const { return value_name_; }
  const std::vector<KeyKind>& kinds() const { return kinds_; }

  // The rows of a frame holding the key columns, as the history sees them.
  struct Rows {
    std::vector<std::int64_t> times;  // kNoTime where the row's time is missing
    std::vector<std::int32_t> groups;  // -1 where the history holds no such group
  };
  static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
  // ValueError naming a key column whose values cannot be matched with the
  // history's keys; KeyError (the frame's) for an absent one.
  Rows rows_of(const framekit::Frame& X) const;

  // out[i] = the value at time rows.times[i] + offset in the row's group;
  // NaN where there is none, where the value is missing, or where that time
  // lies in [hide_lo, hide_hi].
  void lookup(const Rows& rows, std::int64_t offset, std::span<double> out,
              std::int64_t hide_lo = 1, std::int64_t hide_hi = 0) const;

  template <class A>
  void save(A& ar, std::uint32_t /*version*/) const {
    std::vector<std::uint8_t> kinds;
    for (const KeyKind k : kinds_) kinds.push_back(static_cast<std::uint8_t>(k));
    ar(key_names_, value_name_, kinds, frame_);
  }
  template <class A>
  void load(A& ar, std::uint32_t /*version*/) {
    std::vector<std::uint8_t> kinds;
    ar(key_names_, value_name_, kinds, frame_);
    kinds_.clear();
    for (const std::uint8_t k : kinds) {
      if (k > static_cast<std::uint8_t>(KeyKind::str)) throw std::runtime_error("corrupt lag history");
      kinds_.push_back(static_cast<KeyKind>(k));
    }
    reindex();
  }

 public:
  // The group dictionaries and per-group arrays (lag_history.cpp).
  struct Index;

 private:
  // Rebuilds the index from frame_ (whose keys are unique and sorted).
  void reindex();
  // Takes the dictionaries of a build; `groups_of_rows` are frame_'s rows' ids.
  void adopt_index(std::shared_ptr<Index> ix, const std::vector<std::int32_t>& groups_of_rows);

  std::vector<std::string> key_names_;
  std::string value_name_;
  std::vector<KeyKind> kinds_;
  framekit::Frame frame_;
  std::shared_ptr<const Index> index_;
};

}  // namespace vennelcore::transformers
