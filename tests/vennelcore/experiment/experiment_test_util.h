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
#include "vennelcore/init.h"

namespace vennelcore::experiment::testing {

class EngineTest : public test_support::EngineTest {
 protected:
  EngineTest() : test_support::EngineTest("vz_experiment_") {}
};

}  // namespace vennelcore::experiment::testing
