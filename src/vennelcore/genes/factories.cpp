/*
 * Builds the parameter map of a new gene and hands it to the Gene constructor. Both ways in turn
 * column types into parameter names through column_param, add the mutable parameters, the seed and
 * the dropped outputs, then pass the map to set_param_time_gene before the gene is made. The
 * random way takes its choices from the caller's generator in a fixed order: mutations by name,
 * then the seed, then the time-series step. Changing that order gives different genes for the same
 * generator state.
 */
#include "vennelcore/genes/factories.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/messages.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::genes {

using core::Value;
using core::ValueMap;

namespace {

Value text_list(std::vector<std::string> names) {
  Value::List out(names.begin(), names.end());
  return Value::list(std::move(out));
}

}  // namespace

Gene make_random_gene(const GeneClass& cls, const ColumnMap& cols, core::RandomState& rnd,
                      std::optional<TrainShape> /*train_shape*/,
                      const std::vector<std::string>& output_features_to_drop, const TimeSeriesGeneInfo* tsgi,
                      const std::vector<std::string>& numerics) {
  ValueMap params;
  // The later cols.front() relies on at least one entry.
  VZ_ASSERT(!cols.empty(), messages::kColumnsDictEmpty);
  for (const auto& [type, names] : cols)
    VZ_ASSERT(!names.empty(), fmt::format(fmt::runtime(messages::kColumnsValueEmpty), type));
  // Sorts a copy because the time-series step below needs the caller's order: for types b then a,
  // parameters are set a first, yet that step receives b.
  ColumnMap by_type = cols;
  std::stable_sort(by_type.begin(), by_type.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [type, names] : by_type) {
    std::sort(names.begin(), names.end());
    params.set(Value(column_param(type)), text_list(names));
  }
  // Drawing in name order keeps the results independent of the order in which the kind defines its
  // mutations.
  std::vector<const Mutation*> by_name;
  for (const Mutation& m : cls.mutations) by_name.push_back(&m);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const Mutation* a, const Mutation* b) { return a->name < b->name; });
  for (const Mutation* m : by_name) {
    const std::int64_t pick = rnd.choice_one(static_cast<std::int64_t>(m->values.size()));
    params.set(Value(m->name), m->values[static_cast<std::size_t>(pick)]);
  }
  params.set(Value("random_state"), Value(rnd.randint(0, 4294967295LL)));
  params.set(Value("output_features_to_drop"), text_list(output_features_to_drop));
  set_param_time_gene(cls, cols.front().first, tsgi, &rnd, params, numerics, false);
  return Gene(cls, params);
}

Gene make_default_gene(const GeneClass& cls, const std::string& colname, const std::string& coltype,
                       std::optional<std::int64_t> random_state, std::optional<TrainShape> /*train_shape*/,
                       const std::vector<std::string>& output_features_to_drop,
                       const TimeSeriesGeneInfo* tsgi, const std::vector<std::string>& numerics) {
  // An empty name is only logged; the gene is still built with it as its column.
  if (colname.empty())
    logging::print_debug(fmt::format(fmt::runtime(messages::kEmptyColname), cls.name, coltype,
                                     py_str(text_list(output_features_to_drop))));
  ValueMap params;
  params.set(Value(column_param(coltype)), text_list({colname}));
  params.set(Value("random_state"), random_state ? Value(*random_state) : Value::none());
  params.set(Value("output_features_to_drop"), text_list(output_features_to_drop));
  // The default is each mutation's first value, so no value list may be empty.
  for (const Mutation& m : cls.mutations) params.set(Value(m.name), m.values.front());
  // Set again so that a mutation named random_state cannot displace the caller's seed.
  if (random_state) params.set(Value("random_state"), Value(*random_state));
  // The seed stands in for the generator; without one there is none, and a
  // time-series parameter that must be drawn fails.
  const RndOrSeed rnd =
      random_state ? RndOrSeed(*random_state) : RndOrSeed(static_cast<core::RandomState*>(nullptr));
  set_param_time_gene(cls, coltype, tsgi, rnd, params, numerics, true);
  return Gene(cls, params);
}

}  // namespace vennelcore::genes
