#pragma once
// The message of the error of kind E that `f` raises; "<none>" when it
// raises nothing.

#include <string>

namespace vennelcore::test_support {

template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.message();
  }
  return "<none>";
}

}  // namespace vennelcore::test_support
