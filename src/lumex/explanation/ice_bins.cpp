// The bins of one ICE feature: given bins with their out-of-range points, or
// a grid built from the data (categorical levels, quantiles, or evenly
// spaced points).
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fmt/format.h"
#include "lumex/explanation/ice.h"
#include "lumex/messages.h"
#include "lumex/utils/datakit.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::explanation {

using framekit::Frame;
using framekit::Scalar;
using vennelcore::TypeError;
using vennelcore::ValueError;
using vennelcore::core::py_less;
using vennelcore::core::py_repr;
using vennelcore::core::ValueMap;

namespace {

constexpr double kBinNaN = std::numeric_limits<double>::quiet_NaN();
// The quantile levels are q / kQuantileDivisor for q = 1..DEFAULT_GRID_RESOLUTION.
constexpr double kQuantileDivisor = 10;

Value value_of(const Scalar& s) {
  switch (s.kind()) {
    case Scalar::Kind::bool_:
      return Value(s.as_bool());
    case Scalar::Kind::int_:
    case Scalar::Kind::time:
      return Value(s.as_int());
    case Scalar::Kind::real:
      return Value(s.as_double());
    case Scalar::Kind::str:
      return Value(s.as_string());
    case Scalar::Kind::na:
      break;
  }
  return Value::none();
}

// The distinct values of a list, each at its first place.
Value distinct(const Value& bin) {
  ValueMap seen;
  Value out = Value::list();
  for (const auto& v : bin.as_sequence()) {
    if (seen.contains(v)) continue;
    seen.set(v, Value::none());
    out.append(v);
  }
  return out;
}

[[noreturn]] void no_operand(const Value& a, const Value& b) {
  throw TypeError(
      fmt::format("unsupported operand type(s) for -: '{}' and '{}'", a.type_name(), b.type_name()));
}

double number(const Value& v, const Value& other) {
  if (!v.is_number()) no_operand(v, other);
  return v.as_double();
}

// numpy's linear interpolation between two sorted neighbours.
double lerp(double a, double b, double t) {
  const double diff = b - a;
  return t >= 0.5 ? b - diff * (1 - t) : a + diff * t;
}

}  // namespace

bool ICE::listed_in_meta(std::string_view key, const Value& feature) const {
  if (!fs_meta_.is_dict() || fs_meta_.empty()) return false;
  const Value* listed = fs_meta_.find(Value(key));
  if (!listed || !listed->is_sequence()) return false;
  for (const auto& f : listed->as_sequence())
    if (f == feature) return true;
  return false;
}

void ICE::add_new_bin(const Frame& X, const Value& feature, std::size_t i, const Value& mins,
                      const Value& maxs, const Value& stds, Value& bins) const {
  const auto ii = static_cast<std::int64_t>(i);
  const framekit::Column& column = X.column(feature.as_string());
  if (listed_in_meta(KEY_CATEGORICAL_FEATURES, feature) || utils::is_categorical(column)) {
    // The most frequent levels; equal counts in ascending order of the value.
    std::unordered_map<Value, std::size_t, vennelcore::core::ValueHash, vennelcore::core::ValueKeyEqual>
        counts;
    std::vector<Value> levels;
    for (std::size_t r = 0; r < column.nrows(); ++r) {
      const Scalar s = column.get(r);
      if (s.is_na()) continue;
      auto [it, fresh] = counts.try_emplace(value_of(s), 0);
      if (fresh) levels.push_back(it->first);
      ++it->second;
    }
    Value entry = Value::list();
    if (levels.empty()) {
      entry.append(kBinNaN);
    } else {
      std::sort(levels.begin(), levels.end(), [](const Value& a, const Value& b) { return py_less(a, b); });
      std::stable_sort(levels.begin(), levels.end(),
                       [&](const Value& a, const Value& b) { return counts.at(a) > counts.at(b); });
      std::size_t keep = levels.size();
      if (!g_resolution_.is_null())
        keep = std::min<std::size_t>(keep, static_cast<std::size_t>(g_resolution_.as_int()));
      for (std::size_t k = 0; k < keep; ++k) entry.append(levels[k]);
    }
    bins.append(entry);
    return;
  }
  if (listed_in_meta(KEY_QUANTILE_BINS, feature)) {
    std::vector<double> v;
    for (std::size_t r = 0; r < column.nrows(); ++r)
      if (!column.is_na(r)) v.push_back(column.get(r).as_double());
    std::sort(v.begin(), v.end());
    Value entry = Value::list();
    for (int q = 1; q <= DEFAULT_GRID_RESOLUTION; ++q) {
      const double p = q / kQuantileDivisor;
      if (v.empty()) {
        entry.append(kBinNaN);
        continue;
      }
      const double h = static_cast<double>(v.size() - 1) * p;
      const auto j = static_cast<std::size_t>(std::floor(h));
      entry.append(j + 1 >= v.size() ? v[j] : lerp(v[j], v[j + 1], h - static_cast<double>(j)));
    }
    bins.append(entry);
  } else {
    const auto bound = [&](const Value& given, bool lowest) {
      if (given.truthy()) return given.at(ii);
      if (bins.truthy()) {
        const Value present = strip_none(bins.at(ii));
        if (present.empty())
          throw ValueError(lowest ? "min() arg is an empty sequence" : "max() arg is an empty sequence");
        Value best = present.at(0);
        for (const auto& x : present.as_list())
          if (lowest ? py_less(x, best) : py_less(best, x)) best = x;
        return best;
      }
      return Value::none();
    };
    const Value min_ = bound(mins, true);
    const Value max_ = bound(maxs, false);
    if (g_resolution_.is_null()) no_operand(g_resolution_, Value(1));
    const std::int64_t resolution = g_resolution_.as_int() == 1 ? 1 : g_resolution_.as_int() - 1;
    const double hi = number(max_, min_);
    const double lo = number(min_, max_);
    const double step = (hi - lo) / static_cast<double>(resolution);
    Value entry = Value::list();
    if (min_ == max_) {
      entry.append(max_);
    } else if (step <= 0) {
      entry.append((lo + hi) / 2.0);
    } else if (std::isnan(lo) || std::isnan(hi) || std::isnan(step)) {
      entry.append(kBinNaN);
    } else {
      // As numpy's arange fills: start, start + step, then start + k·delta.
      const double c = std::ceil((hi - lo) / step);
      const double second = lo + step;
      const double delta = second - lo;
      for (std::int64_t k = 0; static_cast<double>(k) < c; ++k)
        entry.append(k == 0 ? lo : k == 1 ? second : lo + static_cast<double>(k) * delta);
      entry.append(hi);
    }
    bins.append(entry);
  }
  if (oor_.truthy()) {
    const Value points = create_oor_bins(mins.at(ii), maxs.at(ii), stds.at(ii), oor_);
    bins.as_list().back().extend(points);
  }
}

void ICE::prepare_bins(const Value& feature, const Frame& X, std::size_t i, const Value& bins, Value& bins_,
                       const Value& maxs, const Value& mins, const Value& stds) const {
  const auto ii = static_cast<std::int64_t>(i);
  const bool given = !bins.is_null();
  if (oor_.truthy()) {
    if (!given && g_resolution_.truthy()) {
      add_new_bin(X, feature, i, mins, maxs, stds, bins_);
    } else {
      const Value points = create_oor_bins(mins.at(ii), maxs.at(ii), stds.at(ii), oor_);
      if (!given) {
        bins_.append(points);
      } else {
        Value merged = Value::list(bins_.at(ii).as_sequence());
        merged.extend(points);
        bins_.as_list().at(i) = merged;
      }
    }
  } else if (!given) {
    add_new_bin(X, feature, i, mins, maxs, stds, bins_);
  }
  bins_.as_list().at(i) = distinct(bins_.at(ii));
}

void ICE::n_prepare_bins(const Value& f_tuple, const Frame& X, std::size_t i, const Value& bins, Value& bins_,
                         const Value& maxs, const Value& mins) const {
  const auto ii = static_cast<std::int64_t>(i);
  const auto& members = f_tuple.as_tuple();
  if (bins.is_null()) {
    const Value& mx = maxs.at(ii);
    if (!mx.is_tuple())
      throw ValueError(fmt::format(fmt::runtime(messages::kTupleMaximaNotTuple), py_repr(f_tuple)));
    if (mx.size() != members.size())
      throw ValueError(fmt::format(fmt::runtime(messages::kTupleMaximaCount), py_repr(f_tuple)));
    const Value& mn = mins.at(ii);
    if (!mn.is_tuple())
      throw ValueError(fmt::format(fmt::runtime(messages::kTupleMinimaNotTuple), py_repr(f_tuple)));
    if (mn.size() != members.size())
      throw ValueError(fmt::format(fmt::runtime(messages::kTupleMinimaCount), py_repr(f_tuple)));
    Value tuple_bins = Value::list();
    const Value s = stds_.is_null() ? Value::none() : stds_.at(ii);
    for (std::size_t j = 0; j < members.size(); ++j)
      prepare_bins(members[j], X, j, Value::none(), tuple_bins, mx, mn, s);
    bins_.append(Value::tuple(tuple_bins.as_list()));
  } else if (oor_.truthy()) {
    // The caller's bins take the prepared tuple, as the evaluation reads it there.
    Value given = bins;
    for (std::size_t j = 0; j < members.size(); ++j) {
      Value t_bins = Value::list(given.at(ii).as_sequence());
      prepare_bins(members[j], X, j, given, t_bins, maxs.at(ii), mins.at(ii), stds_.at(ii));
      given.as_list().at(i) = Value::tuple(t_bins.as_list());
    }
  }
}

}  // namespace lumex::explanation
