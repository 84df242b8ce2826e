#pragma once
// Small helpers the table and model ops share beside those of checks.h:
// walking a value as the host walks it, types as messages print them, and
// entry paths below the pipeline's folder.
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/types.h"

namespace vennelcore::vexo::oputil {

// The elements a walk over `v` yields: a list's or tuple's elements, a
// dict's keys, a text's characters; TypeError "'int' object is not
// iterable" for anything else.
std::vector<core::Value> walk(const core::Value& v);

// A value that prints (%r) as `text` does, unquoted: a type in a message,
// "<class 'float'>", or a frame.
core::Value printed_as(std::string text);
// The type of `v` as a message prints it: "<class 'float'>".
core::Value type_of(const core::Value& v);
// A value kind as a message prints it.
core::Value kind_value(PyType k);
// The kinds of the columns of a frame, as a list.
core::Value kinds_of(const VexoFrame& frame);

// The entry path of `name` below `base_dir`; ValueError when the result is
// not a sound entry name.
std::string entry_path(std::string_view base_dir, std::string_view name);

// Refuses a base_dir that is not a sound entry part before an op writes
// anything.
void check_base_dir(std::string_view base_dir);

}  // namespace vennelcore::vexo::oputil
