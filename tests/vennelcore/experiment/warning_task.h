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
    if (m.at(Value("type")).as_string() == "warning") {
      warnings.push_back(m.at(Value("data")).as_string());
      events.push_back("warning: " + warnings.back());
    } else {
      events.push_back(m.at(Value("type")).as_string());
    }
  }
  void flush() override { events.push_back("flush"); }
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
  std::vector<std::string> warnings;
  // Every record's type (a warning with its text) and every flush, in order.
  std::vector<std::string> events;
};

}  // namespace vennelcore::experiment::testing
