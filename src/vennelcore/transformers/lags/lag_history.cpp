#include "vennelcore/transformers/lags/lag_history.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/lags/messages.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;
using framekit::Column;
using framekit::Frame;
using framekit::LType;
using framekit::SType;

namespace {

struct StrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

const char* kind_text(KeyKind k) {
  switch (k) {
    case KeyKind::int64: return "integer";
    case KeyKind::float64: return "real";
    case KeyKind::str: return "text";
  }
  return "?";
}

const char* ltype_text(LType t) {
  switch (t) {
    case LType::bool_: return "boolean";
    case LType::int_: return "integer";
    case LType::real: return "real";
    case LType::str: return "text";
    case LType::time: return "date-time";
    case LType::obj: return "object";
  }
  return "?";
}

KeyKind kind_of(const Column& c, const std::string& name) {
  switch (c.ltype()) {
    case LType::bool_:
    case LType::int_:
    case LType::time: return KeyKind::int64;
    case LType::real: return KeyKind::float64;
    case LType::str: return KeyKind::str;
    case LType::obj: break;
  }
  throw ValueError(fmt::format(fmt::runtime(msg::kKeyType), name, ltype_text(c.ltype()), "integer, real or text"));
}

// One key column's values in the form the dictionaries take: an int64 per
// row (integers as they are, reals by their bits) with a missing flag, or
// the text column itself.
struct KeyValues {
  KeyKind kind = KeyKind::int64;
  std::vector<std::int64_t> codes;
  std::vector<std::uint8_t> na;
  Column text;

  std::size_t size() const { return kind == KeyKind::str ? text.nrows() : codes.size(); }
  bool is_na(std::size_t i) const { return kind == KeyKind::str ? text.is_na(i) : na[i] != 0; }
};

std::int64_t real_code(double v) { return std::bit_cast<std::int64_t>(v == 0.0 ? 0.0 : v); }

KeyValues key_values(const Column& c, KeyKind kind, const std::string& name) {
  KeyValues kv;
  kv.kind = kind;
  const LType lt = c.ltype();
  const bool numeric = lt == LType::bool_ || lt == LType::int_ || lt == LType::real || lt == LType::time;
  if (kind == KeyKind::str) {
    if (lt != LType::str) throw ValueError(fmt::format(fmt::runtime(msg::kKeyType), name, ltype_text(lt), "text"));
    kv.text = c;
    return kv;
  }
  if (!numeric) throw ValueError(fmt::format(fmt::runtime(msg::kKeyType), name, ltype_text(lt), kind_text(kind)));
  const std::size_t n = c.nrows();
  kv.codes.resize(n);
  kv.na.assign(n, 0);
  if (kind == KeyKind::float64 || lt == LType::real) {
    const Column d = c.stype() == SType::float64 ? c : c.cast(SType::float64);
    const double* p = d.values<double>();
    for (std::size_t i = 0; i < n; ++i) {
      const double v = p[i];
      if (std::isnan(v)) {
        kv.na[i] = 1;
      } else if (kind == KeyKind::float64) {
        kv.codes[i] = real_code(v);
      } else if (v != std::trunc(v) || std::abs(v) > 9.2e18) {
        throw ValueError(fmt::format(fmt::runtime(msg::kKeyNotWhole), name, core::py_repr(core::Value(v))));
      } else {
        kv.codes[i] = static_cast<std::int64_t>(v);
      }
    }
    return kv;
  }
  const Column w = c.stype() == SType::int64 ? c : c.cast(SType::int64);
  const std::int64_t* p = w.values<std::int64_t>();
  for (std::size_t i = 0; i < n; ++i) {
    if (w.is_na(i)) kv.na[i] = 1;
    else kv.codes[i] = p[i];
  }
  return kv;
}

// The column of the distinct group values in their kind, for the history
// frame.
Column typed_column(const KeyValues& kv, const std::vector<std::int64_t>& rows) {
  if (kv.kind == KeyKind::str) return kv.text.take(std::span<const std::int64_t>(rows));
  if (kv.kind == KeyKind::float64) {
    std::vector<double> v(rows.size());
    for (std::size_t g = 0; g < rows.size(); ++g) v[g] = std::bit_cast<double>(kv.codes[rows[g]]);
    return Column::from_vector(v);
  }
  std::vector<std::int64_t> v(rows.size());
  for (std::size_t g = 0; g < rows.size(); ++g) v[g] = kv.codes[rows[g]];
  return Column::from_vector(v);
}

}  // namespace

// Group dictionaries: per group column a map from value to its code, and
// for several columns a chain of maps from (combined code so far, next
// code) to the combined code. A group id is the last combined code.
struct LagHistory::Index {
  struct ColDict {
    std::unordered_map<std::int64_t, std::int32_t> ints;
    std::unordered_map<std::string, std::int32_t, StrHash, std::equal_to<>> strs;
  };
  std::vector<ColDict> cols;
  std::vector<std::unordered_map<std::uint64_t, std::int32_t>> chain;
  std::int32_t n_groups = 0;

  // Per group, its (time, value) pairs ascending by time.
  std::vector<std::int64_t> start;
  std::vector<std::int64_t> times;
  std::vector<double> vals;
  // Groups whose times are nearly contiguous also get a dense array from
  // their first time on (NaN in the holes); -1 for the others.
  std::vector<std::int64_t> tmin, dense_off, dense_len;
  std::vector<double> dense;

  // Code of row i of column c; inserts unseen values when `insert`, else -1.
  std::int32_t col_code(std::size_t c, const KeyValues& kv, std::size_t i, bool insert) {
    ColDict& d = cols[c];
    if (kv.kind == KeyKind::str) {
      const std::string_view s = kv.text.str(i);
      auto it = d.strs.find(s);
      if (it != d.strs.end()) return it->second;
      if (!insert) return -1;
      const auto code = static_cast<std::int32_t>(d.strs.size());
      d.strs.emplace(std::string(s), code);
      return code;
    }
    auto it = d.ints.find(kv.codes[i]);
    if (it != d.ints.end()) return it->second;
    if (!insert) return -1;
    const auto code = static_cast<std::int32_t>(d.ints.size());
    d.ints.emplace(kv.codes[i], code);
    return code;
  }
  std::int32_t col_code(std::size_t c, const KeyValues& kv, std::size_t i) const {
    const ColDict& d = cols[c];
    if (kv.kind == KeyKind::str) {
      auto it = d.strs.find(kv.text.str(i));
      return it == d.strs.end() ? -1 : it->second;
    }
    auto it = d.ints.find(kv.codes[i]);
    return it == d.ints.end() ? -1 : it->second;
  }

  static std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
  }

  // Group ids of every row (-1: a missing value, or unseen when looking up);
  // `first` receives the first row of each new group when inserting.
  std::vector<std::int32_t> encode(const std::vector<KeyValues>& groups, std::size_t n, bool insert,
                                   std::vector<std::int64_t>* first) {
    std::vector<std::int32_t> gid(n, 0);
    if (cols.empty()) cols.resize(groups.size());
    if (chain.empty() && groups.size() > 1) chain.resize(groups.size() - 1);
    if (groups.empty()) {
      if (insert && n_groups == 0 && n > 0) {
        n_groups = 1;
        if (first) first->push_back(0);
      }
      if (n_groups == 0) std::fill(gid.begin(), gid.end(), -1);
      return gid;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t comb = -1;
      for (std::size_t c = 0; c < groups.size(); ++c) {
        if (groups[c].is_na(i)) {
          comb = -1;
          break;
        }
        const std::int32_t code = insert ? col_code(c, groups[c], i, true) : col_code(c, groups[c], i);
        if (code < 0) {
          comb = -1;
          break;
        }
        if (c == 0) {
          comb = code;
          continue;
        }
        auto& m = chain[c - 1];
        const std::uint64_t k = pair_key(comb, code);
        auto it = m.find(k);
        if (it != m.end()) {
          comb = it->second;
        } else if (insert) {
          const auto next = static_cast<std::int32_t>(m.size());
          m.emplace(k, next);
          comb = next;
        } else {
          comb = -1;
          break;
        }
      }
      gid[i] = comb;
      if (insert && comb >= n_groups) {
        n_groups = comb + 1;
        if (first) first->push_back(static_cast<std::int64_t>(i));
      }
    }
    return gid;
  }

  std::vector<std::int32_t> find(const std::vector<KeyValues>& groups, std::size_t n) const {
    std::vector<std::int32_t> gid(n, -1);
    if (groups.empty()) {
      if (n_groups > 0) std::fill(gid.begin(), gid.end(), 0);
      return gid;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t comb = -1;
      for (std::size_t c = 0; c < groups.size(); ++c) {
        if (groups[c].is_na(i)) {
          comb = -1;
          break;
        }
        const std::int32_t code = col_code(c, groups[c], i);
        if (code < 0) {
          comb = -1;
          break;
        }
        if (c == 0) {
          comb = code;
          continue;
        }
        const auto& m = chain[c - 1];
        auto it = m.find(pair_key(comb, code));
        if (it == m.end()) {
          comb = -1;
          break;
        }
        comb = it->second;
      }
      gid[i] = comb;
    }
    return gid;
  }
};

namespace {

// Rows grouped by group id (a stable counting sort), each group's rows then
// ordered by time, stably; rows of group -1 or without a time are left out.
std::vector<std::int64_t> rows_by_group_and_time(const std::vector<std::int32_t>& gid,
                                                 const std::vector<std::int64_t>& times,
                                                 const std::vector<std::uint8_t>& time_na, std::int32_t n_groups,
                                                 std::vector<std::int64_t>& start) {
  start.assign(static_cast<std::size_t>(n_groups) + 1, 0);
  for (std::size_t i = 0; i < gid.size(); ++i)
    if (gid[i] >= 0 && !time_na[i]) ++start[gid[i] + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::int64_t> order(static_cast<std::size_t>(start.back()));
  std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < gid.size(); ++i)
    if (gid[i] >= 0 && !time_na[i]) order[fill[gid[i]]++] = static_cast<std::int64_t>(i);
  for (std::int32_t g = 0; g < n_groups; ++g) {
    auto b = order.begin() + start[g], e = order.begin() + start[g + 1];
    auto by_time = [&](std::int64_t a, std::int64_t c) { return times[a] < times[c]; };
    if (!std::is_sorted(b, e, by_time)) std::stable_sort(b, e, by_time);
  }
  return order;
}

// Whether group a's key sorts before group b's, column by column.
struct GroupLess {
  const std::vector<KeyValues>& groups;
  const std::vector<std::int64_t>& first;
  bool operator()(std::int32_t a, std::int32_t b) const {
    const std::int64_t ra = first[a], rb = first[b];
    for (const KeyValues& kv : groups) {
      if (kv.kind == KeyKind::str) {
        const int c = kv.text.str(ra).compare(kv.text.str(rb));
        if (c != 0) return c < 0;
      } else if (kv.kind == KeyKind::float64) {
        const double x = std::bit_cast<double>(kv.codes[ra]), y = std::bit_cast<double>(kv.codes[rb]);
        if (x != y) return x < y;
      } else if (kv.codes[ra] != kv.codes[rb]) {
        return kv.codes[ra] < kv.codes[rb];
      }
    }
    return false;
  }
};

enum class Combine { mean, last };

struct Built {
  Frame frame;
  std::vector<KeyKind> kinds;
  // The dictionaries of the build and the history rows' group ids: the
  // index needs no second pass over the keys.
  std::shared_ptr<LagHistory::Index> index;
  std::vector<std::int32_t> groups_of_rows;
};

Built build_frame(const Frame& keys, const std::vector<std::string>& key_names, const Column& values,
                  const std::string& value_name, const std::optional<std::vector<KeyKind>>& kinds_in,
                  Combine combine) {
  if (values.nrows() != keys.nrows())
    throw ValueError(fmt::format(fmt::runtime(msg::kYLength), values.nrows(), keys.nrows()));
  const std::size_t n = keys.nrows();
  const KeyValues time = key_values(keys.column(key_names.at(0)), KeyKind::int64, key_names[0]);
  std::vector<KeyValues> groups;
  std::vector<KeyKind> kinds;
  for (std::size_t c = 1; c < key_names.size(); ++c) {
    const Column& col = keys.column(key_names[c]);
    const KeyKind k = kinds_in ? kinds_in->at(c - 1) : kind_of(col, key_names[c]);
    groups.push_back(key_values(col, k, key_names[c]));
    kinds.push_back(k);
  }
  auto shared_ix = std::make_shared<LagHistory::Index>();
  LagHistory::Index& ix = *shared_ix;
  std::vector<std::int64_t> first;
  const std::vector<std::int32_t> gid = ix.encode(groups, n, true, &first);
  std::vector<std::int64_t> start;
  const std::vector<std::int64_t> order = rows_by_group_and_time(gid, time.codes, time.na, ix.n_groups, start);
  const Column v64 = values.stype() == SType::float64 ? values : values.cast(SType::float64);
  const double* pv = v64.values<double>();

  // Rank of each group in key order.
  std::vector<std::int32_t> by_key(static_cast<std::size_t>(ix.n_groups));
  std::iota(by_key.begin(), by_key.end(), 0);
  std::sort(by_key.begin(), by_key.end(), GroupLess{groups, first});
  std::vector<std::int32_t> rank(by_key.size());
  for (std::size_t r = 0; r < by_key.size(); ++r) rank[by_key[r]] = static_cast<std::int32_t>(r);

  struct Entry {
    std::int64_t time;
    std::int32_t rank;
    std::int32_t group;
    double value;
  };
  std::vector<Entry> entries;
  entries.reserve(order.size());
  for (std::int32_t g = 0; g < ix.n_groups; ++g) {
    for (std::int64_t p = start[g]; p < start[g + 1];) {
      const std::int64_t t = time.codes[order[p]];
      double sum = 0.0, last = std::nan("");
      std::int64_t cnt = 0;
      std::int64_t q = p;
      for (; q < start[g + 1] && time.codes[order[q]] == t; ++q) {
        const double v = pv[order[q]];
        last = v;
        if (!std::isnan(v)) {
          sum += v;
          ++cnt;
        }
      }
      const double value = combine == Combine::last ? last : (cnt ? sum / static_cast<double>(cnt) : std::nan(""));
      entries.push_back({t, rank[g], g, value});
      p = q;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.rank < b.rank; });

  const std::size_t m = entries.size();
  std::vector<std::int64_t> t_out(m), grow(m);
  std::vector<double> v_out(m);
  for (std::size_t i = 0; i < m; ++i) {
    t_out[i] = entries[i].time;
    grow[i] = entries[i].group;
    v_out[i] = entries[i].value;
  }
  std::vector<Column> cols{Column::from_vector(t_out)};
  for (const KeyValues& kv : groups) {
    const Column distinct = typed_column(kv, first);
    cols.push_back(distinct.take(std::span<const std::int64_t>(grow)));
  }
  cols.push_back(Column::from_vector(v_out));
  std::vector<std::string> names = key_names;
  names.push_back(value_name);
  std::vector<std::int32_t> row_groups(grow.begin(), grow.end());
  return {Frame(std::move(cols), std::move(names)), std::move(kinds), std::move(shared_ix), std::move(row_groups)};
}

}  // namespace

LagHistory LagHistory::build(const Frame& keys, const std::vector<std::string>& key_names, const Column& values,
                             const std::string& value_name, const std::optional<std::vector<KeyKind>>& kinds) {
  Built b = build_frame(keys, key_names, values, value_name, kinds, Combine::mean);
  LagHistory h;
  h.key_names_ = key_names;
  h.value_name_ = value_name;
  h.kinds_ = std::move(b.kinds);
  h.frame_ = std::move(b.frame);
  h.adopt_index(std::move(b.index), b.groups_of_rows);
  return h;
}

LagHistory LagHistory::merged_with(const LagHistory& newer) const {
  // The newer rows are keyed as this history keys them, so that a group
  // fitted as integers stays one group whatever the new frame held.
  Frame both = framekit::rbind({frame_, newer.frame_.select(std::span<const std::string>(frame_.names()))});
  Built b = build_frame(both, key_names_, both.column(value_name_), value_name_, kinds_, Combine::last);
  LagHistory h;
  h.key_names_ = key_names_;
  h.value_name_ = value_name_;
  h.kinds_ = kinds_;
  h.frame_ = std::move(b.frame);
  h.adopt_index(std::move(b.index), b.groups_of_rows);
  return h;
}

LagHistory LagHistory::after(std::int64_t t) const {
  LagHistory h = *this;
  if (frame_.nrows() == 0) return h;
  const auto times = frame_.column(0).span<std::int64_t>();
  std::vector<std::int64_t> keep;
  keep.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    if (times[i] > t) keep.push_back(static_cast<std::int64_t>(i));
  h.frame_ = frame_.rows(std::span<const std::int64_t>(keep));
  h.reindex();
  return h;
}

namespace {

// The per-group arrays of an index whose dictionaries are built, from the
// history's rows (time-major, so each group's rows come out time-sorted).
void finish_index(LagHistory::Index& ix, const std::vector<std::int32_t>& gid, std::vector<std::int64_t> times,
                  const double* pv) {
  const std::size_t n = gid.size();
  const std::vector<std::uint8_t> tna(n, 0);
  const std::vector<std::int64_t> order = rows_by_group_and_time(gid, times, tna, ix.n_groups, ix.start);
  ix.times.resize(order.size());
  ix.vals.resize(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) {
    ix.times[p] = times[order[p]];
    ix.vals[p] = pv[order[p]];
  }
  const auto G = static_cast<std::size_t>(ix.n_groups);
  ix.tmin.assign(G, 0);
  ix.dense_off.assign(G, -1);
  ix.dense_len.assign(G, 0);
  for (std::size_t g = 0; g < G; ++g) {
    const std::int64_t b = ix.start[g], e = ix.start[g + 1];
    if (b == e) continue;
    const std::int64_t lo = ix.times[b], hi = ix.times[e - 1];
    ix.tmin[g] = lo;
    const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    if (span > static_cast<std::uint64_t>(2 * (e - b) + 64)) continue;
    ix.dense_off[g] = static_cast<std::int64_t>(ix.dense.size());
    ix.dense_len[g] = static_cast<std::int64_t>(span);
    ix.dense.resize(ix.dense.size() + span, std::nan(""));
    for (std::int64_t p = b; p < e; ++p) ix.dense[ix.dense_off[g] + (ix.times[p] - lo)] = ix.vals[p];
  }
}

}  // namespace

void LagHistory::reindex() {
  auto ix = std::make_shared<Index>();
  const std::size_t n = frame_.nrows();
  std::vector<KeyValues> groups;
  for (std::size_t c = 1; c < key_names_.size(); ++c)
    groups.push_back(key_values(frame_.column(key_names_[c]), kinds_.at(c - 1), key_names_[c]));
  const std::vector<std::int32_t> gid = ix->encode(groups, n, true, nullptr);
  if (groups.empty()) ix->n_groups = n > 0 ? 1 : 0;
  std::vector<std::int64_t> times;
  if (n) {
    const auto t = frame_.column(0).span<std::int64_t>();
    times.assign(t.begin(), t.end());
  }
  finish_index(*ix, gid, std::move(times), n ? frame_.column(value_name_).values<double>() : nullptr);
  index_ = std::move(ix);
}

void LagHistory::adopt_index(std::shared_ptr<Index> ix, const std::vector<std::int32_t>& groups_of_rows) {
  const std::size_t n = frame_.nrows();
  std::vector<std::int64_t> times;
  if (n) {
    const auto t = frame_.column(0).span<std::int64_t>();
    times.assign(t.begin(), t.end());
  }
  finish_index(*ix, groups_of_rows, std::move(times), n ? frame_.column(value_name_).values<double>() : nullptr);
  index_ = std::move(ix);
}

LagHistory::Rows LagHistory::rows_of(const Frame& X) const {
  Rows r;
  const std::size_t n = X.nrows();
  const KeyValues time = key_values(X.column(key_names_.at(0)), KeyKind::int64, key_names_[0]);
  std::vector<KeyValues> groups;
  for (std::size_t c = 1; c < key_names_.size(); ++c)
    groups.push_back(key_values(X.column(key_names_[c]), kinds_.at(c - 1), key_names_[c]));
  r.times.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.times[i] = time.na[i] ? kNoTime : time.codes[i];
  r.groups = index_ ? index_->find(groups, n) : std::vector<std::int32_t>(n, -1);
  return r;
}

void LagHistory::lookup(const Rows& rows, std::int64_t offset, std::span<double> out, std::int64_t hide_lo,
                        std::int64_t hide_hi) const {
  const double nan = std::nan("");
  const Index* ix = index_.get();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int32_t g = rows.groups[i];
    const std::int64_t t0 = rows.times[i];
    if (g < 0 || t0 == kNoTime || !ix) {
      out[i] = nan;
      continue;
    }
    std::int64_t t = 0;
    if (__builtin_add_overflow(t0, offset, &t)) {
      out[i] = nan;
      continue;
    }
    if (t >= hide_lo && t <= hide_hi) {
      out[i] = nan;
      continue;
    }
    if (ix->dense_off[g] >= 0) {
      const std::int64_t d = t - ix->tmin[g];
      out[i] = d >= 0 && d < ix->dense_len[g] ? ix->dense[ix->dense_off[g] + d] : nan;
      continue;
    }
    const auto b = ix->times.begin() + ix->start[g], e = ix->times.begin() + ix->start[g + 1];
    const auto it = std::lower_bound(b, e, t);
    out[i] = it != e && *it == t ? ix->vals[it - ix->times.begin()] : nan;
  }
}

}  // namespace vennelcore::transformers
