/*
 * Builds records by splicing caller text into JSON and loading the result, so tests go through the
 * same record building as stored data. Column helpers return JSON text, which dataset() places in
 * its column list. Arguments are inserted without escaping, so a quote or backslash in a name or
 * file breaks the JSON.
 */
#pragma once
// Small record builders for the report tests: datasets and experiments
// written as the JSON maps their records load from.

#include <string>

#include "vennelcore/core/pyjson.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/loaders/record_build.h"

namespace vennelcore::report::testing {

inline records::RecordPtr load(std::string_view kind, const std::string& json) {
  return build_record(kind, parse_py_json(json));
}

// Fills the statistics block that a column of the other kind does not use: each field is present
// but null.
inline const std::string kEmptyNumeric =
    R"({"count": null, "mean": null, "std": null, "min": null, "max": null,
    "unique": null, "freq": null, "hist_ticks": null, "hist_counts": null})";
inline const std::string kEmptyText = R"({"count": null, "unique": null, "top": null, "freq": null,
    "hist_ticks": null, "hist_counts": null})";

// A numeric column: {"name", "data_type", stats fields...}.
inline std::string numeric_column(const std::string& name, const std::string& type, const std::string& stats,
                                  const std::string& data = "[]") {
  // The caller's stats follow the nulls, so a given field occurs twice, as in "mean": null, ...,
  // "mean": 2. This relies on the parser letting the later key win.
  return R"({"name": ")" + name + R"(", "data_type": ")" + type + R"(", "data": )" + data +
         R"(, "stats": {"is_numeric": true, "num_classes": null, "non_numeric": )" + kEmptyText + R"(,
           "numeric": {"count": null, "mean": null, "std": null, "min": null, "max": null, "unique": null,
                       "freq": null, "hist_ticks": null, "hist_counts": null)" +
         (stats.empty() ? "" : ", " + stats) + "}}}";
}

inline std::string text_column(const std::string& name, const std::string& type, const std::string& stats,
                               const std::string& data = "[]") {
  return R"({"name": ")" + name + R"(", "data_type": ")" + type + R"(", "data": )" + data +
         R"(, "stats": {"is_numeric": false, "num_classes": null, "numeric": )" + kEmptyNumeric + R"(,
           "non_numeric": {"count": null, "unique": null, "top": null, "freq": null, "hist_ticks": null,
                           "hist_counts": null)" +
         (stats.empty() ? "" : ", " + stats) + "}}}";
}

inline records::RecordPtr dataset(const std::string& columns, long rows,
                                  const std::string& file = "train.csv") {
  // columns is the inside of a JSON array: column objects joined by commas, without brackets. rows
  // is stored as given and is not checked against the columns' data.
  return load("Dataset",
              R"({"key": "k", "name": "n", "file_path": ")" + file +
                  R"(", "file_size": 0, "bin_file_path": null, "data_source": "file", "row_count": )" +
                  std::to_string(rows) + R"(, "columns": [)" + columns +
                  R"(], "original_frame": null, "aggregated_frame": null, "mapping_frame": null,
                                 "uploaded": false})");
}

}  // namespace vennelcore::report::testing
