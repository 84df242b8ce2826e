#pragma once
// A row's path through the interpretation's surrogate decision tree, read
// from the tree as the interpretation stored it ("dtSurrogate.json": nested
// nodes with "name" (the split's feature), "children" (the "< cut" branch
// first, then ">= cut"; " or NA" marks where a missing value goes), "edgein"
// and, at a leaf, "value"). The branches of a split on a categorical
// feature list their levels in "levels" and read "in {a, b}".
//
//   dtsurrogate_path(tree, row)   // "x1 >= 0.4576 AND c < 1.0"
//
// The steps are written as the stored paths write them: the feature, "<" or
// ">=" and the cut, the feature and its branch's levels ("c in {a, b}"), or
// the feature and "is NA", joined by " AND ". A level neither branch of a
// categorical split lists is taken as missing.
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

// `row` maps feature names to values (numbers, or texts of numbers; "",
// "nan", "NaN" and "None" and null are missing; any text at a categorical
// split). ValueError naming the feature for a value that is no number at a
// numeric split, or a feature the row lacks.
std::string dtsurrogate_path(const Value& tree, const Value& row);

}  // namespace vennelcore::interpretation
