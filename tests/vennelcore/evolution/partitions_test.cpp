/*
 * Pins how a whole number is split into sums, how it is divided among a fixed number of places,
 * and which single division is picked from these. The order of the lists is checked as well as
 * their content, and negative or impossible input has its own fixed result or error.
 */
#include "vennelcore/evolution/search/partitions.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::evolution {
namespace {

using D = Division;

TEST(Partitions, FullPartitions) {
  EXPECT_EQ(partition_full(0), (std::set<D>{{0}}));
  EXPECT_EQ(partition_full(1), (std::set<D>{{1}}));
  EXPECT_EQ(partition_full(4), (std::set<D>{{4}, {1, 3}, {2, 2}, {1, 1, 2}, {1, 1, 1, 1}}));
  EXPECT_EQ(partition_full(6).size(), 11u);
  EXPECT_EQ(partition_full(-2), (std::set<D>{{-2}}));
}

TEST(Partitions, DivisionsAmongPlaces) {
  EXPECT_EQ(partition(2, 2), (std::vector<D>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));
  EXPECT_EQ(partition(-3, 2, 2), (std::vector<D>{{}}));
  EXPECT_TRUE(partition(-3, 2, 1).empty());
  EXPECT_EQ(partition_list(2, 2), (std::vector<D>{{2, 0}, {1, 1}, {0, 2}}));
  const auto five = partition_list(5, 3);
  // Five units over three places can be divided in 7 * 6 / 2 = 21 ways.
  ASSERT_EQ(five.size(), 21u);
  EXPECT_EQ(five.front(), (D{5, 0, 0}));
  EXPECT_EQ(five.back(), (D{0, 0, 5}));
  EXPECT_EQ(partition_list(-1, 1), (std::vector<D>{{-1}}));
  EXPECT_EQ(partition_list(0, 3), (std::vector<D>{{0, 0, 0}}));
  // Outside the bounds the enumeration would not end: refused.
  EXPECT_THROW(partition(2, 1, 2), ValueError);
  EXPECT_THROW(partition_list(2, 0), ValueError);
  EXPECT_THROW(middle_partition(2, 0), ValueError);
}

TEST(Partitions, MiddleAndRandomPicks) {
  // Each place gets 5 / 3 = 1 and the remainder 2 goes to the middle. Of two places the first
  // counts as middle, so 3 becomes 2 and 1.
  EXPECT_EQ(middle_partition(5, 3), (D{1, 3, 1}));
  EXPECT_EQ(middle_partition(4, 2), (D{2, 2}));
  EXPECT_EQ(middle_partition(3, 2), (D{2, 1}));
  EXPECT_EQ(middle_partition(1, 1), (D{1}));
  EXPECT_EQ(middle_partition(2, 3), (D{0, 2, 0}));
  EXPECT_EQ(middle_partition(0, 2), (D{0, 0}));
  EXPECT_EQ(middle_partition(-1, 1), (D{-1}));
  EXPECT_EQ(random_partition(2, 2), (D{1, 1}));
  EXPECT_THROW(middle_partition(-1, 2), IndexError);
  EXPECT_THROW(random_partition(-1, 2), IndexError);
}

}  // namespace
}  // namespace vennelcore::evolution
