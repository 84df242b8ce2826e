#pragma once
// The trees of a fitted tree booster read from its binary model, each value
// as the booster's text dump with statistics prints it and the dump's
// parser reads it back (a float printed with 9 significant digits, read as a
// double). The importance of every search fit walks these trees: reading
// them from the model spares printing and parsing every node, which took
// most of the work after a fit.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/models/importance/flat_trees.h"
#include "vennelcore/models/importance/tree_records.h"
#include "vennelcore/models/xgboost/booster.h"

namespace vennelcore::models {

// The first `max_trees` trees (0 or negative: all), in dump order, as
// XgbModelParser::get_xgb_model_from_memory builds them from the dump.
// None where the dump prints something this reading does not reproduce: a
// booster other than "gbtree", a categorical split, feature types other than
// "q" or "float", a feature name holding "<" or a line break (the dump's
// split-line pattern may cut such a line elsewhere), or a value that is not
// finite (the dump parser's own checks decide about those). The caller then
// reads the dump.
std::optional<std::vector<XgbTree>> booster_trees(const XgbBooster& booster, std::int64_t max_trees);

// What the trees of a booster are read from: its feature names and its
// binary model (none where the dump prints a feature name or type this
// reading does not reproduce). Taking them asks the booster; reading them
// does not, so another thread may use the booster meanwhile.
struct BoosterTreeSource {
  std::optional<std::vector<std::string>> names;
  std::shared_ptr<const std::string> model;
};
BoosterTreeSource tree_source(const XgbBooster& booster);

// The same trees laid out for the interaction walk: what
// booster_trees' trees give laid out (flat_trees.h), read without building
// them. None wherever booster_trees gives none, and for a few models it
// reads that this reading leaves to it.
std::optional<FlatForest> booster_forest(const BoosterTreeSource& source, std::int64_t max_trees);
std::optional<FlatForest> booster_forest(const XgbBooster& booster, std::int64_t max_trees);

// A float as the dump prints it and its parser reads it.
double dumped_value(float value);

}  // namespace vennelcore::models
