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

}  // namespace
}  // namespace vennelcore::evolution
