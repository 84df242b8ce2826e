#include "vennelcore/logging/wrappers.h"

#include <exception>

#include "vennelcore/logging/core.h"
#include "vennelcore/system/console_fd.h"

namespace vennelcore::logging::detail {

void print_error_line(const std::exception& e) {
  try {
    write_all(system::console_fd(), py_str_of_error(e) + "\n");
  } catch (const std::exception&) {
  }
}

}  // namespace vennelcore::logging::detail
