#include "vennelcore/models/importance/expand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/training/messages.h"

namespace vennelcore::models {

namespace msg = training_messages;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool finite(double v) {
  return std::isfinite(v);
}

void drop_repeated_names(std::vector<ImpEntry>& entries) {
  std::set<std::string> seen;
  std::vector<ImpEntry> kept;
  kept.reserve(entries.size());
  for (auto& e : entries)
    if (seen.insert(e.name).second) kept.push_back(std::move(e));
  entries = std::move(kept);
}

// Both gains of the first entry become 1 when either is not finite; then no
// normalised gain may be infinite.
void repair_and_check(std::vector<ImpEntry>& entries, const char* inf_message) {
  ImpEntry& first = entries.front();
  if (!finite(first.unnormalized_gain) || !finite(first.gain)) {
    first.unnormalized_gain = 1.0;
    first.gain = 1.0;
  }
  for (const auto& e : entries)
    if (std::isinf(e.gain)) throw AssertionError(inf_message);
}

}  // namespace

void sort_by_depth_then_gain(std::vector<ImpEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ImpEntry& a, const ImpEntry& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    const bool an = std::isnan(a.gain);
    const bool bn = std::isnan(b.gain);
    if (an || bn) return !an && bn;
    return a.gain > b.gain;
  });
}

ExpandedImportance imp_to_fullimp(RawImportance& df_imp, const VarimpOptions& options) {
  const double t0 = now_seconds();
  if (df_imp.empty()) throw ValueError(msg::kEmptyDfImp);
  if (options.how_many_per_level < 1)
    throw ValueError(pyformat(msg::kHowManyPerLevel, options.how_many_per_level));
  if (options.how_many_depth0 < 0)
    throw ValueError(pyformat(msg::kNegativeHowManyDepth0, options.how_many_depth0));
  auto& rows = df_imp.rows;

  // A table whose gains are all 0 or missing gets one gain to normalise by.
  const auto nonzero = std::count_if(rows.begin(), rows.end(), [](const RawImportanceRow& r) {
    return !std::isnan(r.gain) && r.gain != 0.0;
  });
  if (nonzero == 0) rows.front().gain = 1.0;
  if (options.from_depth == 0) {
    const auto noninf = std::count_if(rows.begin(), rows.end(), [](const RawImportanceRow& r) {
      return r.fi_depth == 0 && finite(r.gain);
    });
    if (noninf == 0) rows.front().gain = 1.0;
  }

  // Per depth: infinities become the largest finite gain (plus 1e-16), then
  // every gain is divided by that.
  std::map<std::int64_t, double> top;
  for (const auto& r : rows) {
    if (!finite(r.gain)) continue;
    auto [it, fresh] = top.emplace(r.fi_depth, r.gain);
    if (!fresh) it->second = std::max(it->second, r.gain);
  }
  for (auto& r : rows) {
    const auto it = top.find(r.fi_depth);
    if (it == top.end()) {
      r.unnormalized_gain = kMissing;
      r.gain = kMissing;
      continue;
    }
    const double d = it->second + 1e-16;
    const double unnorm = std::isinf(r.gain) ? d : r.gain;
    r.unnormalized_gain = unnorm;
    r.gain = unnorm / d;
  }

  // The long list: the rows of one depth, pruned of the tiny gains that lie
  // above the tail's level, capped, distinct, ordered.
  std::vector<ImpEntry> long_list;
  for (const auto& r : rows)
    if (r.fi_depth == options.from_depth)
      long_list.push_back(
          {.name = r.fi, .depth = r.fi_depth, .gain = r.gain, .unnormalized_gain = *r.unnormalized_gain});
  const auto n_long = static_cast<std::int64_t>(long_list.size());
  const std::int64_t prune = std::min(options.prune_count, n_long - 1);
  if (prune >= 1) {
    // The reference is the input's first row; when that row is of another
    // depth, the long list's first row stands in for it.
    const double R = rows.front().fi_depth == options.from_depth ? rows.front().gain : long_list.front().gain;
    const double T = long_list[static_cast<std::size_t>(n_long - prune)].gain;
    std::erase_if(long_list, [&](const ImpEntry& e) {
      return !(e.gain > options.drop_frac * R || e.gain <= options.drop_frac * T);
    });
  }
  if (static_cast<std::int64_t>(long_list.size()) > options.how_many_depth0)
    long_list.resize(static_cast<std::size_t>(options.how_many_depth0));
  drop_repeated_names(long_list);
  sort_by_depth_then_gain(long_list);
  if (long_list.empty()) throw AssertionError(msg::kEmptyDfImpLong);
  repair_and_check(long_list, msg::kLGainInf);

  // The short list: the first entries of every depth, in input order.
  std::vector<ImpEntry> short_list;
  std::map<std::int64_t, std::int64_t> taken;
  for (const auto& r : rows) {
    if (taken[r.fi_depth]++ >= options.how_many_per_level) continue;
    short_list.push_back(
        {.name = r.fi, .depth = r.fi_depth, .gain = r.gain, .unnormalized_gain = *r.unnormalized_gain});
  }
  drop_repeated_names(short_list);
  sort_by_depth_then_gain(short_list);
  repair_and_check(short_list, msg::kGainInf);

  ExpandedImportance out;
  out.full.short_list = short_list;
  out.full.long_list = std::move(long_list);
  out.short_table = std::move(short_list);

  logging::print_debug(pyformat(msg::kTimingFullimp, now_seconds() - t0));
  if (config::config().get_bool("debug_indiv")) {
    FullImportance head_short;
    head_short.short_list.assign(
        out.short_table.begin(),
        out.short_table.begin() +
            std::min<std::ptrdiff_t>(options.how_many_per_level,
                                     static_cast<std::ptrdiff_t>(out.short_table.size())));
    logging::print_debug(
        head_short.short_frame().to_string(static_cast<std::size_t>(options.how_many_per_level)));
    FullImportance head_long;
    head_long.long_list.assign(
        out.full.long_list.begin(),
        out.full.long_list.begin() +
            std::min<std::ptrdiff_t>(5, static_cast<std::ptrdiff_t>(out.full.long_list.size())));
    logging::print_debug(head_long.to_frame().to_string(5));
  }
  return out;
}

}  // namespace vennelcore::models
