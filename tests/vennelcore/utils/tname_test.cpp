/*
 * Checks that tname wraps a name in a fixed front, holding a version 4 UUID, and a closing
 * underscore.
 */
#include "vennelcore/utils/tname.h"

#include <gtest/gtest.h>

#include <regex>

namespace vennelcore::utils {
namespace {

TEST(Tname, FixedFrontAndBackAroundOneRunIdentifier) {
  const std::string empty = tname("");
  // 7 characters of _dummy_, 36 of UUID and 2 underscores.
  ASSERT_EQ(empty.size(), 45u);
  EXPECT_TRUE(std::regex_match(empty, std::regex("_dummy_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}__")))
      << empty;
  EXPECT_EQ(tname("created"), tname("created"));
  EXPECT_NE(tname("created"), tname("created_week"));
  EXPECT_EQ(tname("date_in_seconds"), empty.substr(0, 44) + "date_in_seconds_");
}

}  // namespace
}  // namespace vennelcore::utils
