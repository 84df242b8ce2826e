#pragma once
// Pipeline helpers the transformer exports share: the pairs of a lookup
// table for a Map op, a lookup with per-output fills, and the cast of
// outputs to the engine's precision.
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

// The rows of `table` (the key columns first, one per column of `keys`, then
// the value columns) as Map pairs [[key...], [value...]]. Each key is
// converted to the kind of its pipeline column; a row whose key does not
// convert is left out, so it finds nothing, as a lookup of a value of another
// type finds nothing. Missing keys and values are none; with
// `infinite_is_missing` so are infinite values, for a fill after the Map to
// treat them alike (an infinite key is always a key of its own).
core::Value map_pairs(const framekit::Frame& table, const vexo::VexoFrame& keys, bool infinite_is_missing);
// One cell of a Map pair as map_pairs writes it (infinite values kept).
core::Value map_cell(const framekit::Scalar& s);
// The rows of `table` as Map pairs, as map_pairs writes them but with every
// row kept: a key is taken in the kind of its column of `keys` when
// converting it there and back gives it again, and is left as it is
// otherwise, for the Map to refuse ("Type mismatch"). A key the kind cannot
// take at all (a text that is no number, an infinite real as an integer)
// raises the conversion's error.
core::Value exact_key_pairs(const framekit::Frame& table, const vexo::VexoFrame& keys,
                            bool infinite_is_missing);

// One Map of `table` on `keys` into float64 outputs named `names`, then each
// output's misses filled with its entry of `fills` (one FillNa per output,
// a NaN fill included).
vexo::VexoFrame write_lookup_with_fills(vexo::VexoWriter& vexo, const vexo::VexoFrame& keys,
                                        const framekit::Frame& table, const std::vector<std::string>& names,
                                        const std::vector<double>& fills);

// `frame` with each column not of dtype_global cast to it (one AsType each).
vexo::VexoFrame as_precision(vexo::VexoWriter& vexo, const vexo::VexoFrame& frame);
// The same to the float type `precision`.
vexo::VexoFrame as_precision(vexo::VexoWriter& vexo, const vexo::VexoFrame& frame, framekit::SType precision);

}  // namespace vennelcore::transformers
