#pragma once
// A row's path through the interpretation's surrogate decision tree, read
// from the tree as the interpretation stored it ("dtSurrogate.json": nested
// nodes with "name" (the split's feature), "children" (the "< cut" branch
// first, then ">= cut"; " or NA" marks where a missing value goes), "edgein"
// and, at a leaf, "value").
//
//   dtsurrogate_path(tree, row)   // "x1 >= 0.4576 AND c < 1.0"
//
// The steps are written as the stored paths write them: the feature, "<" or
// ">=" and the cut, or the feature and "is NA", joined by " AND ".
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

// `row` maps feature names to values (numbers, or texts of numbers; "",
// "nan", "NaN" and "None" and null are missing). ValueError naming the
// feature for a value that is no number or a feature the row lacks.
std::string dtsurrogate_path(const Value& tree, const Value& row);

}  // namespace vennelcore::interpretation
