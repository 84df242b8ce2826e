#pragma once
// Table entries: one typed array per entry, read back into a column of the
// array's type. The step's list of null positions marks the elements that
// stand for a null, since a STR table stores a null and "" alike.
#include <vector>

#include "vexo_runtime/kernel.h"

namespace vexo_runtime {

// The table `ref` names, with its nulls marked.
Column load_table(const StepContext& c, const vexopb::TableRef& ref);
// A Float32Array or Float64Array entry (centroids, a matrix) as doubles.
std::vector<double> load_floats(const StepContext& c, const vexopb::TableRef& ref);
// The same entry read as `rows` rows of `cols` values and given column
// after column (element j * rows + i is row i's value j); fails when it
// does not hold rows * cols values.
std::vector<double> load_floats_transposed(const StepContext& c, const vexopb::TableRef& ref,
                                           std::size_t rows, std::size_t cols);
// The runtime's type of a record's column type; an unset or unknown one is
// an error for the caller to report.
bool vtype_of(vexopb::VexoType t, VType& out);

}  // namespace vexo_runtime
