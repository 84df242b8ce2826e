#pragma once
// What one run carries through its steps and nested pipelines.
#include <string>
#include <vector>

namespace vexo_runtime {

struct RunOptions;

struct RunState {
  const RunOptions* options = nullptr;
  // The entries of the pipelines being run, outermost first.
  std::vector<std::string> stack;
};

}  // namespace vexo_runtime
