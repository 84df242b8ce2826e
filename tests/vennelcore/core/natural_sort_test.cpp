// Natural order of names against natsort 8.0.2 (tests/tools/make_window_golden.py):
// digit runs by value, decomposed accents, digits of other scripts and
// superscripts, names that are prefixes of others.
#include "vennelcore/core/natural_sort.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"

namespace vennelcore::core {
namespace {

TEST(NaturalSort, MatchesNatsort) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/windows/natsort.json");
  const auto j = nlohmann::json::parse(in);
  std::vector<std::string> names = j["names"].get<std::vector<std::string>>();
  natural_sort(names);
  EXPECT_EQ(names, j["sorted"].get<std::vector<std::string>>());
}

TEST(NaturalSort, UniqueKeepsFirstOfEqualKeys) {
  EXPECT_TRUE(natural_less("t2", "t10"));
  EXPECT_TRUE(natural_less("10", "a"));
  EXPECT_FALSE(natural_less("a1", "a01"));
  EXPECT_FALSE(natural_less("a01", "a1"));
  EXPECT_EQ(natural_unique({"t10", "t2", "t2", "b01", "b1"}),
            (std::vector<std::string>{"b01", "b1", "t2", "t10"}));
}

}  // namespace
}  // namespace vennelcore::core
