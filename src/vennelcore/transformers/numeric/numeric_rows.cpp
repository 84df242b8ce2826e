/*
 * Copies numeric frame columns into one float64 matrix and drops repeated matrix rows.
 * distinct_row_positions decides which rows stay by comparing rows as byte strings, and
 * distinct_rows copies the rows at those positions. Both keep the first occurrence and the input
 * order.
 */
#include "vennelcore/transformers/numeric/numeric_rows.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

learnkit::RowMatrix numeric_rows(const framekit::Frame& sel, std::string_view owner) {
  learnkit::RowMatrix out(static_cast<Eigen::Index>(sel.nrows()), static_cast<Eigen::Index>(sel.ncols()));
  for (size_t j = 0; j < sel.ncols(); ++j) {
    const framekit::Column& col = sel.column(j);
    if (!framekit::is_numeric(col.stype())) {
      throw TypeError(pyformat(kColumnNotNumeric, std::string(owner), sel.names()[j],
                               std::string(framekit::stype_name(col.stype()))));
    }
    // The span below views f's values, so f has to live until the copy loop ends.
    const framekit::Column f = col.cast(framekit::SType::float64);
    const std::span<const double> v = f.span<double>();
    for (size_t i = 0; i < v.size(); ++i)
      out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v[i];
  }
  return out;
}

learnkit::RowMatrix distinct_rows(const learnkit::RowMatrix& X) {
  const std::vector<Eigen::Index> keep = distinct_row_positions(X);
  learnkit::RowMatrix out(static_cast<Eigen::Index>(keep.size()), X.cols());
  for (std::size_t r = 0; r < keep.size(); ++r) out.row(static_cast<Eigen::Index>(r)) = X.row(keep[r]);
  return out;
}

std::vector<Eigen::Index> distinct_row_positions(const learnkit::RowMatrix& X) {
  std::unordered_set<std::string> seen;
  std::vector<Eigen::Index> keep;
  // Each column has a fixed slot of sizeof(double) bytes, so the key needs no separators. With no
  // columns the key is empty and just the first row is kept.
  std::string key(static_cast<std::size_t>(X.cols()) * sizeof(double), '\0');
  for (Eigen::Index i = 0; i < X.rows(); ++i) {
    for (Eigen::Index j = 0; j < X.cols(); ++j) {
      double v = X(i, j);
      // NaNs can differ in their bits while the key compares bytes, so one fixed NaN stands for
      // them all.
      if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
      if (v == 0) v = 0;  // -0 and 0 are one value
      std::memcpy(key.data() + static_cast<std::size_t>(j) * sizeof(double), &v, sizeof(double));
    }
    // The set stores its own copy of the key, so the buffer can be overwritten for the next row.
    if (seen.insert(key).second) keep.push_back(i);
  }
  return keep;
}

}  // namespace vennelcore::transformers
