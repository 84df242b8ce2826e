#pragma once
// Scaffolding of the experiment tests: the engine started on a private data
// directory per test, settings changed for one test and put back afterwards.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/init.h"

namespace vennelcore::experiment::testing {

class EngineTest : public test_support::EngineTest {
 protected:
  EngineTest() : test_support::EngineTest("vz_experiment_") {}
};

// The math library runs `threads` threads, or will once it is loaded (the
// pending count is then put back to the library's own choice).
inline void expect_math_library_threads(int threads) {
  if (host::openblas_loaded()) {
    if (host::openblas().has_get_num_threads()) {
      EXPECT_EQ(host::get_num_threads(), threads);
    }
  } else {
    EXPECT_EQ(host::pending_num_threads(), threads);
    host::set_num_threads_when_loaded(-1);
  }
}

}  // namespace vennelcore::experiment::testing
