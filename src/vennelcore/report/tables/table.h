#pragma once
// The report tables: named columns of cells (numbers, texts, lists or
// none), rendered as the "psql" text box and written as JSON "sidecars" in
// column orientation (each column maps its row keys to the cells).

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report {

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  // Row keys of the sidecar; empty: the row numbers "0", "1", ...
  std::vector<std::string> row_keys;

  void add_row(std::vector<Value> row);
  // Inserts the row numbers as the first column "index".
  void insert_index();
  // Drops a column (no-op when absent).
  void drop(const std::string& column);
};

// The "psql" box: a border, the header line, a separator, one line per row,
// the border again; numeric columns right-aligned, text left-aligned, floats
// with six significant digits, none blank. No line feed at the end.
std::string render_psql(const Table& t);

// The Markdown "pipe" layout: the header line, the alignment line ("---:"
// under numeric columns, ":---" under the others), one line per row, no line
// feed at the end. A column is numeric when every cell present is a number
// or a text that reads as one; its cells are then written with ",.3f"
// (whole numbers keep their own text) and lined up on the decimal point.
// Missing cells are blank; trailing blanks of each line are dropped.
std::string render_pipe(const Table& t);

// The sidecar JSON: {column: {row key: cell}}, indented by 4, non-ASCII
// escaped, floats rounded to 10 decimals, NaN and none as null.
std::string sidecar_json(const Table& t);

// "%.5g +/- %.5g".
std::string score_pm(double score, double sd);

}  // namespace vennelcore::report
