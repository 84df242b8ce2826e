/*
 * Searches for the columns that, joined to the time column, give the rows of a frame distinct
 * keys. Columns are first turned into integer codes, -1 standing for a missing value, so that key
 * tests compare numbers instead of text. fit cuts the frame to a sample of rows, may prune
 * columns, counts the distinct values of the remaining ones at the smallest time, and has
 * _get_candidates list the combinations whose product of counts fits the rows at that time. Those
 * candidates are then tested on the whole sample in a thread pool. ccs_ and aix_ must be filled
 * before _get_candidates runs, since it reads both.
 */
#include "vennelcore/experiment/timeseries/time_groups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/pools/ordered_threads.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

using Codes = std::vector<std::int64_t>;

// Codes for 64-bit keys by open addressing: the tables here see up to one
// distinct key per row, where node-based maps spend most of their time
// allocating. Codes are handed out in order of first appearance.
class CodeTable {
 public:
  // The capacity is a power of two, so that a mask can replace the modulo, and at least 2n + 2: n
  // = 100 needs 202 and gets 256. With at most n distinct keys the table stays no more than half
  // full, which is what lets the probe loop in code() end at a free slot.
  explicit CodeTable(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n + 2) cap <<= 1;
    mask_ = cap - 1;
    keys_.assign(cap, kEmpty);
    codes_.resize(cap);
  }
  std::int64_t code(std::uint64_t key) {
    // The all-ones key marks a free slot and cannot be stored in the table, so its code is kept
    // apart. It does occur as data: the integer -1 cast to 64 unsigned bits is exactly this
    // pattern.
    if (key == kEmpty) {
      if (empty_code_ < 0) empty_code_ = size_++;
      return empty_code_;
    }
    std::size_t h = mix(key) & mask_;
    while (keys_[h] != kEmpty && keys_[h] != key) h = (h + 1) & mask_;
    if (keys_[h] == kEmpty) {
      keys_[h] = key;
      codes_[h] = size_++;
    }
    return codes_[h];
  }
  std::int64_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  // Spreads the high bits of a key into the low ones that the mask keeps. Small whole numbers
  // stored as doubles differ only in their high bits and would otherwise pile up in one slot.
  // Equality is tested on the full key, so the mixing affects speed and not the codes.
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> keys_;
  std::vector<std::int64_t> codes_;
  std::int64_t size_ = 0;
  // Negative until the all-ones key is first seen; after that its code, drawn from the same
  // counter as the others.
  std::int64_t empty_code_ = -1;
};

// Codes run from 0 in order of first appearance and stay below the number of rows; missing values
// get -1 and never reach the table. The column 5, missing, 7, 5 becomes 0, -1, 1, 0.
template <class T>
Codes factorize_values(std::span<const T> v) {
  Codes out(v.size());
  CodeTable table(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const T x = v[i];
    if (framekit::is_na(x)) {
      out[i] = -1;
      continue;
    }
    std::uint64_t bits = 0;
    if constexpr (std::is_floating_point_v<T>) {
      double d = static_cast<double>(x);
      if (d == 0) d = 0;  // -0.0 equals 0.0
      std::memcpy(&bits, &d, sizeof bits);
    } else {
      bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
    }
    out[i] = table.code(bits);
  }
  return out;
}

// One code per row: equal values share a code, missing values share one.
Codes factorize(const framekit::Column& c) {
  const std::size_t n = c.nrows();
  switch (c.stype()) {
    case framekit::SType::bool8:
      return factorize_values(c.span<std::int8_t>());
    case framekit::SType::int8:
      return factorize_values(c.span<std::int8_t>());
    case framekit::SType::int16:
      return factorize_values(c.span<std::int16_t>());
    case framekit::SType::int32:
      return factorize_values(c.span<std::int32_t>());
    case framekit::SType::int64:
    case framekit::SType::time64:
      return factorize_values(c.span<std::int64_t>());
    case framekit::SType::float32:
      return factorize_values(c.span<float>());
    case framekit::SType::float64:
      return factorize_values(c.span<double>());
    default:
      break;
  }
  Codes out(n);
  if (c.ltype() == framekit::LType::str) {
    std::unordered_map<std::string_view, std::int64_t> seen;
    seen.reserve(n);
    // The map's size is read before the insertion, so a new text gets the next free code, while
    // emplace leaves the code of a known text untouched.
    for (std::size_t i = 0; i < n; ++i)
      out[i] = c.is_na(i) ? -1 : seen.emplace(c.str(i), static_cast<std::int64_t>(seen.size())).first->second;
    return out;
  }
  // Storage types without a typed span above are read value by value. Reals are keyed by their
  // bits with both zeros made equal, as in factorize_values.
  std::unordered_map<std::uint64_t, std::int64_t> seen;
  for (std::size_t i = 0; i < n; ++i) {
    if (c.is_na(i)) {
      out[i] = -1;
      continue;
    }
    const auto v = c.get(i);
    std::uint64_t bits = 0;
    if (v.is_real()) {
      double d = v.as_double();
      if (d == 0) d = 0;
      std::memcpy(&bits, &d, sizeof bits);
    } else {
      bits = static_cast<std::uint64_t>(v.as_int());
    }
    out[i] = seen.emplace(bits, static_cast<std::int64_t>(seen.size())).first->second;
  }
  return out;
}

// Whether the rows' tuples of codes are all distinct.
bool distinct_rows(const std::vector<const Codes*>& cols, std::size_t nrows) {
  // No rows or a single row cannot hold a duplicate, so even an empty set of columns passes here;
  // with two or more rows an empty set fails.
  if (nrows <= 1) return true;
  if (cols.empty()) return false;
  Codes combined = *cols.front();
  for (std::size_t k = 1; k < cols.size(); ++k) {
    // Folds one more column into the running code. Both codes are shifted from [-1, rows) to [0,
    // rows], so multiplying by rows + 1 gives each pair its own number: with 3 rows, codes 2 and 0
    // give 3 * 4 + 1 = 13. Renumbering through a fresh table brings the result back below the row
    // count, which keeps the next product from growing with the number of columns.
    CodeTable pairs(nrows);
    const Codes& next = *cols[k];
    for (std::size_t i = 0; i < nrows; ++i)
      combined[i] = pairs.code(static_cast<std::uint64_t>(combined[i] + 1) * (static_cast<std::uint64_t>(nrows) + 1) +
                               static_cast<std::uint64_t>(next[i] + 1));
  }
  // Slot 0 belongs to the code -1, so two rows with a missing value in a lone column count as
  // duplicates.
  std::vector<bool> seen(nrows + 1, false);
  for (auto c : combined) {
    const auto slot = static_cast<std::size_t>(c + 1);
    if (seen[slot]) return false;
    seen[slot] = true;
  }
  return true;
}

// Codes lie in [-1, rows).
std::size_t nunique_codes(const Codes& c) {
  std::int64_t top = -1;
  for (auto v : c) top = std::max(top, v);
  // One slot per code from -1 to the largest, hence top + 2; missing values together add one to
  // the count.
  std::vector<bool> seen(static_cast<std::size_t>(top + 2), false);
  std::size_t count = 0;
  for (auto v : c)
    if (!seen[static_cast<std::size_t>(v + 1)]) {
      seen[static_cast<std::size_t>(v + 1)] = true;
      ++count;
    }
  return count;
}

// Ascending order of two values of one column (text or number).
bool value_less(const framekit::Scalar& a, const framekit::Scalar& b) {
  if (a.is_str() && b.is_str()) return a.as_string() < b.as_string();
  return a.as_double() < b.as_double();
}

}  // namespace

// A key length without limit is stored as the largest 64-bit integer, a size no candidate reaches.
TimeGroupsDetector::TimeGroupsDetector(TimeGroupsSettings s)
    : time_column_(std::move(s.time_column)),
      max_key_length_(s.max_key_length.value_or(std::numeric_limits<std::int64_t>::max())),
      ub_multiplier_(s.ub_multiplier),
      column_pruning_(s.column_pruning),
      all_superkeys_(s.all_superkeys),
      n_jobs_(s.n_jobs),
      ignored_cols_(std::move(s.ignore_columns)) {}

// Without a key, all columns of the frame are tested. Missing values compare equal to each other,
// so they do not make rows distinct.
bool TimeGroupsDetector::is_superkey(const framekit::Frame& X, const std::optional<std::vector<std::string>>& key) {
  const std::vector<std::string> names = key.value_or(X.names());
  std::vector<Codes> codes;
  for (const auto& n : names) codes.push_back(factorize(X.column(n)));
  std::vector<const Codes*> ptrs;
  for (const auto& c : codes) ptrs.push_back(&c);
  return distinct_rows(ptrs, X.nrows());
}

// A candidate key is a superkey that stops being one when a column is removed. Dropping one column
// at a time is enough, because adding columns to a smaller superkey would leave it a superkey.
bool TimeGroupsDetector::is_candidate_key(const framekit::Frame& X, const std::optional<std::vector<std::string>>& key) {
  const std::vector<std::string> names = key.value_or(X.names());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> less = names;
    less.erase(less.begin() + static_cast<std::ptrdiff_t>(i));
    if (is_superkey(X, less)) return false;
  }
  return is_superkey(X, names);
}

// Replaces pruned_columns_ with the columns to leave out, in sorted order; the time column and the
// ignored ones are not considered.
void TimeGroupsDetector::_prune_columns(const framekit::Frame& X) {
  std::set<std::string> excluded(ignored_cols_.begin(), ignored_cols_.end());
  excluded.insert(time_column_);
  std::set<std::string> names(X.names().begin(), X.names().end());
  std::vector<std::string> cols;
  for (const auto& n : names)
    if (!excluded.contains(n)) cols.push_back(n);
  // Bounds on the distinct count: a constant column separates nothing, and one that differs in
  // over nine tenths of the rows is close to a row number. With 10 rows, 9 distinct values are
  // kept and 10 are pruned; with 2 rows or fewer no count fits both bounds.
  const double lb = 2, ub = 0.9 * static_cast<double>(X.nrows());
  std::vector<std::function<bool()>> tests;
  for (const auto& name : cols) {
    const framekit::Column col = X.column(name);
    tests.emplace_back([col, lb, ub]() {
      double nunique = 0;
      const Codes c = factorize(col);
      const auto missing = std::count(c.begin(), c.end(), -1);
      const auto distinct = static_cast<double>(nunique_codes(c));  // missing values as one
      if (col.ltype() == framekit::LType::str) {
        // Text as strings: a missing value reads "None", like that text.
        bool none_text = false;
        for (std::size_t i = 0; i < col.nrows() && missing > 0 && !none_text; ++i)
          none_text = !col.is_na(i) && col.str(i) == "None";
        // A missing value and the text "None" have separate codes but count as one: "a", "None"
        // and a missing value give 3 - 1 = 2.
        nunique = distinct - (none_text ? 1 : 0);
      } else {
        // Every missing value counts as a value of its own.
        nunique = distinct - (missing > 0 ? 1 : 0) + static_cast<double>(missing);
      }
      if (nunique < lb || nunique > ub) return true;
      if (col.stype() == framekit::SType::float64) {
        double sum = 0;
        for (double v : col.span<double>())
          if (!std::isnan(v)) sum += std::nearbyint(v) - v;
        if (sum > 0) return true;
      }
      return false;
    });
  }
  // Each test holds its own column handle and writes no shared state; results are matched to the
  // columns by position.
  const auto pruned = pools::run_in_order<bool>(n_jobs_, std::move(tests));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (pruned[i]) out.push_back(cols[i]);
  pruned_columns_ = std::move(out);
}

// Decides on the first position left in cols: one recursion keeps it in the candidate, the other
// leaves it out. Positions index aix_, which lists columns by rising distinct count. With counts
// 2, 3, 4, bounds 6 to 9 and no length limit, the pairs 2 * 3 = 6 and 2 * 4 = 8 are recorded,
// while 3 * 4 = 12 is cut.
void TimeGroupsDetector::_get_candidates(std::vector<std::int64_t> candidate, std::vector<std::int64_t> cols,
                                         std::pair<double, double> bounds) {
  if (cols.empty()) return;
  candidate.push_back(cols.front());
  std::int64_t prod = 1;
  for (auto p : candidate) prod *= ccs_[static_cast<std::size_t>(aix_[static_cast<std::size_t>(p)])];
  const auto pd = static_cast<double>(prod);
  // Returning here also skips the branch without this column. That loses nothing, since later
  // columns have counts at least as large and would exceed the upper bound or reach the length
  // limit too. It holds only while aix_ is sorted. A candidate that reaches the limit is not
  // recorded, which leaves room for the time column in the key.
  if (pd > bounds.second || static_cast<std::int64_t>(candidate.size()) == max_key_length_) return;
  if (bounds.first <= pd && pd <= bounds.second) {
    std::vector<std::int64_t> rec;
    // Recorded candidates hold column indices, no longer positions in the sorted order.
    for (auto p : candidate) rec.push_back(aix_[static_cast<std::size_t>(p)]);
    candidates_.push_back(std::move(rec));
  }
  const std::vector<std::int64_t> rest(cols.begin() + 1, cols.end());
  _get_candidates(candidate, rest, bounds);
  candidate.pop_back();
  _get_candidates(std::move(candidate), rest, bounds);
}

void TimeGroupsDetector::fit(const framekit::Frame& X) {
  const Codes time_codes = factorize(X.column(time_column_));
  // When no time value repeats, the time column is a key by itself.
  if (X.ncols() == 1 || distinct_rows({&time_codes}, X.nrows())) {
    time_groups_keys_.push_back({time_column_});
    return;
  }
  // Time values in order of first appearance; the rows per present value.
  std::vector<std::int64_t> all_times;  // codes, first appearance
  std::int64_t missing_code_seen = 0;
  std::unordered_map<std::int64_t, std::int64_t> counts;
  for (std::size_t i = 0; i < X.nrows(); ++i) {
    const auto c = time_codes[i];
    if (counts.emplace(c, 0).second) all_times.push_back(c);
    ++counts[c];
    missing_code_seen += c < 0;
  }
  const auto present_values = static_cast<double>(all_times.size() - (missing_code_seen > 0 ? 1 : 0));
  const auto present_rows = static_cast<double>(X.nrows()) - static_cast<double>(missing_code_seen);
  // Reached when two or more rows all lack a time; the mean below would divide by zero.
  if (present_values == 0) throw InvalidDataError(std::string(m::kTimeAllMissing));
  const double mean_rows = present_rows / present_values;
  // The number of time values whose rows add up to about 250000: at a mean of 100 rows per value,
  // 2500 values. The result is 0 when one value has more than 250000 rows on average.
  const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(all_times.size()),
                                        static_cast<std::int64_t>(std::floor(250000.0 / mean_rows)));
  std::vector<std::int64_t> rows;
  if (n > 0) {
    // Takes all rows of the first n time values, not a plain slice, so that no time value is left
    // with only part of its rows.
    std::unordered_set<std::int64_t> keep(all_times.begin(), all_times.begin() + n);
    for (std::size_t i = 0; i < X.nrows(); ++i)
      if (keep.contains(time_codes[i])) rows.push_back(static_cast<std::int64_t>(i));
  } else {
    rows.resize(std::min<std::size_t>(X.nrows(), 250000));
    std::iota(rows.begin(), rows.end(), 0);
  }
  const framekit::Frame XX = X.rows(rows);
  if (column_pruning_) _prune_columns(XX);
  std::set<std::string> drop(ignored_cols_.begin(), ignored_cols_.end());
  // The sorted union of the ignored and pruned names is dropped as the frame
  // library drops columns: one lookup error lists every name the frame lacks.
  Value::List absent;
  for (const auto& c : std::set<std::string>(ignored_cols_.begin(), ignored_cols_.end()))
    if (!XX.has_column(c)) absent.push_back(Value(c));
  if (!absent.empty())
    throw KeyError(core::pyformat(m::kColumnsNotFoundInAxis, Value(core::py_repr(Value::list(std::move(absent))))));
  drop.insert(pruned_columns_.begin(), pruned_columns_.end());
  std::vector<std::string> tmp;
  for (const auto& c : XX.names())
    if (!drop.contains(c)) tmp.push_back(c);
  if (tmp.size() > 40) {
    std::set<std::string> narrowed{time_column_};
    // Wide frames are cut to the first and last 20 names, plus the time column. Going through a
    // set removes repeats and leaves the names sorted.
    narrowed.insert(tmp.begin(), tmp.begin() + 20);
    narrowed.insert(tmp.end() - 20, tmp.end());
    tmp.assign(narrowed.begin(), narrowed.end());
  }
  std::vector<std::string> data_cols;
  for (const auto& c : tmp)
    if (c != time_column_) data_cols.push_back(c);
  if (std::find(tmp.begin(), tmp.end(), time_column_) == tmp.end())
    throw KeyError(time_column_);  // the grouping's own lookup of the time column
  if (data_cols.empty()) {
    time_groups_keys_.push_back({time_column_});
    return;
  }
  // The reference time value: the smallest present one of the sample.
  const auto& xt = XX.column(time_column_);
  std::optional<std::size_t> ref_row;
  for (std::size_t i = 0; i < XX.nrows(); ++i)
    if (!xt.is_na(i) && (!ref_row || value_less(xt.get(i), xt.get(*ref_row)))) ref_row = i;
  const Codes xx_time = factorize(xt);
  std::vector<std::int64_t> ref_rows;
  for (std::size_t i = 0; i < XX.nrows(); ++i)
    if (xx_time[i] == xx_time[*ref_row]) ref_rows.push_back(static_cast<std::int64_t>(i));
  // The number of rows that a key must tell apart at the reference time.
  const auto tcc = static_cast<double>(ref_rows.size());
  std::vector<Codes> codes;
  ccs_.clear();
  for (const auto& c : data_cols) {
    codes.push_back(factorize(XX.column(c)));
    Codes at_ref;
    for (auto r : ref_rows) at_ref.push_back(codes.back()[static_cast<std::size_t>(r)]);
    ccs_.push_back(static_cast<std::int64_t>(nunique_codes(at_ref)));
  }
  // aix_ maps sorted positions to indices into data_cols and ccs_; the stable sort keeps columns
  // with equal counts in their frame order.
  aix_.resize(ccs_.size());
  std::iota(aix_.begin(), aix_.end(), 0);
  std::stable_sort(aix_.begin(), aix_.end(), [&](auto a, auto b) {
    return ccs_[static_cast<std::size_t>(a)] < ccs_[static_cast<std::size_t>(b)];
  });
  candidates_.clear();
  std::vector<std::int64_t> positions(aix_.size());
  std::iota(positions.begin(), positions.end(), 0);
  // Columns whose counts multiply to less than tcc cannot separate the reference rows: counts 2
  // and 2 give 4 combinations, too few for 6 rows. The upper bound limits how far the product may
  // exceed that need.
  _get_candidates({}, positions, {tcc, tcc + tcc * ub_multiplier_});
  if (candidates_.empty()) return;
  // An ordered set, so shorter candidates are tested first and the break below can stop at the
  // shortest length that has a key.
  std::set<std::size_t> lengths;
  for (const auto& c : candidates_) lengths.insert(c.size());
  std::vector<std::vector<std::int64_t>> accepted;
  const std::size_t nrows = XX.nrows();
  for (const auto len : lengths) {
    std::vector<std::vector<std::int64_t>> of_len;
    for (const auto& c : candidates_)
      if (c.size() == len) of_len.push_back(c);
    std::vector<std::function<bool()>> tests;
    for (const auto& c : of_len)
      tests.emplace_back([&xx_time, &codes, c, nrows] {
        // The time codes come first, so a candidate passes when it is distinct together with the
        // time column over the whole sample, not just at the reference time.
        std::vector<const Codes*> cols{&xx_time};
        for (auto p : c) cols.push_back(&codes[static_cast<std::size_t>(p)]);
        return distinct_rows(cols, nrows);
      });
    const auto ok = pools::run_in_order<bool>(n_jobs_, std::move(tests));
    std::vector<std::vector<std::int64_t>> passed;
    for (std::size_t i = 0; i < ok.size(); ++i)
      if (ok[i]) passed.push_back(of_len[i]);
    accepted.insert(accepted.end(), passed.begin(), passed.end());
    if (!passed.empty() && !all_superkeys_) break;
  }
  if (accepted.empty()) return;
  if (!all_superkeys_) {
    const auto shortest = accepted.front().size();
    std::erase_if(accepted, [&](const auto& c) { return c.size() != shortest; });
  }
  candidates_ = accepted;
  time_groups_keys_.clear();
  for (auto c : accepted) {
    // Candidates are in order of distinct count; sorting the indices restores the order of
    // data_cols, so candidate 1, 0 gives the time column, then columns 0 and 1.
    std::sort(c.begin(), c.end());
    std::vector<std::string> key{time_column_};
    for (auto p : c) key.push_back(data_cols[static_cast<std::size_t>(p)]);
    time_groups_keys_.push_back(std::move(key));
  }
}

}  // namespace vennelcore::experiment
