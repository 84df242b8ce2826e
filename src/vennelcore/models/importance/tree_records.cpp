/*
 * Accumulates split-value counts and keeps feature-interaction records in two structures: a hash
 * index for lookup by name and a vector for first-stored order. Insertion fills both together, so
 * queries can scan the vector while merging looks names up in the index.
 */
#include "vennelcore/models/importance/tree_records.h"

#include <algorithm>

namespace vennelcore::models {

void SplitValueHistogram::add_value(double splitValue, double count) {
  for (auto& [value, n] : values_) {
    if (value == splitValue) {
      n += count;
      return;
    }
  }
  values_.emplace_back(splitValue, count);
}

void SplitValueHistogram::merge(const SplitValueHistogram& histogram) {
  const auto incoming = histogram.values_;  // a copy, so merging into itself is sound
  for (const auto& [value, n] : incoming) add_value(value, n);
}

// Sorting makes the name independent of path order: f2, f0, f2 becomes {f0, f2, f2} with Depth 2.
FeatureInteraction::FeatureInteraction(const std::vector<const XgbTreeNode*>& interaction, double gain,
                                       double cover)
    : Depth(static_cast<std::int64_t>(interaction.size()) - 1), Gain(gain), Cover(cover) {
  Name.reserve(interaction.size());
  for (const XgbTreeNode* node : interaction) Name.push_back(node->Feature);
  std::sort(Name.begin(), Name.end());
}

// Name is declared before Depth, so it is already filled when Depth reads its size.
FeatureInteraction::FeatureInteraction(InteractionName name, double gain, double cover)
    : Name(std::move(name)), Depth(static_cast<std::int64_t>(Name.size()) - 1), Gain(gain), Cover(cover) {}

std::size_t FeatureInteractions::NameHash::operator()(const InteractionName* n) const noexcept {
  std::size_t h = n->size();
  for (const std::string& f : *n) h = h * 1000003u ^ std::hash<std::string>{}(f);
  return h;
}

FeatureInteractionPtr FeatureInteractions::find(const InteractionName& name) const {
  auto it = index_.find(&name);
  return it == index_.end() ? nullptr : it->second;
}

void FeatureInteractions::insert(FeatureInteractionPtr record) {
  // The key points into the heap record, which the index keeps alive. A name already present
  // leaves both structures unchanged.
  auto [it, added] = index_.emplace(&record->Name, record);
  if (added) order_.push_back(std::move(record));
}

std::vector<FeatureInteractionPtr> FeatureInteractions::get_feature_interactions_of_depth(
    std::int64_t depth) const {
  std::vector<FeatureInteractionPtr> out;
  for (const auto& r : order_)
    if (r->Depth == depth) out.push_back(r);
  return out;
}

std::vector<FeatureInteractionPtr> FeatureInteractions::get_feature_interactions_with_leaf_statistics()
    const {
  std::vector<FeatureInteractionPtr> out;
  for (const auto& r : order_)
    if (r->HasLeafStatistics) out.push_back(r);
  return out;
}

void FeatureInteractions::merge(const FeatureInteractions& other) {
  // Snapshot the incoming order: merging a collection into itself must
  // double each record once, not loop over records it is adding.
  const auto incoming = other.order_;
  for (const auto& record : incoming) {
    if (auto kept = find(record->Name)) {
      const double gain = record->Gain;
      const double cover = record->Cover;
      kept->Gain += gain;
      kept->Cover += cover;
    } else {
      // Both collections now share this record, so later additions to it show in each.
      insert(record);
    }
  }
}

}  // namespace vennelcore::models
