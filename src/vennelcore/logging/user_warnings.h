#pragma once
// User warnings: notices about a caller's input that do not stop the work
// ("Invalid lag sizes dropped: [0]"). They are shown once per distinct text
// for the life of the process, as one WARNING console line on standard
// error, and never go to the experiment logs.
//
// While a UserWarningCollector is alive, warnings are collected by it
// instead (every call, repeats included, in call order) and neither printed
// nor remembered as shown; the innermost live collector takes them. The
// channel is process-wide and thread-safe, so warnings raised by pooled
// threads reach the collector of the test that started them.

#include <string>
#include <vector>

namespace vennelcore::logging {

void user_warning(const std::string& text);

class UserWarningCollector {
 public:
  UserWarningCollector();
  ~UserWarningCollector();
  UserWarningCollector(const UserWarningCollector&) = delete;
  UserWarningCollector& operator=(const UserWarningCollector&) = delete;

  // The texts collected so far, in call order.
  std::vector<std::string> texts() const;
  // Whether `text` was collected at least once.
  bool contains(const std::string& text) const;
  void clear();

 private:
  friend void user_warning(const std::string& text);
  void add(const std::string& text);
  std::vector<std::string> texts_;
};

}  // namespace vennelcore::logging
