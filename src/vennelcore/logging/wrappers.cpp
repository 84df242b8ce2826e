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

void rethrow_with_stderr(const std::string& captured_stderr) {
  auto ep = std::current_exception();
  if (captured_stderr.empty()) std::rethrow_exception(ep);
  try {
    std::rethrow_exception(ep);
  } catch (const Error& e) {
    ErrorRecord rec = record_of(e);
    rec.message += "\n" + captured_stderr;
    if (rec.message.back() == '\n') rec.message.pop_back();
    rethrow(rec);
  } catch (...) {
    try {
      write_all(2, captured_stderr);
    } catch (const std::exception&) {
    }
    throw;
  }
}

}  // namespace vennelcore::logging::detail
