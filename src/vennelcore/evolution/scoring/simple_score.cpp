/*
 * Gathers the feature names that the genes and the individual mark as dropped, blanks the
 * importance rows they or absent genes account for, and rebuilds the feature descriptions from the
 * same list. The two results must then agree in number, or the call throws. Rows are blanked in
 * place and not erased, so the table keeps its length.
 */
#include "vennelcore/evolution/scoring/simple_score.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {

using core::Value;

static void simple_score_individual_body(Individual& indiv) {
  // Every gene's drop list, then the individual's own further drops.
  std::set<std::string> names;
  for (const auto& [id, g] : indiv.genome) {
    const Value* drop = g->parameters().find(Value("output_features_to_drop"));
    if (drop != nullptr && drop->is_sequence())
      for (const Value& n : drop->as_sequence())
        if (n.is_string()) names.insert(n.as_string());
  }
  if (indiv.output_features_to_drop_more)
    for (const auto& n : *indiv.output_features_to_drop_more) names.insert(n);
  std::vector<std::string> output_features_to_drop(names.begin(), names.end());
  // The set for the rows is built from the list after this call, so that the rows and
  // clean_feature_desc work from the same drops.
  remove_top_feature_from_output_features_to_drop(0, indiv, output_features_to_drop);
  const std::set<std::string> drops(output_features_to_drop.begin(), output_features_to_drop.end());

  std::vector<std::int64_t> geneid_list;
  for (const auto& [id, g] : indiv.genome) geneid_list.push_back(id);
  const std::set<std::int64_t> ids(geneid_list.begin(), geneid_list.end());
  const bool random_control = config::config().get("random_control").truthy();
  if (indiv.importance()) {
    for (auto& row : indiv.importance()->longs) {
      const bool set1 = !ids.count(row.geneid);
      const bool set2 = !row.LInteraction.empty() && drops.count(row.LInteraction);
      // With genes 3 and 5 in the genome, a row of gene 7 is blanked, and so is a row of gene 3
      // whose LInteraction is dropped. A row with id -1 survives both tests, but only while
      // random_control is off.
      const bool keep = !random_control && row.geneid == -1;
      if ((set1 || set2) && !keep) {
        // A NaN gain marks the row as dead; the count below skips it.
        row.LGain = NAN;
        row.LInteraction.clear();
      }
    }
  }
  const transformers::DescMap empty;
  auto new_desc = std::make_shared<transformers::DescMap>(clean_feature_desc(
      geneid_list, output_features_to_drop, indiv, indiv.feature_desc() ? *indiv.feature_desc() : empty));
  std::size_t live = 0;
  Value live_names = Value::list(), live_gains = Value::list();
  if (indiv.importance())
    for (const auto& row : indiv.importance()->longs)
      if (!std::isnan(row.LGain)) {
        ++live;
        live_names.append(row.LInteraction);
        live_gains.append(row.LGain);
      }
  // Without an importance table the live count is 0, so any description left throws. The new
  // descriptions are stored only once this check has passed.
  if (new_desc->size() != live) {
    Value desc = Value::dict();
    for (const auto& [k, d] : *new_desc) desc.set(k, d);
    throw AssertionError(fmt::format(fmt::runtime(scoring_messages::kFeatureDescLength), new_desc->size(),
                                     live, core::py_repr(desc), core::py_repr(live_names),
                                     core::py_repr(live_gains)));
  }
  indiv.set_feature_desc(new_desc);
}

void simple_score_individual(Individual& indiv, std::optional<std::int64_t>,
                             const logging::LoggerArg& logger) {
  process::debugextra_call("simple_score_individual", logger, [&] { simple_score_individual_body(indiv); });
}

}  // namespace vennelcore::evolution
