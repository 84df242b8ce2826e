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
#include "vennelcore/engine_test.h"
#include "vennelcore/error_message.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/init.h"

namespace vennelcore::genes::testing {

using core::Value;
using core::ValueMap;

class GenesTest : public test_support::EngineTest {
 protected:
  GenesTest() : EngineTest("vz_genes_") {}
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

using test_support::message_of;

}  // namespace vennelcore::genes::testing
