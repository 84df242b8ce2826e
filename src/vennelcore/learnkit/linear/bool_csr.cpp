/*
 * Looks up cells in the row-compressed matrix, builds new ones by dropping, joining or transposing
 * columns, and converts to the column-compressed twin. The builders share one scheme: row r owns
 * the half-open range indptr[r] to indptr[r + 1], so the pointer array starts at 0 and ends at the
 * cell count. Columns stay ascending within a row because the walks go in order, and at() depends
 * on that. Row and column numbers must already be in range.
 */
#include "vennelcore/learnkit/linear/bool_csr.h"

#include <algorithm>

namespace vennelcore::learnkit {

bool BoolCsr::at(std::size_t r, std::size_t c) const {
  const auto b = indices.begin() + indptr[r];
  // Binary search over one row's slice, so it needs ascending columns; an empty row gives an empty
  // range and false.
  const auto e = indices.begin() + indptr[r + 1];
  return std::binary_search(b, e, static_cast<std::int32_t>(c));
}

BoolCsr BoolCsr::select_columns(const std::vector<bool>& keep) const {
  // Maps old column numbers to new ones, -1 for dropped: keep {true, false, true} gives {0, -1, 1}
  // and two columns. Columns beyond the end of a shorter `keep` are dropped. The map is
  // increasing, so rows stay sorted.
  std::vector<std::int32_t> new_index(cols, -1);
  std::int32_t next = 0;
  for (std::size_t j = 0; j < cols && j < keep.size(); ++j)
    if (keep[j]) new_index[j] = next++;
  BoolCsr out;
  out.rows = rows;
  out.cols = static_cast<std::size_t>(next);
  out.indptr.reserve(rows + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::int64_t k = indptr[r]; k < indptr[r + 1]; ++k)
      if (const std::int32_t j = new_index[static_cast<std::size_t>(indices[k])]; j >= 0) {
        out.indices.push_back(j);
        if (weighted()) out.values.push_back(values[static_cast<std::size_t>(k)]);
      }
    // Appended to the leading 0 that a fresh indptr holds, also for a row left empty.
    out.indptr.push_back(static_cast<std::int64_t>(out.indices.size()));
  }
  return out;
}

BoolCsr BoolCsr::hstack(const BoolCsr& left, const BoolCsr& right) {
  BoolCsr out;
  out.rows = left.rows;
  out.cols = left.cols + right.cols;
  out.indptr.reserve(left.rows + 1);
  out.indices.reserve(left.nnz() + right.nnz());
  const bool weighted = left.weighted() || right.weighted();
  if (weighted) out.values.reserve(left.nnz() + right.nnz());
  // Right's column 0 becomes column left.cols, so its cells follow left's and the row stays
  // ascending.
  const auto shift = static_cast<std::int32_t>(left.cols);
  for (std::size_t r = 0; r < left.rows; ++r) {
    for (std::int64_t k = left.indptr[r]; k < left.indptr[r + 1]; ++k) {
      out.indices.push_back(left.indices[static_cast<std::size_t>(k)]);
      // value() yields 1 for a side without values, which keeps `values` parallel to `indices`
      // when just one side is weighted.
      if (weighted) out.values.push_back(static_cast<float>(left.value(static_cast<std::size_t>(k))));
    }
    if (r < right.rows)
      for (std::int64_t k = right.indptr[r]; k < right.indptr[r + 1]; ++k) {
        out.indices.push_back(right.indices[static_cast<std::size_t>(k)] + shift);
        if (weighted) out.values.push_back(static_cast<float>(right.value(static_cast<std::size_t>(k))));
      }
    out.indptr.push_back(static_cast<std::int64_t>(out.indices.size()));
  }
  return out;
}

BoolCsr BoolCsr::from_columns(std::size_t rows, const std::vector<std::vector<std::int32_t>>& columns) {
  BoolCsr out;
  out.rows = rows;
  out.cols = columns.size();
  // Counts are stored one place up so that the running sum turns them into row starts. For 3 rows
  // and columns {0, 2} and {2}, the counts {0, 1, 0, 2} become {0, 1, 1, 3}, and the indices end
  // as {0, 0, 1}.
  std::vector<std::int64_t> per_row(rows + 1, 0);
  std::size_t total = 0;
  for (const auto& c : columns) {
    total += c.size();
    for (const std::int32_t r : c) ++per_row[static_cast<std::size_t>(r) + 1];
  }
  for (std::size_t r = 0; r < rows; ++r) per_row[r + 1] += per_row[r];
  out.indptr = per_row;
  out.indices.assign(total, 0);
  // Next free slot of each row; a separate copy, as the row starts must survive the filling.
  std::vector<std::int64_t> fill(per_row.begin(), per_row.end() - 1);
  // Columns in order, so each row's columns come out ascending.
  for (std::size_t j = 0; j < columns.size(); ++j)
    for (const std::int32_t r : columns[j])
      out.indices[static_cast<std::size_t>(fill[static_cast<std::size_t>(r)]++)] =
          static_cast<std::int32_t>(j);
  return out;
}

BoolCsc to_csc(const BoolCsr& m) {
  BoolCsc out;
  out.rows = m.rows;
  out.cols = m.cols;
  out.colptr.assign(m.cols + 1, 0);
  for (const std::int32_t j : m.indices) ++out.colptr[static_cast<std::size_t>(j) + 1];
  for (std::size_t j = 0; j < m.cols; ++j) out.colptr[j + 1] += out.colptr[j];
  out.row_index.assign(m.indices.size(), 0);
  if (m.weighted()) out.values.assign(m.indices.size(), 0.0f);
  std::vector<std::int64_t> fill(out.colptr.begin(), out.colptr.end() - 1);
  // Rows are visited in order, so row_index comes out ascending within each column.
  for (std::size_t r = 0; r < m.rows; ++r)
    for (std::int64_t k = m.indptr[r]; k < m.indptr[r + 1]; ++k) {
      const auto at = static_cast<std::size_t>(fill[static_cast<std::size_t>(m.indices[k])]++);
      out.row_index[at] = static_cast<std::int32_t>(r);
      if (m.weighted()) out.values[at] = m.values[static_cast<std::size_t>(k)];
    }
  return out;
}

}  // namespace vennelcore::learnkit
