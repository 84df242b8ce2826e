#pragma once
// The message of the error of kind E that `f` raises; "<none>" when it
// raises nothing. And for a traced call: whether `f` raises the plain
// Exception that the tracing wrapper raises from an error of kind E.

#include <string>
#include <typeinfo>

#include "vennelcore/core/errors.h"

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

template <class E, class F>
bool raised_from(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return typeid(e) == typeid(Exception) && is_or_caused_by<E>(e);
  } catch (...) {
  }
  return false;
}

// The message of the plain Exception that `f` raises from an error of kind
// E (a traced call); "<none>" when it raises nothing of the kind.
template <class E, class F>
std::string message_raised_from(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    if (typeid(e) == typeid(Exception) && is_or_caused_by<E>(e)) return e.message();
  } catch (...) {
  }
  return "<none>";
}

}  // namespace vennelcore::test_support

// EXPECT_THROW(statement, E) for a call that runs traced: the statement
// raises a plain Exception raised from an E.
#define VZ_EXPECT_RAISED_FROM(statement, E) \
  EXPECT_TRUE(::vennelcore::test_support::raised_from<E>([&] { statement; })) << #statement
