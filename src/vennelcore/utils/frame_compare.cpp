/*
 * Decides whether two numeric tables agree within tolerances and builds the error text when they
 * do not. assert_df_equal checks shape and names, copies both frames into matrices of doubles and
 * works on those. Two comparisons then run side by side: one by column name for the reported
 * maxima, one by position for the verdict and the listed rows. The array overload wraps its
 * arguments as frames with numbered columns and takes the same path.
 */
#include "vennelcore/utils/frame_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::utils {

namespace {

using Matrix = std::vector<std::vector<double>>;  // rows of cells

Matrix values_of(const framekit::Frame& t) {
  Matrix m(t.nrows(), std::vector<double>(t.ncols(), 0.0));
  for (std::size_t j = 0; j < t.ncols(); ++j) {
    const framekit::Column& c = t.column(static_cast<std::int64_t>(j));
    // The column's type decides, not its cells, so a text column throws even when the table has no
    // rows or both tables hold equal text.
    if (c.ltype() == framekit::LType::str || c.ltype() == framekit::LType::obj) {
      throw TypeError("unsupported operand type(s) for -: 'str' and 'str'");
    }
    for (std::size_t i = 0; i < t.nrows(); ++i) m[i][j] = c.get(i).as_double();
  }
  return m;
}

// NumPy's print form of one number inside an array: whole numbers with a
// trailing point ("1."), others in their shortest form.
std::string np_number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Below 1e16 a whole number prints in full, so 3.0 gives "3."; from there on the float repr
  // takes over.
  if (v == std::trunc(v) && std::fabs(v) < 1e16) return fmt::format("{:.0f}.", v);
  return core::py_float_repr(v);
}

std::string np_row(const std::vector<double>& row) {
  std::string s = "[";
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (j) s += ' ';
    s += np_number(row[j]);
  }
  return s + "]";
}

// Prints the rows of `m` named by index, in the order given; an index that occurs twice prints its
// row twice. The blank after each line break aligns the row under the first one, inside the outer
// bracket.
std::string np_block(const Matrix& m, const std::vector<std::size_t>& rows) {
  if (rows.empty()) return "[]";
  std::string s = "[";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k) s += "\n ";
    s += np_row(m[rows[k]]);
  }
  return s + "]";
}

// Largest |cell| per column then over columns, missing cells skipped; NaN
// when nothing is left.
double nanmax_abs(const Matrix& m, std::size_t ncols) {
  double best = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t j = 0; j < ncols; ++j) {
    for (const auto& row : m) {
      const double v = std::fabs(row[j]);
      if (std::isnan(v)) continue;
      // NaN marks that no value has been seen yet. It needs its own test because v > NaN is false
      // and the first value would never be taken.
      if (std::isnan(best) || v > best) best = v;
    }
  }
  return best;
}

bool default_close(double a, double b) {
  // Two missing cells do not count as close here, unlike in cell_passes. They cannot fail the
  // verdict, but their row appears in the message when another cell does.
  if (std::isnan(a) || std::isnan(b)) return false;
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-08 + 1e-05 * std::fabs(b);
}

bool cell_passes(double a, double b, double rtol, double atol) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Infinities are settled before the formula: an infinite b would make the bound infinite and let
  // a finite a pass, and inf - inf is NaN.
  if (std::isinf(a) || std::isinf(b)) return a == b;
  // The relative part scales with b alone, so swapping the tables can change the result. With rtol
  // 0.1 and atol 0, 9 against 10 passes (1 <= 1) but 10 against 9 fails (1 > 0.9).
  return std::fabs(a - b) <= atol + rtol * std::fabs(b);
}

// The cell-wise t1 - t2 and (t1 - t2) / t1 of the largest differences pair
// columns by name, as frame arithmetic does: a column whose name the other
// table lacks has no difference. With equal names this is the positional
// difference.
struct LabelledDiffs {
  Matrix diff, rel;
};

LabelledDiffs labelled_diffs(const framekit::Frame& t1, const framekit::Frame& t2, const Matrix& v1,
                             const Matrix& v2) {
  const std::size_t nrows = t1.nrows(), ncols = t1.ncols();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  LabelledDiffs out{Matrix(nrows, std::vector<double>(ncols, nan)),
                    Matrix(nrows, std::vector<double>(ncols, nan))};
  const std::vector<std::string>& n1 = t1.names();
  const std::vector<std::string>& n2 = t2.names();
  for (std::size_t j = 0; j < ncols; ++j) {
    std::size_t k = j;
    // Equal name lists pair by position, which also keeps repeated names with their own
    // counterpart; the search would return the first of them each time.
    if (n1 != n2) {
      const auto it = std::find(n2.begin(), n2.end(), n1[j]);
      // The column keeps its initial NaN, which nanmax_abs skips.
      if (it == n2.end()) continue;
      k = static_cast<std::size_t>(it - n2.begin());
    }
    for (std::size_t i = 0; i < nrows; ++i) {
      out.diff[i][j] = v1[i][j] - v2[i][k];
      // The divisor is the t1 cell: 2 against 1.5 gives 0.25. A zero there gives infinity when the
      // cells differ and NaN, later skipped, when both are zero.
      out.rel[i][j] = out.diff[i][j] / v1[i][j];
    }
  }
  return out;
}

framekit::Frame positional_frame(const framekit::NdArray& a) {
  std::vector<std::string> names;
  for (std::size_t j = 0; j < a.cols(); ++j) names.push_back(std::to_string(j));
  return framekit::to_frame(a, names);
}

}  // namespace

void assert_df_equal(const framekit::Frame& t1, const framekit::Frame& t2, std::string_view msg, double rtol,
                     double atol, bool ignore_columns) {
  // The shape must be settled first, since the loops below index both matrices with t1's
  // dimensions.
  VZ_ASSERT(t1.shape() == t2.shape(), "shapes do not match");
  if (!ignore_columns) VZ_ASSERT(t1.names() == t2.names(), "column names differ");
  const Matrix v1 = values_of(t1);
  const Matrix v2 = values_of(t2);
  const std::size_t nrows = t1.nrows(), ncols = t1.ncols();
  Matrix diff(nrows, std::vector<double>(ncols));
  for (std::size_t i = 0; i < nrows; ++i)
    for (std::size_t j = 0; j < ncols; ++j) diff[i][j] = v1[i][j] - v2[i][j];
  const LabelledDiffs by_name = labelled_diffs(t1, t2, v1, v2);
  const double max_diff = nanmax_abs(by_name.diff, ncols);
  const double max_rel_diff = nanmax_abs(by_name.rel, ncols);
  logging::printflush_info("max difference: " + core::py_float_repr(max_diff));

  // The listing uses NumPy's default closeness whatever the call's
  // tolerances; only the verdict below uses rtol and atol.
  std::vector<std::string> listing;
  std::vector<std::size_t> rows;
  bool all_pass = true;
  for (std::size_t i = 0; i < nrows; ++i) {
    bool row_listed = false;
    for (std::size_t j = 0; j < ncols; ++j) {
      if (!default_close(v1[i][j], v2[i][j])) {
        // One entry per differing cell: a row with two of them appears twice in both printed
        // blocks, while row_listed keeps it to one entry in the listing.
        rows.push_back(i);
        row_listed = true;
      }
      if (!cell_passes(v1[i][j], v2[i][j], rtol, atol)) all_pass = false;
    }
    if (row_listed) listing.push_back(fmt::format("{}:{}", i, np_row(diff[i])));
  }
  // The verdict does not depend on `rows`. Loose tolerances can pass with rows collected, and
  // tight ones can fail with none: with both at 0, 0 against 1e-9 fails and the blocks print as
  // "[]".
  if (all_pass) return;
  throw AssertionError(fmt::format("{}:\n{}\nvs\n{}:\n{}\nmax abs rel diff {}\nmax abs diff {}", msg,
                                   np_block(v1, rows), np_block(v2, rows), fmt::join(listing, ", "),
                                   core::py_float_repr(max_rel_diff), core::py_float_repr(max_diff)));
}

void assert_df_equal(const framekit::NdArray& t1, const framekit::NdArray& t2, std::string_view msg,
                     double rtol, double atol, bool ignore_columns) {
  assert_df_equal(positional_frame(t1), positional_frame(t2), msg, rtol, atol, ignore_columns);
}

}  // namespace vennelcore::utils
