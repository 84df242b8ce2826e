#pragma once
// What one run carries through its steps and nested pipelines.
#include <cstddef>
#include <string>
#include <vector>

namespace vexo_runtime {

struct RunOptions;

struct RunState {
  const RunOptions* options = nullptr;
  // The entries of the pipelines being run, outermost first.
  std::vector<std::string> stack;
  // The input row of the batch's first row.
  std::size_t first_row = 0;
};

}  // namespace vexo_runtime
