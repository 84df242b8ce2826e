#pragma once
// Table entries: one typed array per entry, read back into a column of the
// array's type. The step's list of null positions marks the elements that
// stand for a null, since a STR table stores a null and "" alike.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vexo_runtime/kernel.h"

namespace vexo_runtime {

// The table `ref` names, with its nulls marked.
Column load_table(const StepContext& c, const vexopb::TableRef& ref);
// A Float32Array or Float64Array entry (centroids, a matrix) as doubles.
std::vector<double> load_floats(const StepContext& c, const vexopb::TableRef& ref);
// A Float32Array or Float64Array entry's values where they lie: a packed
// Float64Array (as the exporter writes matrices) in the entry's bytes as
// read, with no copy, any other as doubles.
class FloatTable {
 public:
  std::size_t size() const { return n_; }
  double operator[](std::size_t e) const {
    if (values_) return (*values_)[e];
    double v;
    std::memcpy(&v, bytes_.data() + at_ + e * sizeof(double), sizeof v);
    return v;
  }

 private:
  friend FloatTable load_float_table(const StepContext& c, const vexopb::TableRef& ref);
  std::string bytes_;
  std::size_t at_ = 0, n_ = 0;
  std::optional<std::vector<double>> values_;
};
FloatTable load_float_table(const StepContext& c, const vexopb::TableRef& ref);
// The runtime's type of a record's column type; an unset or unknown one is
// an error for the caller to report.
bool vtype_of(vexopb::VexoType t, VType& out);

}  // namespace vexo_runtime
