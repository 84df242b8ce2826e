/*
 * Turns a linear booster's text dump into importance rows. The dump's flat weight list is split by
 * output group, averaged per feature and keyed by feature name, then looked up for the requested
 * columns and sorted. The counts of weights, groups and names are checked against each other
 * first, since the weights are matched to names by position alone.
 */
#include "vennelcore/models/glm/varimp.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/glm/booster_weights.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/models/xgboost/booster.h"

namespace vennelcore::models {

RawImportance try_calc_varimp_gblinear(const XgbBooster& booster, const std::vector<std::string>& columns) {
  logging::print_debug(glm_messages::kLinearVarimp);
  const std::vector<std::string> dumps = booster.get_dump();
  // A booster without any dump gives an empty text, which fails the assertion below instead of
  // reading the front of an empty vector.
  const std::string dump = dumps.empty() ? std::string() : dumps.front();
  VZ_ASSERT(dump.find("weight:") != std::string::npos, glm_messages::kNoWeightInDump);
  const LinearDump d = read_linear_dump(dump);
  // At least 1, so that a dump reporting no models can't cause a division by zero below.
  const std::size_t groups = std::max<std::size_t>(d.n_models, 1);
  if (d.weights.size() % groups != 0)
    throw ValueError(pyformat(glm_messages::kWeightsNotGroups,
                              Value(static_cast<std::int64_t>(d.weights.size())),
                              Value(static_cast<std::int64_t>(groups))));
  // Without stored names the features are called f0, f1 and so on, and the requested columns must
  // use those names to be found.
  std::vector<std::string> names = booster.feature_names().value_or(std::vector<std::string>{});
  if (names.empty())
    for (std::size_t i = 0; i < booster.num_features(); ++i) names.push_back("f" + std::to_string(i));
  const std::size_t features = d.weights.size() / groups;
  if (names.size() != features)
    throw ValueError(pyformat(glm_messages::kNamesNotFeatures, Value(static_cast<std::int64_t>(names.size())),
                              Value(static_cast<std::int64_t>(features))));
  std::map<std::string, double> gain;
  for (std::size_t f = 0; f < features; ++f) {
    double sum = 0;
    // The weights lie feature by feature, with the groups side by side: with 3 groups, feature 2
    // owns entries 6, 7 and 8.
    for (std::size_t g = 0; g < groups; ++g) sum += d.weights[f * groups + g];
    // emplace keeps the first entry, so a repeated feature name keeps the gain of its first
    // position.
    gain.emplace(names[f], sum / static_cast<double>(groups));
  }
  RawImportance out;
  for (const std::string& c : columns)
    if (const auto it = gain.find(c); it != gain.end())
      out.rows.push_back({.fi = c, .fi_depth = 0, .gain = it->second});
  // Largest first, ties in column order, NaN after every number.
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const RawImportanceRow& a, const RawImportanceRow& b) {
                     // A plain > would make NaN equal to every number, which breaks the consistent
                     // ordering that stable_sort requires.
                     if (std::isnan(a.gain)) return false;
                     if (std::isnan(b.gain)) return true;
                     return a.gain > b.gain;
                   });
  Value::List shown;
  for (const RawImportanceRow& r : out.rows)
    shown.push_back(Value::tuple({Value(r.fi), Value(r.fi_depth), Value(r.gain)}));
  logging::print_debug(Value::list(std::move(shown)));
  return out;
}

}  // namespace vennelcore::models
