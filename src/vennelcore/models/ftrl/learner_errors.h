/*
 * Carries framekit errors across the library border by rethrowing them with the same text; it is a
 * template, so callers need this definition, not just its declaration.
 */
#pragma once
// with_engine_errors: framekit's error kinds as the engine's.

#include "framekit/base/errors.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::models {

// Exceptions of other types pass through unchanged.
template <class F>
auto with_engine_errors(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const framekit::ValueError& e) {
    throw ValueError(e.what());
  } catch (const framekit::TypeError& e) {
    throw TypeError(e.what());
  } catch (const framekit::KeyError& e) {
    throw KeyError(e.what());
  } catch (const framekit::IndexError& e) {
    throw IndexError(e.what());
  }
}

}  // namespace vennelcore::models
