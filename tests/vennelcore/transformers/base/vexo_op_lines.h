#pragma once
// The ops a scoring-pipeline writer holds, one line each: "Name key=value ...".
#include <string>
#include <vector>

#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers::testing {

inline std::vector<std::string> vexo_op_lines(const vexo::VexoWriter& w) {
  std::vector<std::string> ops;
  for (const auto& op : w.ops()) {
    std::string line(op->name());
    for (const auto& [k, v] : op->params()) line += " " + k.as_string() + "=" + core::py_repr(v);
    ops.push_back(line);
  }
  return ops;
}

}  // namespace vennelcore::transformers::testing
