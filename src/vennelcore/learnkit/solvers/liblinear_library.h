#pragma once
// liblinear, opened on the first fit that needs it rather than linked. The
// library links the system BLAS, and loading that starts its threads: a
// process (every worker among them) that fits no logistic regression must
// not pay for them, nor run them outside its thread budget.
#include <linear.h>

#include <functional>

namespace vennelcore::learnkit {

struct LiblinearLibrary {
  decltype(&::train) train;
  decltype(&::check_parameter) check_parameter;
  decltype(&::free_and_destroy_model) free_and_destroy_model;
  decltype(&::set_print_string_function) set_print_string_function;
};

// The entry points, the library opened at the first call (printing
// silenced). RuntimeError naming the library and the loader's reason when
// it does not open.
const LiblinearLibrary& liblinear();

// Run once before the library is opened: start-up installs the opening of
// the BLAS under the process's thread count, so liblinear finds it loaded.
void set_before_liblinear_load(std::function<void()> hook);

}  // namespace vennelcore::learnkit
