/*
 * Keeps a constant table of target-transform kinds and picks from it the candidates for tuning.
 * Each row is generated from the constants of its class, and callers receive pointers or
 * references to the rows, never copies. get_targetmaps first chooses a group by range and tuning,
 * then filters it by interpretability.
 */
#include "vennelcore/experiment/target/catalogue.h"

#include <memory>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/kinds.h"

namespace vennelcore::experiment {
namespace {

// A separate function per kind gives the table a plain function pointer to store; every call makes
// a new object.
template <class K>
TargetTransformerPtr make_kind() {
  return std::make_shared<K>();
}

// The kind's class supplies its name, upper bound and export flag as constants; the lower bound 0
// and the vexo flag are the same for every row.
template <class K>
constexpr TargetMapEntry entry() {
  return TargetMapEntry{.name = K::kName,
                        .interpretability = K::kInterpretability,
                        .interpretability_min = 0,
                        .vexo = true,
                        .forward_export = K::kForwardExport,
                        .make = &make_kind<K>};
}

// Row order is visible to callers: it is the order of the catalogue span and of the unlimited
// candidates. The rows live as long as the program, so pointers to them stay valid.
constexpr TargetMapEntry kCatalogue[] = {
    entry<TargetTransformer_identity>(), entry<TargetTransformer_unit_box>(),
    entry<TargetTransformer_log>(),      entry<TargetTransformer_square>(),
    entry<TargetTransformer_sqrt>(),     entry<TargetTransformer_double_sqrt>(),
    entry<TargetTransformer_inverse>(),  entry<TargetTransformer_Anscombe>(),
    entry<TargetTransformer_logit>(),    entry<TargetTransformer_sigmoid>(),
};

// Each name here must have a row in kCatalogue, otherwise target_map throws KeyError when the
// limited group is built.
constexpr std::string_view kLimitedRange[] = {TargetTransformer_unit_box::kName, TargetTransformer_log::kName,
                                              TargetTransformer_logit::kName,
                                              TargetTransformer_sigmoid::kName};

}  // namespace

std::span<const TargetMapEntry> target_map_catalogue() {
  return kCatalogue;
}

const TargetMapEntry& target_map(std::string_view name) {
  for (const TargetMapEntry& e : kCatalogue) {
    if (e.name == name) return e;
  }
  throw KeyError(std::string(name));
}

TargetMaps get_targetmaps(bool unlimited_range, std::optional<int> interpretability,
                          std::optional<bool> auto_tune_target_transform) {
  const bool tuning = !auto_tune_target_transform || *auto_tune_target_transform;
  std::vector<const TargetMapEntry*> candidates;
  if (!tuning) {
    candidates = {&target_map(TargetTransformer_unit_box::kName)};
  } else if (unlimited_range) {
    for (const TargetMapEntry& e : kCatalogue) candidates.push_back(&e);
  } else {
    for (std::string_view n : kLimitedRange) candidates.push_back(&target_map(n));
  }
  // Must come before the loop, which dereferences the optional.
  if (!interpretability && !candidates.empty()) throw TypeError(std::string(kInterpretabilityRequired));
  TargetMaps out;
  for (const TargetMapEntry* e : candidates) {
    // Both ends are inclusive: at a setting of 6, a kind bounded by 6 stays and one bounded by 5
    // goes. A negative setting removes every kind.
    if (*interpretability <= e->interpretability && *interpretability >= e->interpretability_min)
      out.candidates_restricted.push_back(e);
  }
  // The id is a position in the filtered list, not in the catalogue. If nothing is filtered out it
  // is 1 for the unlimited group and 0 for the limited one; it stays empty when the unit box
  // itself was removed.
  for (std::size_t i = 0; i < out.candidates_restricted.size(); ++i) {
    if (out.candidates_restricted[i]->name == TargetTransformer_unit_box::kName) out.unit_box_id = i;
  }
  return out;
}

}  // namespace vennelcore::experiment
