#pragma once
// The three written forms of the importance and parameter tables: comma-
// separated text, the "psql" text table, and the column-oriented JSON
// object (rows keyed by a key column or by their row label), as people,
// the experiment report and the summary archive read them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/models/importance/long_form.h"

#include "framekit/frame/frame.h"

namespace vennelcore::models {

// A small table of cells; a None cell is missing.
struct DumpTable {
  std::vector<std::string> columns;
  // One vector of cells per column, all of one length.
  std::vector<std::vector<Value>> cells;
  // The row labels of the "psql" form; empty: the row positions.
  std::vector<Value> row_labels{};

  std::size_t nrows() const { return cells.empty() ? 0 : cells.front().size(); }
  static DumpTable from_long(const LongImportance& table);
  // Every column of `frame` under its name; NA cells are missing.
  static DumpTable from_frame(const framekit::Frame& frame);
};

// A header line, then one line per row, fields separated by ",", quoted
// when they hold a comma, a double quote or a line end. Reals in
// `float_format` when given ("%.5g"), else in their shortest form; missing
// cells empty. With `index`, a first column of row labels under an empty
// heading.
std::string csv_text(const DumpTable& table, bool index, const std::optional<std::string>& float_format);

// The "psql" text table of the table with its row labels as a first column
// under an empty heading (none when the table has no rows, or without
// `index`); missing cells are empty. Lines end in a line feed; a table
// without columns is empty text.
std::string psql_text(const DumpTable& table, bool index = true);

// One object per column other than the key column, mapping each row's key
// (the key column's text, or the row label) to its cell, indented by four.
// Reals are rounded to ten decimals; missing and non-finite values are
// null. ValueError when a key repeats.
std::string columns_json_text(const DumpTable& table, std::optional<std::size_t> key_column);

}  // namespace vennelcore::models
