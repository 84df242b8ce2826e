/*
 * Brings the columns of a frame to the types recorded for them by name. dtypes_of makes such a
 * record; both enforce_types overloads walk the frame, look each column up and let enforce_column
 * choose between text form, numeric parse and plain cast. The results gather as pairs of index and
 * column and are set after the loop, so an exception on the way leaves the frame's columns as they
 * were. A column without an entry is passed over.
 */
#include "vennelcore/utils/enforce_types.h"

#include <fmt/format.h>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framekit/base/types.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {

namespace {

bool numeric_name(const std::string& t) {
  // A substring test, so the widths need no list: "int8" and "int64" match on "int", "float32" on
  // "float", while "object" and "bool" match neither.
  return t.find("int") != std::string::npos || t.find("float") != std::string::npos;
}

framekit::SType stype_named(const std::string& t, const std::string& col) {
  // numeric_name rejects "bool", so this name arrives only for a column of objects.
  if (t == "bool") return framekit::SType::bool8;
  try {
    return framekit::stype_from_name(t);
  } catch (const std::invalid_argument&) {
    throw TypeError(fmt::format(fmt::runtime(messages::kUnknownType), t, col));
  }
}

bool is_integer_stype(framekit::SType s) {
  return framekit::ltype_of(s) == framekit::LType::int_;
}

// pandas' astype: an integer type cannot hold a missing value.
framekit::Column cast_to(const framekit::Column& c, framekit::SType to) {
  // Missing values are looked for only when a non-integer column goes to an integer type; a cast
  // from integer to integer skips the scan.
  if (is_integer_stype(to) && !is_integer_stype(c.stype())) {
    for (size_t i = 0; i < c.nrows(); ++i)
      if (c.is_na(i)) throw ValueError(std::string(messages::kIntegerNa));
  }
  return c.cast(to);
}

framekit::Column parse_numeric(const framekit::Column& c, framekit::SType to,
                               framekit::pandas::Errors errors) {
  return cast_to(framekit::pandas::to_numeric(c, errors), to);
}

}  // namespace

DTypes dtypes_of(const framekit::Frame& frame) {
  DTypes out;
  // Keyed by name: if two columns share a name, the later one's type stays.
  for (size_t i = 0; i < frame.ncols(); ++i)
    out[frame.names()[i]] = std::string(framekit::pandas::dtype_name(frame.column(static_cast<int64_t>(i))));
  return out;
}

namespace {

// Column `i` of `frame` (named `name`) in the training type `expected`:
// added to `changed` when it differs, with the log line that says so.
void enforce_column(const framekit::Frame& frame, size_t i, const std::string& name,
                    const std::string& expected, const logging::LoggerArg& logger,
                    std::vector<std::pair<size_t, framekit::Column>>& changed) {
  const framekit::Column& col = frame.column(static_cast<int64_t>(i));
  const std::string_view actual = framekit::ltype_name(col.ltype());
  // `expected` is a NumPy name and `actual` a frame type name, hence "object" against "str". This
  // test comes first, so a column of objects expected as "object" becomes text and is not parsed.
  if (expected == "object" && actual != "str") {
    logging::loggerdata(
        logger, fmt::format(fmt::runtime(messages::kShouldBeStr), core::py_repr_string(name), actual));
    changed.emplace_back(i, framekit::pandas::astype_str(col));
  } else if ((numeric_name(expected) && actual == "str") || actual == "obj") {
    const std::string quoted = core::py_repr_string(name);
    logging::loggerdata(logger, fmt::format(fmt::runtime(messages::kShouldBeNumeric), quoted, expected));
    const framekit::SType to = stype_named(expected, name);
    try {
      // If the parse throws, nothing has been appended yet, so the retry below adds the only entry
      // for this column.
      changed.emplace_back(i, parse_numeric(col, to, framekit::pandas::Errors::raise));
    } catch (const std::exception&) {
      // This can throw too, and then the error leaves enforce_types. With int64 expected, the
      // texts "7" and "x" fail the strict parse, then "x" becomes missing, which the integer type
      // cannot hold. The log line is therefore written only after success.
      changed.emplace_back(i, parse_numeric(col, to, framekit::pandas::Errors::coerce));
      logging::loggerdata(logger, fmt::format(fmt::runtime(messages::kReplacedNonNumeric), quoted));
    }
  } else if (numeric_name(expected)) {
    // A cast between the frame's own storage types: its integer columns
    // hold missing values, so a missing value stays missing.
    changed.emplace_back(i, col.cast(stype_named(expected, name)));
  }
}

}  // namespace

framekit::Frame* enforce_types(framekit::Frame* frame, const std::optional<DTypes>& dtypes,
                               const logging::LoggerArg& logger) {
  if (!frame || !dtypes) return frame;
  // New columns are collected and set only once all are made.
  std::vector<std::pair<size_t, framekit::Column>> changed;
  for (size_t i = 0; i < frame->ncols(); ++i) {
    const std::string& name = frame->names()[i];
    const auto it = dtypes->find(name);
    if (it != dtypes->end()) enforce_column(*frame, i, name, it->second, logger, changed);
  }
  for (auto& [i, c] : changed) frame->set_column(static_cast<int64_t>(i), std::move(c));
  return frame;
}

framekit::Frame* enforce_types(framekit::Frame* frame, Value* dtypes, const logging::LoggerArg& logger) {
  if (!frame || !dtypes || dtypes->is_null()) return frame;
  ValueMap& m = dtypes->as_dict();
  std::vector<std::pair<size_t, framekit::Column>> changed;
  for (size_t i = 0; i < frame->ncols(); ++i) {
    const std::string& name = frame->names()[i];
    Value* v = m.find(Value(name));
    if (!v) continue;
    // `m` refers to the caller's map, so the name is written back there, and it stays even if a
    // later column fails to convert.
    if (!v->is_string()) *v = Value(core::py_str(*v));
    enforce_column(*frame, i, name, v->as_string(), logger, changed);
  }
  for (auto& [i, c] : changed) frame->set_column(static_cast<int64_t>(i), std::move(c));
  return frame;
}

}  // namespace vennelcore::utils
