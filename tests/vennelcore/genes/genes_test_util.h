#pragma once
// Scaffolding of the gene tests: the engine started on a private data
// directory, and shorthands for parameter maps.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/init.h"

namespace vennelcore::genes::testing {

using core::Value;
using core::ValueMap;

class GenesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_genes_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string()}};
    o.use_redis = false;
    o.working_dir = dir_;
    vennelcore::init(o);
  }
  void TearDown() override {
    config::reset_config_console_sink();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

inline Value texts(std::initializer_list<const char*> names) {
  Value::List out;
  for (const char* n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

inline const GeneClass& kind(std::string_view name) {
  return gene_class(name);
}

}  // namespace vennelcore::genes::testing

namespace vennelcore::genes::testing {

// The message of the error of kind E that `f` raises; "<none>" when it
// raises nothing.
template <class E, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.message();
  }
  return "<none>";
}

}  // namespace vennelcore::genes::testing
