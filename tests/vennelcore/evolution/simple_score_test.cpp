// Bringing an individual's importance and descriptions in line with its
// genome and drop lists; the population check of equal individuals.

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/scoring/simple_score.h"
#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution {
namespace {

using core::Value;

class SimpleScoreTest : public testing::EvolutionTest {
 protected:
  IndividualPtr two_genes() {
    const genes::GenePool pool = testing::library_pool();
    IndividualPtr ind = testing::make_individual(pool, 7);
    ind->genome.add(testing::filter_gene("x1"), "T", false);
    ind->genome.add(testing::frequent_gene("c1"), "T", false);
    return ind;
  }
  std::vector<std::int64_t> ids(const Individual& ind) {
    std::vector<std::int64_t> out;
    for (const auto& [id, g] : ind.genome) out.push_back(id);
    return out;
  }
};

TEST_F(SimpleScoreTest, DroppedAndOrphanFeaturesLoseTheirGainButTheTopOneStays) {
  IndividualPtr ind = two_genes();
  const auto id = ids(*ind);
  const std::string top = std::to_string(id[0]) + "_x1", freq = std::to_string(id[1]) + "_c1",
                    orphan = "99_z";
  auto imp = std::make_shared<ExtendedImportance>();
  for (const auto& [name, gain, gid] : std::vector<std::tuple<std::string, double, std::int64_t>>{
           {top, 1.0, id[0]}, {freq, 0.5, id[1]}, {orphan, 0.2, 99}})
    imp->longs.push_back({.LInteraction = name,
                          .LLevel = 0,
                          .LGain = gain,
                          .LUnnormalizedGain = gain,
                          .geneid = gid,
                          .FeatInteraction = {}});
  ind->set_importance(imp);
  auto desc = std::make_shared<transformers::DescMap>();
  for (const auto& n : {top, freq, orphan}) desc->set(n, n + " desc");
  ind->set_feature_desc(desc);
  // Both of the individual's features are marked to be dropped.
  append_to_gene_drop_list(*ind->genome.genes().at(id[0]), top);
  ind->output_features_to_drop_more->push_back(freq);

  simple_score_individual(*ind);
  EXPECT_EQ(imp->longs[0].LGain, 1.0);
  EXPECT_TRUE(std::isnan(imp->longs[1].LGain));
  EXPECT_TRUE(std::isnan(imp->longs[2].LGain));
  ASSERT_EQ(ind->feature_desc()->size(), 1u);
  EXPECT_NE(ind->feature_desc()->find(top), nullptr);
  EXPECT_TRUE(gene_drop_list(*ind->genome.genes().at(id[0])).empty());
}

TEST_F(SimpleScoreTest, EqualIndividualsAreReported) {
  const Population same{two_genes(), two_genes()};
  EXPECT_EQ(validate_individuals(utils::TuneLevel::LARGE, 2, same, Value::dict(), true), false);
  EXPECT_EQ(validate_individuals(utils::TuneLevel::SMALL, 2, same, Value::dict(), true), std::nullopt);
  const genes::GenePool pool = testing::library_pool();
  IndividualPtr other = testing::make_individual(pool, 7);
  other->genome.add(testing::filter_gene("x2"), "T", false);
  EXPECT_EQ(validate_individuals(utils::TuneLevel::LARGE, 2, Population{same[0], other}, Value::dict(), true),
            true);
  // The full check reads the importance tables, which only scored
  // individuals carry.
  EXPECT_THROW(
      validate_individuals(utils::TuneLevel::LARGE, 2, Population{same[0], other}, Value::dict(), false),
      TypeError);
}

// The importance respects read the table's columns at the table's length:
// past the end of the short list the Interaction and Gain cells are
// missing. Missing names are alike; missing gains equal nothing.
TEST_F(SimpleScoreTest, ImportanceRespectsReadTheColumnsAtTheTablesLength) {
  auto scored = [this](std::size_t nlongs) {
    IndividualPtr ind = two_genes();
    auto imp = std::make_shared<ExtendedImportance>();
    imp->shorts.push_back({.Interaction = "x1", .Level = 0, .Gain = 1.0, .UnnormalizedGain = 1.0});
    for (std::size_t k = 0; k < nlongs; ++k)
      imp->longs.push_back({.LInteraction = "f" + std::to_string(k),
                            .LLevel = 0,
                            .LGain = 1.0 / static_cast<double>(k + 1),
                            .LUnnormalizedGain = 1.0,
                            .geneid = -1,
                            .FeatInteraction = {}});
    ind->set_importance(imp);
    return ind;
  };
  struct Case {
    std::size_t longs_a, longs_b;
    bool same_interactions, same_gains;
  };
  for (const Case& c : {Case{.longs_a = 1, .longs_b = 1, .same_interactions = true, .same_gains = true},
                        Case{.longs_a = 2, .longs_b = 2, .same_interactions = true, .same_gains = false},
                        Case{.longs_a = 1, .longs_b = 2, .same_interactions = false, .same_gains = false}}) {
    SCOPED_TRACE(std::to_string(c.longs_a) + " " + std::to_string(c.longs_b));
    testing::CollectingLogger log;
    validate_individuals(utils::TuneLevel::LARGE, 2, Population{scored(c.longs_a), scored(c.longs_b)},
                         Value::dict(), false, log.logger);
    auto logged = [&](const std::string& head) {
      for (const auto& m : log.messages(10))
        if (m.starts_with(head)) return true;
      return false;
    };
    EXPECT_EQ(logged("Individuals have same Interactions: 0 1"), c.same_interactions);
    EXPECT_EQ(logged("Individuals have same Gains: 0 1"), c.same_gains);
  }
}

// With DEBUGEXTRA set (to anything), the validation of a population is
// marked at its begin and end in the debug log and the process title, and
// the title is put back afterwards; without it nothing is written.
TEST_F(SimpleScoreTest, ValidationIsMarkedUnderDebugextra) {
  const Population same{two_genes(), two_genes()};
  const std::string title = system::get_proctitle();
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    if (on) {
      ::setenv("DEBUGEXTRA", "", 1);
    } else {
      ::unsetenv("DEBUGEXTRA");
    }
    testing::CollectingLogger log;
    EXPECT_EQ(validate_individuals(utils::TuneLevel::SMALL, 2, same, Value::dict(), true, log.logger),
              std::nullopt);
    std::vector<std::string> marks;
    for (const auto& m : log.messages(10))
      if (m.starts_with("validate_individuals:")) marks.push_back(m);
    const std::vector<std::string> expected =
        on ? std::vector<std::string>{"validate_individuals:begin.", "validate_individuals:end."}
           : std::vector<std::string>{};
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(system::get_proctitle(), title);
  }
  ::unsetenv("DEBUGEXTRA");
}

// The simple scoring's marks go to the logger its caller names.
TEST_F(SimpleScoreTest, SimpleScoringIsMarkedInTheCallersLogger) {
  IndividualPtr ind = two_genes();
  const auto id = ids(*ind);
  const std::string top = std::to_string(id[0]) + "_x1";
  auto imp = std::make_shared<ExtendedImportance>();
  imp->longs.push_back({.LInteraction = top,
                        .LLevel = 0,
                        .LGain = 1.0,
                        .LUnnormalizedGain = 1.0,
                        .geneid = id[0],
                        .FeatInteraction = {}});
  ind->set_importance(imp);
  auto desc = std::make_shared<transformers::DescMap>();
  desc->set(top, "d");
  ind->set_feature_desc(desc);
  ::setenv("DEBUGEXTRA", "", 1);
  testing::CollectingLogger log;
  simple_score_individual(*ind, 0, log.logger);
  ::unsetenv("DEBUGEXTRA");
  std::vector<std::string> marks;
  for (const auto& m : log.messages(10))
    if (m.starts_with("simple_score_individual:")) marks.push_back(m);
  EXPECT_EQ(marks,
            (std::vector<std::string>{"simple_score_individual:begin.", "simple_score_individual:end."}));
}

// A feature made by no gene (id -1) whose name is marked to be dropped keeps
// its gain unless random_control is on; a live row without a description
// fails the length check after the table is blanked, the descriptions kept.
TEST_F(SimpleScoreTest, GenelessRowsFollowRandomControlAndAnUndescribedRowFailsAfterBlanking) {
  for (const bool random_control : {false, true}) {
    SCOPED_TRACE(random_control);
    set("random_control", Value(random_control));
    IndividualPtr ind = two_genes();
    const auto id = ids(*ind);
    const std::string top = std::to_string(id[0]) + "_x1";
    auto imp = std::make_shared<ExtendedImportance>();
    for (const auto& [name, gid] : std::vector<std::pair<std::string, std::int64_t>>{{top, id[0]}, {"orig", -1}})
      imp->longs.push_back({.LInteraction = name,
                            .LLevel = 0,
                            .LGain = 1.0,
                            .LUnnormalizedGain = 1.0,
                            .geneid = gid,
                            .FeatInteraction = {}});
    ind->set_importance(imp);
    auto desc = std::make_shared<transformers::DescMap>();
    desc->set(top, "d");
    ind->set_feature_desc(desc);
    ind->output_features_to_drop_more->push_back("orig");
    if (random_control) {
      simple_score_individual(*ind);
      EXPECT_TRUE(std::isnan(imp->longs[1].LGain));
      EXPECT_EQ(ind->feature_desc()->size(), 1u);
    } else {
      // "orig" stays live and has no description: 1 entry against 2 rows.
      EXPECT_THROW(
          {
            try {
              simple_score_individual(*ind);
            } catch (const AssertionError& e) {
              EXPECT_TRUE(std::string(e.what()).starts_with(
                  "Feature Description length (1) disagrees with importance table (2): "));
              throw;
            }
          },
          AssertionError);
      EXPECT_EQ(imp->longs[1].LGain, 1.0);
      EXPECT_EQ(ind->feature_desc(), desc);
    }
  }
}

}  // namespace
}  // namespace vennelcore::evolution
