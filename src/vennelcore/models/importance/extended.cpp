/*
 * Combines the importance tables of several models into one ranked result. Entries are summed per
 * name under the table weights, the summed raw gains are rescaled within each level and sorted,
 * and the long gains are then credited to the original columns. The order of steps matters: the
 * first long row is repaired after sorting, and the column shares read the repaired gains. Stable
 * sorts keep ties in the order set by the step before.
 */
#include "vennelcore/models/importance/extended.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/importance/feature_names.h"
#include "vennelcore/models/training/messages.h"

namespace vennelcore::models {

namespace msg = training_messages;

namespace {

// Read from the wall clock, so a clock adjusted during a run can put an end time before its start
// time.
double extended_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Sums {
  double level = 0, gain = 0, unnorm = 0;
};

// NaN terms add nothing, so a name whose values are all NaN ends at 0. Infinities do get through
// and are dealt with in normalise_group and repair_first.
void add_skipping_nan(double& into, double v) {
  if (!std::isnan(v)) into += v;
}

// Per name, in ascending name order: the weighted sums of the entries.
std::map<std::string, Sums> weighted_sums(const std::vector<FullImportance>& tables,
                                          const std::vector<double>& w, bool long_list) {
  std::map<std::string, Sums> out;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (const ImpEntry& e : long_list ? tables[t].long_list : tables[t].short_list) {
      Sums& s = out[e.name];
      // Depth counts from 0 and level from 1. A table that lacks the name adds no term, which
      // pulls the average down: depth 2 in one of two tables weighted 0.5 gives 3 * 0.5 = 1.5, not
      // 3.
      add_skipping_nan(s.level, static_cast<double>(e.depth + 1) * w[t]);
      add_skipping_nan(s.gain, e.gain * w[t]);
      add_skipping_nan(s.unnorm, e.unnormalized_gain * w[t]);
    }
  }
  return out;
}

// Stable: level ascending, then gain descending with missing gains last.
template <class Row, class Level, class Gain>
void sort_rows(std::vector<Row>& rows, Level level, Gain gain) {
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (level(a) != level(b)) return level(a) < level(b);
    const double ga = gain(a);
    const double gb = gain(b);
    // NaN needs its own branch: a plain > would make it tie with every number, which is not the
    // strict weak ordering std::stable_sort requires. Two NaN gains tie and keep their order.
    if (std::isnan(ga) || std::isnan(gb)) return !std::isnan(ga) && std::isnan(gb);
    return ga > gb;
  });
}

// Called on the top row after sorting. One bad value resets both, so an infinite raw gain that was
// normalised to 1 still has its raw gain set to 1.
void repair_first(double& unnorm, double& gain) {
  if (!std::isfinite(unnorm) || !std::isfinite(gain)) {
    unnorm = 1.0;
    gain = 1.0;
  }
}

// Natural-order key: text runs and digit runs alternate, starting with text.
struct NatKey {
  std::vector<std::string> parts;
};

NatKey nat_key(const std::string& s) {
  NatKey k;
  std::string cur;
  bool digits = false;
  for (char c : s) {
    const bool d = c >= '0' && c <= '9';
    // A change of kind closes the run. A name that starts with a digit gets an empty text run
    // first: "7x" becomes "", "7", "x", while "a10" becomes "a", "10".
    if (d != digits) {
      k.parts.push_back(cur);
      cur.clear();
      digits = d;
    }
    cur += c;
  }
  k.parts.push_back(cur);
  return k;
}

// Compares digit runs as text, so a run of any length cannot overflow. With leading zeros gone the
// longer run is the larger number: "10" beats "9" on length, and "007" equals "7".
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

bool nat_less(const NatKey& a, const NatKey& b) {
  const std::size_t n = std::min(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Odd positions hold digits in both keys because every key starts with text, so like is
    // compared with like.
    const int c = (i % 2 == 1) ? compare_numbers(a.parts[i], b.parts[i]) : a.parts[i].compare(b.parts[i]);
    if (c != 0) return c < 0;
  }
  // When all shared runs are equal the shorter key comes first, as "a" before "a1".
  return a.parts.size() < b.parts.size();
}

}  // namespace

void normalise_group(std::vector<double>& gains) {
  bool any = false;
  double m = 0;
  for (double g : gains) {
    if (!std::isfinite(g)) continue;
    // The first finite gain seeds the maximum, so a group of negative gains is not measured
    // against 0.
    m = any ? std::max(m, g) : g;
    any = true;
  }
  for (double& g : gains) {
    if (!any) {
      g = kMissing;
      continue;
    }
    // The small term keeps a group whose largest gain is 0 from dividing 0 by 0. For gains 2, 4
    // and infinity the divisor is 4 and the results are 0.5, 1 and 1.
    const double d = m + 1e-16;
    // Negative infinity is replaced too and also ends at 1. NaN stays NaN.
    if (std::isinf(g)) g = d;
    g = g / d;
  }
}

std::vector<double> get_original_feature_importance(
    const std::vector<std::string>& features, const std::vector<double>& gains,
    const std::vector<std::vector<std::string>>& interactions) {
  const std::size_t n = std::min(gains.size(), interactions.size());
  // Each row's gain goes to the features it names, once a row, rows in
  // order: the sums of a scan of every row for every feature, without the
  // features-times-rows scan.
  std::unordered_map<std::string_view, std::vector<std::size_t>> at;
  // The keys are views into `features`, which outlives the map. A name listed twice keeps both
  // positions, and each receives the full sum.
  for (std::size_t k = 0; k < features.size(); ++k) at[features[k]].push_back(k);
  std::vector<double> raw(features.size(), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string>& row = interactions[i];
    for (auto name = row.begin(); name != row.end(); ++name) {
      // Skips a name already met earlier in the same row, so the row's gain is added once.
      if (std::find(row.begin(), name, *name) != name) continue;
      const auto it = at.find(*name);
      if (it == at.end()) continue;
      // Each named feature gets the whole gain, not a part of it. Rows {a, b} with gain 1 and {a}
      // with gain 0.5 give a 1.5 and b 1, hence shares of 0.6 and 0.4.
      for (const std::size_t k : it->second) raw[k] += gains[i];
    }
  }
  // Starting just above 0 makes all-zero sums come out as 0 rather than NaN.
  double total = 1e-30;
  for (double v : raw) add_skipping_nan(total, v);
  for (double& v : raw) v /= total;
  return raw;
}

void natural_sort_descending(std::vector<std::string>& names) {
  std::vector<std::pair<NatKey, std::string>> keyed;
  // std::move is only a cast here: the key is built from the name before the pair takes over its
  // text.
  for (auto& n : names) keyed.emplace_back(nat_key(n), std::move(n));
  // Swapping the arguments gives descending order and still leaves equal keys, such as "a07" and
  // "a7", in their given order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return nat_less(b.first, a.first); });
  names.clear();
  for (auto& [k, n] : keyed) names.push_back(std::move(n));
}

ExtendedImportanceResult compute_extended_importance(const std::vector<FullImportance>& importance,
                                                     const std::vector<std::string>& orig_features,
                                                     const std::optional<std::vector<double>>& weights) {
  ExtendedImportanceResult out;
  out.starttime1 = extended_now_seconds();
  // The default weight would be 1 / 0 without tables, hence a different error from the one raised
  // when weights are given.
  if (importance.empty()) {
    if (!weights) throw ZeroDivisionError("division by zero");
    throw ValueError(msg::kNoTables);
  }
  std::vector<double> w;
  if (weights) {
    // Too few weights is an error, while surplus ones are dropped. Given weights are used as they
    // are, not scaled to add up to 1.
    if (weights->size() < importance.size()) throw IndexError(msg::kTooFewWeights);
    w.assign(weights->begin(), weights->begin() + static_cast<std::ptrdiff_t>(importance.size()));
  } else {
    w.assign(importance.size(), 1.0 / static_cast<double>(importance.size()));
  }
  ExtendedImportance& imp = out.importance;

  // Long block: every transformed feature once, at level 1.
  for (const auto& [name, s] : weighted_sums(importance, w, true))
    imp.longs.push_back({.LInteraction = name,
                         .LLevel = std::isfinite(s.level) ? 1 : -1,
                         .LGain = kMissing,
                         .LUnnormalizedGain = s.unnorm,
                         .geneid = -1,
                         .FeatInteraction = {}});
  {
    // Only levels 1 and -1 occur here. The groups hold row positions, so the normalised gains can
    // be written back to their rows.
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < imp.longs.size(); ++i) groups[imp.longs[i].LLevel].push_back(i);
    for (const auto& [level, idx] : groups) {
      std::vector<double> g;
      for (std::size_t i : idx) g.push_back(imp.longs[i].LUnnormalizedGain);
      normalise_group(g);
      for (std::size_t k = 0; k < idx.size(); ++k) imp.longs[idx[k]].LGain = g[k];
    }
  }
  sort_rows(
      imp.longs, [](const auto& r) { return r.LLevel; }, [](const auto& r) { return r.LGain; });
  for (auto& r : imp.longs) r.geneid = get_geneid(std::string_view(r.LInteraction));
  // Infinite raw gains are already replaced, so an infinity here comes from the division itself:
  // -1e300 in a group whose largest gain is 0 overflows when divided by 1e-16.
  for (const auto& r : imp.longs)
    if (std::isinf(r.LGain)) throw AssertionError(msg::kLUnnormalizedGainInf);
  // Must come before front(), which is undefined on an empty vector.
  if (imp.longs.empty()) throw IndexError(pyformat(msg::kNoKeyedRows, "long"));
  repair_first(imp.longs.front().LUnnormalizedGain, imp.longs.front().LGain);

  // Short block: levels averaged by the weights and rounded half to even.
  for (const auto& [name, s] : weighted_sums(importance, w, false))
    imp.shorts.push_back({.Interaction = name,
                          .Level = static_cast<std::int64_t>(std::nearbyint(s.level)),
                          .Gain = kMissing,
                          .UnnormalizedGain = s.unnorm});
  {
    // Levels vary here, and each group is divided by its own maximum, so gains compare only within
    // a level. Rounding sends both 1.5 and 2.5 to level 2.
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < imp.shorts.size(); ++i) groups[imp.shorts[i].Level].push_back(i);
    for (const auto& [level, idx] : groups) {
      std::vector<double> g;
      for (std::size_t i : idx) g.push_back(imp.shorts[i].UnnormalizedGain);
      normalise_group(g);
      for (std::size_t k = 0; k < idx.size(); ++k) imp.shorts[idx[k]].Gain = g[k];
    }
  }
  sort_rows(
      imp.shorts, [](const auto& r) { return r.Level; }, [](const auto& r) { return r.Gain; });
  if (imp.shorts.empty()) throw IndexError(pyformat(msg::kNoKeyedRows, "short"));
  repair_first(imp.shorts.front().UnnormalizedGain, imp.shorts.front().Gain);

  // Original columns: distinct, in descending natural order.
  std::vector<std::string> names;
  // Keeps the first of equal names, so each original column gets a single row and a single share.
  std::set<std::string> seen;
  for (const auto& f : orig_features)
    if (seen.insert(f).second) names.push_back(f);
  natural_sort_descending(names);
  out.endtime1 = extended_now_seconds();

  out.starttime2 = extended_now_seconds();
  const std::unordered_set<std::string> name_set(names.begin(), names.end());
  for (auto& r : imp.longs) r.FeatInteraction = features_tuple_perrow_among(name_set, r.LInteraction);
  out.endtime2 = extended_now_seconds();

  out.starttime3 = extended_now_seconds();
  // Filled in step, so gain i and tuple i belong to the same long row.
  std::vector<double> lgains;
  std::vector<std::vector<std::string>> tuples;
  for (const auto& r : imp.longs) {
    lgains.push_back(r.LGain);
    tuples.push_back(r.FeatInteraction);
  }
  const std::vector<double> shares = get_original_feature_importance(names, lgains, tuples);
  for (std::size_t i = 0; i < names.size(); ++i) imp.origs.push_back({.OFeat = names[i], .OGain = shares[i]});
  // Columns with equal shares stay in descending natural order, "x10" before "x2". NaN shares,
  // which come from rows with a NaN gain, go last.
  std::stable_sort(imp.origs.begin(), imp.origs.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.OGain) || std::isnan(b.OGain)) return !std::isnan(a.OGain) && std::isnan(b.OGain);
    return a.OGain > b.OGain;
  });
  out.endtime3 = extended_now_seconds();
  return out;
}

ExtendedImportance default_imp() {
  return {};
}

framekit::Frame default_imp_frame() {
  using namespace imp_cols;
  std::vector<std::string> names{std::string(kUnnormalizedGain),
                                 std::string(kInteraction),
                                 std::string(kGain),
                                 std::string(kLLevel),
                                 std::string(kLevel),
                                 std::string(kLUnnormalizedGain),
                                 std::string(kOFeat),
                                 std::string(kOGain),
                                 std::string(kFeatInteraction),
                                 std::string(kFeatLevel),
                                 std::string(kLGain),
                                 std::string(kLInteraction),
                                 std::string(kGeneid)};
  std::vector<framekit::Column> cols;
  // Every column is an empty text column, the gains and levels included. The loop needs
  // names.size(), so it runs before `names` is moved into the frame.
  for (std::size_t i = 0; i < names.size(); ++i)
    cols.push_back(framekit::Column::from_strings(std::vector<std::string>{}));
  return framekit::Frame(std::move(cols), std::move(names));
}

}  // namespace vennelcore::models
