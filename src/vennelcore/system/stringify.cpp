/*
 * Turns mixed values into text along two paths: a raw vector before a frame exists, and the
 * object-typed columns of a finished frame. Both keep to one rule: a missing entry, or one whose
 * text equals none_placeholder, comes out missing, so the placeholder never survives as text.
 */
#include "vennelcore/system/stringify.h"

#include <cmath>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::system {

namespace {

bool is_missing(const Value& v) {
  return v.is_null() || (v.is_double() && std::isnan(v.as_double()));
}

framekit::Column stringified(const framekit::Column& c) {
  if (c.ltype() == framekit::LType::str) {
    bool has_placeholder = false;
    for (std::size_t i = 0; i < c.nrows() && !has_placeholder; ++i) {
      has_placeholder = !c.is_na(i) && c.str(i) == none_placeholder;
    }
    // Text without the placeholder needs no rebuild and goes back as it is; the scan above stops
    // at the first hit.
    if (!has_placeholder) return c;
  }
  framekit::StringColumnBuilder b(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) {
      b.append_na();
      continue;
    }
    const framekit::Scalar s = c.get(i);
    // Bools take their own route to get Python's spelling, True and False.
    const std::string text = s.is_bool() ? core::py_bool_repr(s.as_bool()) : s.to_string();
    if (text == none_placeholder) {
      b.append_na();
    } else {
      b.append(text);
    }
  }
  return std::move(b).finish();
}

}  // namespace

void stringify_object_values(std::vector<Value>& column) {
  for (Value& v : column) {
    if (is_missing(v)) {
      v = Value();
      continue;
    }
    std::string text = core::py_str(v);
    v = text == none_placeholder ? Value() : Value(std::move(text));
  }
}

framekit::Frame& stringify_pandas_object_cols(framekit::Frame& frame) {
  for (std::size_t j = 0; j < frame.ncols(); ++j) {
    const framekit::Column& c = frame.column(static_cast<std::int64_t>(j));
    if (framekit::pandas::dtype_name(c) != "object") continue;
    // The new column is complete before set_column replaces the one `c` refers to, so `c` must not
    // be read after this line.
    frame.set_column(static_cast<std::int64_t>(j), stringified(c));
  }
  return frame;
}

}  // namespace vennelcore::system
