#include "vennelcore/evolution/tournaments.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/fake_individual.h"

namespace vennelcore::evolution {
namespace {

using testing::FakeIndividual;
using testing::names_of;
using Names = std::vector<std::string>;

class TournamentsTest : public test_support::EngineTest {
 protected:
  TournamentsTest() : EngineTest("vz_tourn_") {}
};

TournamentArgs args(bool maximize, std::optional<std::int64_t> size = {}, std::int64_t num = 0) {
  return {.num_individuals = num, .maximize = maximize, .random_state = 1234, .pop_size_to_return = size};
}

TEST_F(TournamentsTest, StyleChoice) {
  set("tournament_uniform_style_interpretability_switch", Value(8));
  set("tournament_uniform_style_accuracy_switch", Value(3));
  set("tournament_model_style_accuracy_switch", Value(5));
  set("tournament_feature_style_accuracy_switch", Value(8));
  set("tournament_fullstack_style_accuracy_switch", Value(4));
  struct Case {
    const char* style;
    int accuracy, interpretability;
    const char* want;
  };
  const Case cases[] = {
      {"model", 5, 9, "uniform"},   {"bogus", 5, 9, "uniform"},  {"feature", 1, 8, "feature"},
      {"auto", 2, 5, "uniform"},    {"auto", 4, 5, "fullstack"}, {"auto", 5, 5, "model"},
      {"auto", 8, 5, "feature"},    {"auto", 10, 5, "feature"},  {"fullstack", 9, 5, "fullstack"},
      {"uniform", 9, 5, "uniform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.accuracy));
    set("tournament_style", Value(c.style));
    EXPECT_EQ(config_to_tournament_style(c.accuracy, c.interpretability, 0), c.want);
  }
  set("tournament_uniform_style_accuracy_switch", Value(0));
  set("tournament_fullstack_style_accuracy_switch", Value(20));
  set("tournament_style", Value("auto"));
  EXPECT_EQ(config_to_tournament_style(4, 5, 1), "uniform");  // no band takes accuracy 4
  set("tournament_style", Value("Auto"));
  try {
    config_to_tournament_style(4, 5, 1);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "No such config.tournament_style=Auto setting");
  }
}

TEST_F(TournamentsTest, UniformPairsHalvesAndRanks) {
  auto a = FakeIndividual::make("a", 0.9);
  auto b = FakeIndividual::make("b", 0.7);
  const Population two{a, b};
  EXPECT_EQ(names_of(uniform_tournament(two, args(true))), (Names{"a"}));
  EXPECT_EQ(names_of(uniform_tournament(two, args(true, 2))), (Names{"a", "b"}));
  EXPECT_EQ(names_of(uniform_tournament(two, args(false))), (Names{"b"}));
  EXPECT_TRUE(uniform_tournament(two, args(true, 0)).empty());
  EXPECT_TRUE(uniform_tournament({}, args(true, 3)).empty());
  const Population one{a};
  EXPECT_EQ(names_of(uniform_tournament(one, args(true, 0))), (Names{"a"}));

  // Equal scores: fewer active genes, then the right side.
  auto lean = FakeIndividual::make("lean", 0.5, 1);
  auto fat = FakeIndividual::make("fat", 0.5, 4);
  EXPECT_EQ(names_of(uniform_tournament({lean, fat}, args(true))), (Names{"lean"}));
  auto twin = FakeIndividual::make("twin", 0.5, 1);
  EXPECT_EQ(names_of(uniform_tournament({lean, twin}, args(true))), (Names{"twin"}));
  // A NaN difference has no winner.
  auto nan = FakeIndividual::make("nan", std::nan(""));
  EXPECT_TRUE(uniform_tournament({nan, a}, args(true)).empty());

  // Five members: two meetings, and the best of the right side when it did
  // not win its meeting; the same seed gives the same winners.
  Population five;
  for (int k = 0; k < 5; ++k) five.push_back(FakeIndividual::make("p" + std::to_string(k), 0.1 * (k + 1)));
  const auto first = uniform_tournament(five, args(true));
  EXPECT_GE(first.size(), 2u);
  EXPECT_LE(first.size(), 3u);
  EXPECT_EQ(first, uniform_tournament(five, args(true)));
  EXPECT_EQ(first.front(), five[4]);  // the best member always wins or is added
  // Capped at the population: every member once, winners first.
  const auto all = uniform_tournament(five, args(true, 9));
  EXPECT_EQ(all.size(), 5u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
}

TEST_F(TournamentsTest, MergingHelpers) {
  auto mk = [](const char* n, double s) { return FakeIndividual::make(n, s); };
  const auto a1 = mk("a1", 0.1), a2 = mk("a2", 0.2), a3 = mk("a3", 0.3), b1 = mk("b1", 0.4),
             c1 = mk("c1", 0.5), c2 = mk("c2", 0.6);
  EXPECT_EQ(names_of(roundrobin({{a1, a2, a3}, {b1}, {c1, c2}})),
            (Names{"a1", "b1", "c1", "a2", "c2", "a3"}));
  EXPECT_TRUE(roundrobin({}).empty());
  EXPECT_EQ(names_of(roundrobin({{}, {b1}, {}})), (Names{"b1"}));

  const auto x = mk("x", 0.7), y = mk("y", 0.9), z = mk("z", 0.7);
  auto order = sort_survived_lists({{x}, {y}, {z}}, true);
  EXPECT_EQ(names_of({order[0][0], order[1][0], order[2][0]}), (Names{"y", "x", "z"}));
  const auto lo = mk("lo", 0.2), hi = mk("hi", 0.9), mid = mk("mid", 0.5);
  order = sort_survived_lists({{mid}, {lo, hi}}, true);
  EXPECT_EQ(order[0].size(), 2u);  // ranked by 0.9
  order = sort_survived_lists({{mid}, {lo, hi}}, false);
  EXPECT_EQ(order[0].size(), 2u);  // ranked by 0.2
  EXPECT_TRUE(sort_survived_lists({}, true).empty());
  EXPECT_THROW(sort_survived_lists({{x}, {}}, true), ValueError);
}

TEST_F(TournamentsTest, GroupTournaments) {
  core::process_rng().seed(0);
  // Families named b, a and c with two members each.
  Population pop;
  const char* families[] = {"b", "a", "c"};
  double s = 0.1;
  for (const char* f : families) {
    for (int k = 0; k < 2; ++k) {
      auto i = FakeIndividual::make(std::string(f) + std::to_string(k), s);
      i->boost = f;
      s += 0.1;
      pop.push_back(i);
    }
  }
  // num_individuals 2 but three families: one survivor of each, best family first.
  const auto m = get_booster_survived(pop, args(true, {}, 2));
  EXPECT_EQ(m.survived_min, 3);
  EXPECT_EQ(names_of(m.survived), (Names{"c1", "a1", "b1"}));
  EXPECT_EQ(names_of(model_tournament(pop, args(true, 1, 2))), (Names{"c1"}));

  // Feature styles: two interpretability levels, both values of each flag.
  Population styles;
  for (int k = 0; k < 4; ++k) {
    auto i = FakeIndividual::make("f" + std::to_string(k), 0.1 * (k + 1));
    i->interp = k < 2 ? 5 : 7;
    i->nac = k % 2 == 0;
    i->bs = k % 2 == 1;
    i->te = k < 2;
    styles.push_back(i);
  }
  const auto f = get_feature_survived(styles, args(true, {}, 6));
  EXPECT_EQ(f.survived_min, 8);
  EXPECT_EQ(f.survived_all.size(), 4u);
  EXPECT_EQ(f.survived.size(), 4u);  // the target is 8, but only four exist
  EXPECT_EQ(names_of(feature_tournament(styles, args(true, 3, 6))).size(), 3u);
  const auto single = get_feature_survived({styles[0]}, args(true));
  EXPECT_EQ(single.survived_min, 4);
  EXPECT_EQ(single.survived.size(), 1u);
  for (const auto& l : single.survived_all) EXPECT_EQ(l.size(), 1u);
  const auto none = get_feature_survived({}, args(true, {}, 3));
  EXPECT_TRUE(none.survived.empty());
  EXPECT_EQ(none.survived_min, 0);
}

TEST_F(TournamentsTest, FullstackMergesBothSelections) {
  core::process_rng().seed(0);
  Population pop;
  for (int k = 0; k < 6; ++k) {
    auto i = FakeIndividual::make("p" + std::to_string(k), 0.1 * (k + 1));
    i->boost = k < 3 ? "gbtree" : "gblinear";
    i->interp = k % 2 == 0 ? 5 : 6;
    pop.push_back(i);
  }
  const Population one{pop[0]};
  EXPECT_EQ(fullstack_tournament(one, args(true, 5)), one);
  EXPECT_TRUE(fullstack_tournament({}, args(true)).empty());
  // The survivors are distinct and hold the best member first.
  const auto s = fullstack_tournament(pop, args(true, {}, 1));
  std::set<const SearchIndividual*> distinct;
  for (const auto& i : s) distinct.insert(i.get());
  EXPECT_EQ(distinct.size(), s.size());
  EXPECT_EQ(s.front(), pop[5]);
  EXPECT_GE(s.size(), 2u);  // at least one per model family and style, not num_individuals 1
  // A size above the population returns the whole population.
  EXPECT_EQ(fullstack_tournament(pop, args(true, 10)).size(), 6u);
  // Dispatch by style.
  set("tournament_uniform_style_interpretability_switch", Value(10));
  set("tournament_style", Value("fullstack"));
  EXPECT_EQ(tournament(pop, args(true, 10), 5, 5, 5).size(), 6u);
}

}  // namespace
}  // namespace vennelcore::evolution
