#pragma once
// Frames as JSON text, in the orientations of the data-frame library's JSON
// writer and reader, and with its number and text forms, so that a frame
// written here reads the same to a peer that knows only that library.
//
//   split    {"columns":["a","b"],"index":[0,1],"data":[[1,"x"],[2,"y"]]}
//   records  [{"a":1,"b":"x"},{"a":2,"b":"y"}]
//   columns  {"a":{"0":1,"1":2},"b":{"0":"x","1":"y"}}
//   index    {"0":{"a":1,"b":"x"},"1":{"a":2,"b":"y"}}
//   values   [[1,"x"],[2,"y"]]
//
// Writing (the writer's defaults):
//  - no blanks between tokens;
//  - values as the data-frame library holds a frame's columns: bools as
//    true / false; integers in decimal; reals rounded to `double_precision`
//    decimal places, trailing zeros dropped but one kept after the point
//    ("1.0", "0.3333333333"), and "%.<double_precision>g" (e.g. "1e+20")
//    outside [1e-15, 1e16); times as milliseconds since the epoch;
//  - missing values, NaN and infinities as null. An int column with missing
//    values is a real column there, so its values are written as reals
//    ("1.0"); a bool column with missing values keeps true / false;
//  - texts escaped as that writer does: \" \\ \/ \b \f \n \r \t, other
//    control characters and (with `ensure_ascii`) every character outside
//    ASCII as \u00XX / \uXXXX (lower-case hex, surrogate pairs above
//    U+FFFF);
//  - row labels: 0, 1, ... unless `index` gives a column of labels (int or
//    str, one per row); the labels must be unique for columns and index.
//
// Reading: the orientation tells the layout; each column's type is inferred
// from its values as for a list of values (all bool → bool8; integers →
// int32 or int64; any real → float64; texts → str32; null → NA; a column of
// only nulls is bool8). A column mixing texts with numbers or bools holds
// their text forms; a nested array or object is kept as its JSON text.
// Columns of records come in the order in which their names first appear,
// and a record without a name gives NA there. Bad input throws ValueError
// naming what is wrong.
#include <optional>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"

namespace framekit {

enum class JsonOrient : uint8_t { split, records, columns, index, values };

// "split", "records", "columns", "index", "values"; ValueError otherwise.
JsonOrient json_orient_from_name(std::string_view name);
std::string_view json_orient_name(JsonOrient orient);

struct JsonWriteOptions {
    JsonOrient orient = JsonOrient::columns;
    // Row labels, one per row (int or str column); nullopt numbers the rows
    // from 0.
    std::optional<Column> index;
    // Decimal places of reals, 0 to 15.
    int double_precision = 10;
    // Characters outside ASCII as \u escapes (otherwise as UTF-8).
    bool ensure_ascii = true;
};

std::string to_json(const Frame& frame, const JsonWriteOptions& options = {});

// The "table" orientation: a JSON Table Schema document,
//   {"schema":{"fields":[{"name":"index","type":"integer"},{"name":"a","type":"string"}],
//              "primaryKey":["index"],"pandas_version":"1.4.0"},
//    "data":[{"index":0,"a":"x"}]}
// with the rows numbered from 0 under "index" (or labelled by `index`), a
// field type per column (bool "boolean", int "integer", real "number", time
// "datetime", text "string") and times as ISO 8601 texts with milliseconds;
// otherwise as to_json writes cells.
std::string to_json_table(const Frame& frame, const JsonWriteOptions& options = {});

// A frame read from JSON, with its row labels as text ("0", "1", ... for
// orientations that carry none).
struct JsonFrame {
    Frame frame;
    std::vector<std::string> index;
};

JsonFrame read_json_indexed(std::string_view text, JsonOrient orient = JsonOrient::columns);
Frame read_json(std::string_view text, JsonOrient orient = JsonOrient::columns);

// The JSON text of one value as to_json writes a cell (null for NA).
std::string json_value(const Scalar& value, int double_precision = 10, bool ensure_ascii = true);

}  // namespace framekit
