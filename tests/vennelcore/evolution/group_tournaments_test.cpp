/*
 * Runs the fullstack and feature tournaments over one small population whose members differ in
 * score, booster and column handling, first directly and then through the general tournament call
 * that picks a style from the settings. The checks cover one member, none, a free size and a size
 * above the population. Survivors are compared by pointer, so a tournament must hand back the
 * individuals themselves and not copies.
 */
#include "vennelcore/evolution/search/group_tournaments.h"

#include <set>

#include <gtest/gtest.h>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/search_test_util.h"

namespace vennelcore::evolution::testing {
namespace {

class GroupTournamentsTest : public EvolutionTest {
 protected:
  Named n;
};

TournamentArgs args(bool maximize, std::optional<std::int64_t> size = {}, std::int64_t num = 0) {
  return {.num_individuals = num, .maximize = maximize, .random_state = 1234, .pop_size_to_return = size};
}

TEST_F(GroupTournamentsTest, FeatureAndFullstackSelections) {
  core::process_rng().seed(0);
  Population pop;
  for (int k = 0; k < 6; ++k) {
    // Scores rise from 0.1 to 0.6, so pop[5] is the best when maximizing. The three attributes
    // below give each of the six members a different combination.
    auto i = n.make("p" + std::to_string(k), 0.1 * (k + 1));
    Named::set_booster(*i, k < 3 ? "gbtree" : "gblinear");
    i->interpretability = k % 2 == 0 ? 5 : 6;
    i->num_as_cat = k % 3 == 0;
    pop.push_back(i);
  }
  const Population one{pop[0]};
  EXPECT_EQ(fullstack_tournament(one, args(true, 5)), one);
  EXPECT_EQ(feature_tournament(one, args(true, 5)), one);
  EXPECT_TRUE(fullstack_tournament({}, args(true)).empty());
  EXPECT_TRUE(feature_tournament({}, args(true)).empty());

  // Distinct survivors, the best member first, at least one per group.
  const auto s = fullstack_tournament(pop, args(true, {}, 1));
  std::set<const Individual*> distinct;
  for (const auto& i : s) distinct.insert(i.get());
  EXPECT_EQ(distinct.size(), s.size());
  EXPECT_EQ(s.front(), pop[5]);
  EXPECT_GE(s.size(), 2u);
  // With a size: exactly that many, capped at the population.
  EXPECT_EQ(fullstack_tournament(pop, args(true, 3)).size(), 3u);
  EXPECT_EQ(fullstack_tournament(pop, args(true, 10)).size(), 6u);
  // The feature tournament is the feature-style selection's survivors.
  EXPECT_EQ(feature_tournament(pop, args(true, 3, 6)), get_feature_survived(pop, args(true, 3, 6)).survived);

  // The dispatch reaches both.
  set("tournament_uniform_style_interpretability_switch", Value(10));
  set("tournament_style", Value("fullstack"));
  // Ten are asked for and six come back, the same cap as in the direct call.
  EXPECT_EQ(tournament(pop, args(true, 10), 5, 5, 5).size(), 6u);
  set("tournament_style", Value("feature"));
  EXPECT_EQ(tournament(pop, args(true, 2), 5, 5, 5).size(), 2u);
}

}  // namespace
}  // namespace vennelcore::evolution::testing
