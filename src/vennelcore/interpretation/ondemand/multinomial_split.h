#pragma once
// A multinomial Shapley table cut into one table per class label.
//
//   split_frame_multinomial(Value::list({"a", "b"}), rows, 4.0)
//   // {"a": "{\"columns\":[\"f1\",...,\"bias\"],...}", "b": "..."}
//
// The table's columns run class after class, each block holding one column
// per transformed feature (the integer part of `num_transformed_features`)
// and one bias column, named by the feature (or "bias"), "." and the
// label's text. Block i is the table of label i: its names lose the exact
// suffix "." + label where they carry it, and only within that block, so
// that labels such as "1" and "11" never touch each other's names. Columns
// after the last block (a trailing "qiroframe_idx") belong to no class.
//
// The result is one JSON object, a member per distinct label in the order
// of its first occurrence (a repeated label keeps that place and gets its
// last block), keyed by the label's text; each member is the class table
// written in split orientation, as a JSON string. Members are separated by
// ", " and keys by ": ", characters outside ASCII escaped. A block that
// starts past the last column gives a table of all the rows and no columns.
#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

std::string split_frame_multinomial(const Value& labels, const framekit::Frame& frame,
                                    double num_transformed_features);

// A frame in split orientation, as the frame services answer: row labels
// from 0, reals with 10 decimals, characters outside ASCII escaped; a
// frame of rows but no columns keeps one empty list per row.
std::string split_json(const framekit::Frame& frame, std::size_t nrows);

}  // namespace vennelcore::interpretation
