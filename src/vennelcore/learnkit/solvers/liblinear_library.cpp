/*
 * Loads liblinear at run time and resolves the four functions the callers need into one table,
 * which is built on first use and then shared. A registered hook runs just before the load.
 */
#include "vennelcore/learnkit/solvers/liblinear_library.h"

#include <dlfcn.h>

#include <string>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

// A function-local static exists by its first use, so the hook can be set even during static
// initialisation.
std::function<void()>& before_load() {
  static std::function<void()> hook;
  return hook;
}

void quiet(const char*) {}

template <class F>
F entry(void* handle, const char* name) {
  void* p = ::dlsym(handle, name);
  if (p == nullptr) throw RuntimeError(core::pyformat(messages::kLiblinearMissing, std::string(name)));
  return reinterpret_cast<F>(p);
}

LiblinearLibrary open_liblinear() {
  if (before_load()) before_load()();
  void* h = ::dlopen("liblinear.so.4", RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    throw RuntimeError(core::pyformat(messages::kLiblinearOpen, std::string(why != nullptr ? why : "")));
  }
  LiblinearLibrary lib{
      .train = entry<decltype(&::train)>(h, "train"),
      .check_parameter = entry<decltype(&::check_parameter)>(h, "check_parameter"),
      .free_and_destroy_model = entry<decltype(&::free_and_destroy_model)>(h, "free_and_destroy_model"),
      .set_print_string_function = entry<decltype(&::set_print_string_function)>(h, "set_print_string_function"),
  };
  lib.set_print_string_function(quiet);
  return lib;
}

}  // namespace

const LiblinearLibrary& liblinear() {
  // Initialisation is thread-safe and happens once; if opening throws, the next call tries again.
  static const LiblinearLibrary lib = open_liblinear();
  return lib;
}

// Has no effect once the library has been opened.
void set_before_liblinear_load(std::function<void()> hook) { before_load() = std::move(hook); }

}  // namespace vennelcore::learnkit
