#pragma once
// Scaffolding of the storage tests: the engine started on a private data
// directory, settings changed for one test and put back afterwards.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/init.h"
#include "test_paths.h"

namespace vennelcore::storage::testing {

inline std::filesystem::path storage_fixture(const std::string& name) {
  return std::filesystem::path(VENNEL_TEST_DATA_DIR) / "storage" / name;
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// A fresh data directory per test; the engine is started on it and the
// settings a test changes are restored when it ends.
class StorageTest : public test_support::EngineTest {
 protected:
  StorageTest() : EngineTest("vz_storage_") {}
};

}  // namespace vennelcore::storage::testing
