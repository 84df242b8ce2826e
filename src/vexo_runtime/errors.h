#pragma once
// The one error the runtime raises: what is wrong with the archive, the
// pipeline or the input, in words a user can act on.
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace vexo_runtime {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

template <class... A>
[[noreturn]] void fail(const char* format, A&&... args) {
  throw Error(fmt::format(fmt::runtime(format), std::forward<A>(args)...));
}

}  // namespace vexo_runtime
