#pragma once
// Column types on the prediction path: every column of a frame about to be
// transformed or scored takes the type the same column had in training
// ("object" for text, "int8".."int64", "float32", "float64", "bool").
//
// Text expected but not found: the column becomes its text form. Numbers
// expected but text found (or a column of objects): the text is parsed,
// strictly first, then with unparsable elements as missing values. Numbers
// expected: the column is cast (a missing value stays missing, also in an
// integer column). Each finding is logged once at DATA level.
//
// The frame changes only when every column has been converted: a failure
// (text parsed into an integer type that would hold missing values, an
// unknown type name) leaves the frame as it came.
#include <map>
#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::utils {

// Column name -> expected type name.
using DTypes = std::map<std::string, std::string>;

// The recorded types of a frame's columns (NumPy names: "object" for text).
DTypes dtypes_of(const framekit::Frame& frame);

// None frame or none dtypes: the frame as it is.
framekit::Frame* enforce_types(framekit::Frame* frame, const std::optional<DTypes>& dtypes,
                               const logging::LoggerArg& logger = nullptr);
// The same for a map of values (type names as texts, or values whose text
// form is the name); entries that are not texts are replaced by their names.
framekit::Frame* enforce_types(framekit::Frame* frame, Value* dtypes,
                               const logging::LoggerArg& logger = nullptr);

}  // namespace vennelcore::utils
