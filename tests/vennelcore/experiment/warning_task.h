// A driver task that keeps the warnings a run sends, in order.
#pragma once

#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver/task.h"

namespace vennelcore::experiment::testing {

class WarningTask : public RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override {
    const ValueMap& m = progress.as_dict();
    if (m.at(Value("type")).as_string() == "warning") warnings.push_back(m.at(Value("data")).as_string());
  }
  void flush() override {}
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
  std::vector<std::string> warnings;
};

}  // namespace vennelcore::experiment::testing
