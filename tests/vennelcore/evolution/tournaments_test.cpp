// Survivor selection: the uniform tournament's meetings and sizes, group
// merging, the per-family tournament and the style choice.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/search/tournaments.h"

namespace vennelcore::evolution {
namespace {

using core::Value;

class TournamentTest : public testing::EvolutionTest {
 protected:
  IndividualPtr scored(double score, std::string booster = "gbtree", int genes = 0) {
    const genes::GenePool pool = testing::library_pool();
    IndividualPtr ind = testing::make_individual(pool, 7);
    for (int g = 0; g < genes; ++g)
      ind->genome.add(testing::filter_gene("x" + std::to_string(g + 1)), "T", false);
    ind->set_score(score);
    ind->special_parms() = Value::dict({{"booster", booster}});
    return ind;
  }
};

TEST_F(TournamentTest, UniformMeetingsAndSizes) {
  const auto a = scored(0.9), b = scored(0.7);
  const Population two{a, b};
  EXPECT_EQ(uniform_tournament(two, {.maximize = true}), Population{a});
  EXPECT_EQ(uniform_tournament(two, {.maximize = true, .pop_size_to_return = 2}), (Population{a, b}));
  EXPECT_EQ(uniform_tournament(two, {.maximize = false}), Population{b});
  EXPECT_TRUE(uniform_tournament(two, {.maximize = true, .pop_size_to_return = 0}).empty());
  EXPECT_TRUE(uniform_tournament({}, {.pop_size_to_return = 3}).empty());
  EXPECT_EQ(uniform_tournament(Population{a}, {.pop_size_to_return = 0}), Population{a});

  // Equal scores: fewer active genes wins, else the right side's member.
  const auto lean = scored(0.5, "gbtree", 1), rich = scored(0.5, "gbtree", 2),
             twin = scored(0.5, "gbtree", 1);
  EXPECT_EQ(uniform_tournament(Population{lean, rich}, {.maximize = true}), Population{lean});
  EXPECT_EQ(uniform_tournament(Population{lean, twin}, {.maximize = true}), Population{twin});
  // A NaN score never wins a meeting.
  const auto broken = scored(0.1);
  broken->clear_score();
  broken->set_score(std::nan(""));  // no scorer known: stays NaN
  EXPECT_TRUE(uniform_tournament(Population{broken, scored(std::nan(""))}, {.maximize = true}).empty());

  // Five members: two meetings, the best of the right side added when it
  // did not win; the same seed gives the same winners.
  Population five;
  for (double s : {0.1, 0.5, 0.3, 0.9, 0.2}) five.push_back(scored(s));
  const auto w1 = uniform_tournament(five, {.maximize = true, .random_state = 3});
  EXPECT_EQ(w1, uniform_tournament(five, {.maximize = true, .random_state = 3}));
  EXPECT_GE(w1.size(), 2u);
  EXPECT_LE(w1.size(), 3u);
  EXPECT_EQ(*w1.front()->score(), 0.9);
  EXPECT_EQ(uniform_tournament(five, {.maximize = true, .pop_size_to_return = 9}).size(), 5u);
}

TEST_F(TournamentTest, GroupListsMergeBestGroupFirst) {
  const auto a1 = scored(0.7), a2 = scored(0.1), a3 = scored(0.2), b1 = scored(0.9), c1 = scored(0.7),
             c2 = scored(0.3);
  EXPECT_EQ(roundrobin({{a1, a2, a3}, {b1}, {c1, c2}}), (Population{a1, b1, c1, a2, c2, a3}));
  EXPECT_TRUE(roundrobin({}).empty());
  const auto sorted = sort_survived_lists({{a1}, {b1}, {c1}}, true);
  EXPECT_EQ(sorted, (std::vector<Population>{{b1}, {a1}, {c1}}));
  EXPECT_EQ(sort_survived_lists({{a2, b1}}, false).front().front(), a2);
  EXPECT_THROW(sort_survived_lists({{}}, true), ValueError);
}

TEST_F(TournamentTest, EveryFamilyKeepsASurvivor) {
  Population pop{scored(0.9, "gbtree"), scored(0.8, "gbtree"), scored(0.2, "gblinear"),
                 scored(0.1, "gblinear")};
  const GroupSurvivors g = get_booster_survived(pop, {.num_individuals = 1, .maximize = true});
  EXPECT_EQ(g.survived_min, 2);
  ASSERT_EQ(g.survived.size(), 2u);
  EXPECT_EQ(*g.survived[0]->score(), 0.9);
  EXPECT_EQ(*g.survived[1]->score(), 0.2);
  EXPECT_EQ(model_tournament(Population{pop[0]}, {}), Population{pop[0]});
  const GroupSurvivors f = get_feature_survived(pop, {.num_individuals = 1, .maximize = true});
  EXPECT_EQ(f.survived_all.size(), 4u);
  EXPECT_EQ(f.survived_min, 4);
  EXPECT_EQ(f.survived.size(), 4u);
}

TEST_F(TournamentTest, GroupsNeedAFamilyAndComparableLevels) {
  // An individual that names no family, or levels beside an individual built
  // without one, ends the selection instead of forming a group of its own.
  const auto a = scored(0.9), b = scored(0.8);
  b->special_parms() = Value::dict();
  EXPECT_THROW(get_booster_survived({a, b}, {.maximize = true}), KeyError);
  b->special_parms() = Value::none();
  EXPECT_THROW(model_tournament({a, b}, {.maximize = true}), TypeError);
  const auto c = scored(0.9), d = scored(0.8);
  c->interpretability = 5;
  d->interpretability.reset();
  EXPECT_THROW(get_feature_survived({c, d}, {.maximize = true}), TypeError);
  // Without a level throughout, they form one group.
  c->interpretability.reset();
  EXPECT_EQ(get_feature_survived({c, d}, {.num_individuals = 1, .maximize = true}).survived_min, 4);
}

TEST_F(TournamentTest, StyleFromTheSettingAndTheKnobs) {
  struct Case {
    const char* style;
    std::int64_t accuracy, interpretability;
    const char* expected;
  };
  // Switches: interpretability 8; uniform below accuracy 6; model 6..12;
  // feature from 13; fullstack from 7 (never reached under auto here).
  for (const Case& c :
       {Case{.style = "model", .accuracy = 7, .interpretability = 9, .expected = "uniform"},
        Case{.style = "bogus", .accuracy = 7, .interpretability = 9, .expected = "uniform"},
        Case{.style = "feature", .accuracy = 1, .interpretability = 8, .expected = "feature"},
        Case{.style = "auto", .accuracy = 5, .interpretability = 1, .expected = "uniform"},
        Case{.style = "auto", .accuracy = 6, .interpretability = 1, .expected = "model"},
        Case{.style = "auto", .accuracy = 13, .interpretability = 1, .expected = "feature"}}) {
    set("tournament_style", Value(c.style));
    EXPECT_EQ(config_to_tournament_style(c.accuracy, c.interpretability, 1), c.expected)
        << c.style << c.accuracy;
    EXPECT_EQ(config_to_tournament_style(c.accuracy, c.interpretability, 9), c.expected);
  }
  set("tournament_style", Value("Auto"));
  EXPECT_THROW(config_to_tournament_style(7, 1, 1), ValueError);
}

TEST_F(TournamentTest, DispatchRunsTheChosenStylesTournament) {
  // Two families, num_individuals 1. Uniform: the two winners of the whole
  // population (0.9, 0.8). Model: the best of each family. Feature: one
  // style group holding everyone, topped up to its four groups. Fullstack:
  // the two winners, then the second family's best.
  Population pop{scored(0.9, "gbtree"), scored(0.8, "gbtree"), scored(0.2, "gblinear"),
                 scored(0.1, "gblinear")};
  const TournamentArgs args{.num_individuals = 1, .maximize = true, .random_state = 5};
  set("tournament_uniform_style_interpretability_switch", Value(10));
  set("tournament_style", Value("uniform"));
  EXPECT_EQ(tournament(pop, args, 5, 5, 5), (Population{pop[0], pop[1]}));
  set("tournament_style", Value("model"));
  EXPECT_EQ(tournament(pop, args, 5, 5, 5), (Population{pop[0], pop[2]}));
  set("tournament_style", Value("feature"));
  EXPECT_EQ(tournament(pop, args, 5, 5, 5).size(), 4u);
  set("tournament_style", Value("fullstack"));
  EXPECT_EQ(tournament(pop, args, 5, 5, 5), (Population{pop[0], pop[1], pop[2]}));
}

}  // namespace
}  // namespace vennelcore::evolution
