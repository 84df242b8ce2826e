/*
 * Keeps three records of an individual's features in step: the genes' own drop lists, the feature
 * descriptions and the importance table. Features are tied to genes through the id at the head of
 * their name. A gene's drop list is handled as a value that shares storage with the gene, so edits
 * made here reach the gene without being written back.
 */
#include "vennelcore/evolution/individual/drop_lists.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::evolution {

using core::Value;

std::int64_t gene_id_of_feature(const std::string& name) {
  // Without a separator `find` gives npos and the whole name is taken as the head.
  const std::string head = name.substr(0, name.find(utils::gene_id_postfix));
  std::int64_t id = 0;
  const auto [ptr, ec] = std::from_chars(head.data(), head.data() + head.size(), id);
  // The whole head must be consumed, so "12x" fails although 12 was parsed; an empty head or an id
  // too large for 64 bits fails as well.
  if (ec != std::errc() || ptr != head.data() + head.size() || head.empty())
    throw ValueError(fmt::format(fmt::runtime(messages::kNotAnInteger), core::py_repr(Value(head))));
  return id;
}

Value gene_drop_list(const genes::Gene& gene) {
  const Value* v = gene.parameters().find(Value("output_features_to_drop"));
  if (!v) throw KeyError("'output_features_to_drop'");
  // A missing entry and an entry of the wrong type raise different errors; a null value counts as
  // the wrong type.
  if (!v->is_list()) throw TypeError(messages::kDropListNotList);
  return *v;  // shares the list
}

namespace {

// Names keep the table's order, highest gain first, which is what lets the first usable one count
// as the top feature.
std::vector<std::string> importance_names(const Individual& indiv) {
  if (!indiv.importance()) throw ValueError(messages::kNoImportance);
  std::vector<std::string> out;
  for (const auto& r : indiv.importance()->longs)
    if (!r.LInteraction.empty()) out.push_back(r.LInteraction);
  return out;
}

bool list_holds(const Value& list, const std::string& name) {
  for (const Value& v : list.as_list())
    if (v.is_string() && v.as_string() == name) return true;
  return false;
}

}  // namespace

transformers::DescMap clean_feature_desc(const std::vector<std::int64_t>& geneid_list,
                                         const std::vector<std::string>& output_features_to_drop,
                                         const Individual& indiv, const transformers::DescMap& feature_desc) {
  const std::set<std::int64_t> ids(geneid_list.begin(), geneid_list.end());
  const std::vector<std::string> names = importance_names(indiv);
  const std::set<std::string> in_table(names.begin(), names.end());
  const std::set<std::string> dropped(output_features_to_drop.begin(), output_features_to_drop.end());
  transformers::DescMap out;
  for (const auto& [name, desc] : feature_desc) {
    // The id is parsed for every described feature, so one malformed name throws even if that
    // feature is dropped anyway.
    if (!ids.contains(gene_id_of_feature(name))) continue;
    if (!in_table.contains(name) || dropped.contains(name)) continue;
    out.set(name, desc);
  }
  if (config::config().get_bool("debug_indiv")) {
    Value::List l;
    for (const std::string& n : output_features_to_drop) l.emplace_back(n);
    logging::print_debug(fmt::format(fmt::runtime(messages::kSimpleDropped), core::py_repr(Value::list(l))));
  }
  return out;
}

// The result is the caller's own vector, edited in place. At most one name is removed from it, and
// the same name is removed from the gene's list.
std::vector<std::string>& remove_top_feature_from_output_features_to_drop(
    std::int64_t final_check, Individual& indiv, std::vector<std::string>& output_features_to_drop) {
  // The erase below removes a single occurrence, so a duplicate would leave the top feature still
  // listed as dropped.
  if (config::config().get_bool("hard_asserts")) {
    const std::set<std::string> u(output_features_to_drop.begin(), output_features_to_drop.end());
    VZ_ASSERT(u.size() == output_features_to_drop.size(), messages::kDropListNotUnique);
  }
  std::vector<std::string> candidates;
  for (const std::string& n : importance_names(indiv)) {
    // The table can name features that have no description or whose gene is not in the genome. If
    // the table ranks A before B and A has no description, B becomes the top feature.
    if (!indiv.feature_desc() || !indiv.feature_desc()->find(n)) continue;
    if (!indiv.genome.genes().contains(gene_id_of_feature(n))) continue;
    candidates.push_back(n);
  }
  if (candidates.empty()) {
    // With a nonzero `final_check` an individual without usable features is accepted and the list
    // goes back unchanged.
    VZ_ASSERT(final_check != 0, messages::kNoFeaturesLeft);
    return output_features_to_drop;
  }
  const std::string& top = candidates.front();
  auto it = std::find(output_features_to_drop.begin(), output_features_to_drop.end(), top);
  if (it != output_features_to_drop.end()) output_features_to_drop.erase(it);
  const GenePtr g = indiv.genome.genes().find(gene_id_of_feature(top));
  if (g) {
    Value list = gene_drop_list(*g);
    // This reference reaches the gene's stored list, so the erase changes the gene itself.
    auto& items = list.as_list();
    auto at = std::find_if(items.begin(), items.end(),
                           [&top](const Value& v) { return v.is_string() && v.as_string() == top; });
    if (at != items.end()) items.erase(at);
  }
  return output_features_to_drop;
}

void wipe_output_features_to_drop(Individual& indiv) {
  if (config::config().get_bool("preserve_varimp_reduced_features")) return;
  // The genes are held by shared pointer, so any other holder of the same gene sees its list
  // emptied too.
  for (const auto& [id, g] : indiv.genome.genes()) g->clear_output_features_to_drop();
}

// Used by pruning: appends `name` to the gene's drop list unless present.
bool append_to_gene_drop_list(const genes::Gene& gene, const std::string& name) {
  Value list = gene_drop_list(gene);
  if (list_holds(list, name)) return false;
  // The gene is const here, yet its drop list grows, because `list` shares the gene's storage.
  list.append(Value(name));
  return true;
}

}  // namespace vennelcore::evolution
