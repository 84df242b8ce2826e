/*
 * Checks how a starting population is built, how its gene counts are limited, and how it feeds a
 * brain import and a full search loop. A shared fixture supplies fixed arguments and a collecting
 * logger, so tests can read back from log messages which kind of individual was created.
 * Populations from get_population are inspected directly, dumped to a brain directory and matched
 * again by a second run, or handed to SuggestPipeline through hooks. Settings are put in place
 * before the calls that depend on them.
 */
#include "vennelcore/evolution/search/initial_population.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/search/suggest_pipeline.h"
#include "vennelcore/evolution/search_test_util.h"

namespace vennelcore::evolution::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so the log starts empty per test but keeps
// growing across calls within one.
class InitialPopulationTest : public EvolutionTest {
 protected:
  // The seed 42 set here is what later checks look for in the log and on the individuals. Tests
  // change single fields of the returned struct to reach other paths.
  GetPopulationArgs args(std::int64_t num, std::optional<int> accuracy) {
    GetPopulationArgs a;
    a.logger = log.logger;
    a.num = num;
    a.col_dict = std::make_shared<genes::ColumnMap>(small_columns());
    a.random_state = 42;
    a.accuracy = accuracy;
    a.interpretability = 5;
    a.time_tolerance = 5;
    a.train_shape = genes::TrainShape{100, 5};
    return a;
  }
  int count(const std::string& what) {
    int n = 0;
    // rfind with position 0 can match only at the start of the message, so this is a prefix test
    // and text further along is not counted.
    for (const auto& m : log.messages()) n += m.rfind("Created " + what + " individual", 0) == 0;
    return n;
  }
  CollectingLogger log;
};

TEST_F(InitialPopulationTest, FreshShareFollowsAccuracy) {
  set("fresh_indiv_accuracy_switch", Value(8));
  struct Case {
    std::int64_t num;
    int accuracy, fresh, clones;
  };
  // The base takes one place, so fresh plus clones is num - 1. With the switch at 8 and num 8,
  // accuracy 5 expects half (4), accuracy 7 three quarters (6), and accuracy 10 is held to 7 by
  // the base. For num 10, three quarters is 7.5 and the expected count is 7. A num of 1 or 0 still
  // yields the base alone.
  const Case cases[] = {{8, 1, 0, 7},  {8, 5, 4, 3},  {8, 7, 6, 1},  {8, 10, 7, 0},
                        {10, 5, 5, 4}, {10, 7, 7, 2}, {1, 10, 0, 0}, {0, 10, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + " at accuracy " + std::to_string(c.accuracy));
    // Without this, counts from earlier cases would add to the current one.
    log.sink->records.clear();
    const auto pop = get_population(args(c.num, c.accuracy));
    EXPECT_EQ(pop.size(), static_cast<std::size_t>(std::max<std::int64_t>(c.num, 1)));
    EXPECT_EQ(count("fresh"), c.fresh);
    EXPECT_EQ(count("clone"), c.clones);
    EXPECT_TRUE(log.has("get_population(seed=42)"));
    for (const auto& i : pop) EXPECT_GT(i->get_genome_len(), 0u);
  }
}

TEST_F(InitialPopulationTest, SeedsBaseAndFailures) {
  set("fresh_indiv_accuracy_switch", Value(3));
  // Every fresh individual takes the population's seed, as the base does,
  // so fresh individuals drawn from equal pools carry equal genomes.
  const auto pop = get_population(args(4, 10));
  ASSERT_EQ(pop.size(), 4u);
  for (const auto& i : pop) EXPECT_EQ(i->random_state, 42);
  // The comparison starts at index 1 because index 0 holds the base, which is not one of the fresh
  // individuals.
  EXPECT_TRUE(pop[1]->genome == pop[2]->genome);
  EXPECT_TRUE(pop[2]->genome == pop[3]->genome);

  // A given base is the first member itself, and clones are copies of it.
  const genes::GenePool pool = library_pool();
  IndividualPtr base = make_individual(pool, 7, true);
  auto a = args(3, 1);
  a.base_indiv = base;
  const auto with_base = get_population(a);
  // These compare pointers, so they test identity of the object and not equality of genomes.
  EXPECT_EQ(with_base[0], base);
  EXPECT_NE(with_base[1], base);
  EXPECT_TRUE(
      log.has("Created base individual with genome of length=" + std::to_string(base->get_genome_len())));

  auto no_shape = args(2, 5);
  no_shape.train_shape.reset();
  VZ_EXPECT_RAISED_FROM(get_population(no_shape), AssertionError);
}

TEST_F(InitialPopulationTest, GeneLimits) {
  const genes::GenePool pool = library_pool();
  IndividualPtr ind = make_individual(pool, 7, false);
  // The numeric arguments run: gene maximum, gene minimum, gene start count, feature maximum,
  // feature minimum, feature start count. Here a maximum of 1 is below a minimum of 2.
  EXPECT_EQ(message_of<AssertionError>([&] { pre_prune_add(*ind, 1, 2, {}, 5, 1, {}, nullptr); }),
            "ngenes_max cannot be less than ngenes_min");
  EXPECT_EQ(message_of<AssertionError>([&] { pre_prune_add(*ind, 3, 1, {}, 5, 1, 0, nullptr); }),
            "nfeatures_start cannot be 0");
  EXPECT_EQ(message_of<AssertionError>([&] { pre_prune_add(*ind, 3, 1, {}, 5, 0, {}, nullptr); }),
            "nfeatures_min cannot be 0");
  EXPECT_EQ(message_of<AssertionError>([&] { pre_prune_add(*ind, 3, 1, {}, 2, 4, {}, nullptr); }),
            "nfeatures_max cannot be less than nfeatures_min");
  // The limits are valid this time, so the call gets as far as the genome, which has had no genes
  // added.
  EXPECT_EQ(
      message_of<AssertionError>([&] { pre_prune_add(*ind, 3, 1, 2, 5, 1, {}, nullptr); }),
      "Have empty genome.  Check gene/transformer black list, feature engineering effort, and column types "
      "provided");
  EXPECT_EQ(ind->ngene, 2);  // the start count was recorded before the failure

  // Pruning towards a start count of 1: protected text genes stay, and one
  // ordinary gene is never drawn.
  core::process_rng().seed(3);
  IndividualPtr many = make_individual(pool, 7, false);
  many->genome.add(filter_gene("x1"));
  many->genome.add(filter_gene("x2"));
  many->genome.add(frequent_gene("c1"));
  many->genome.add(text_gene("t"), "", false);
  pre_prune_add(*many, 10, 1, 1, 50, 1, 3, log.logger);
  // Four active genes against a start count of 1 would mean removing three. The text gene is
  // protected and one of the three ordinary genes is held back, which leaves 2 to prune.
  EXPECT_TRUE(log.has("Pre-pruning 2 gene(s) from 4 active base genes"));
  bool text_kept = false;
  for (const auto& g : many->genome.iter_active()) text_kept = text_kept || g->class_name() == "TextGene";
  EXPECT_TRUE(text_kept);
  // This is the requested start count, not the number of genes left: 4 - 2 leaves two active
  // genes.
  EXPECT_EQ(many->ngene, 1);
  EXPECT_EQ(many->ngenes_min, 1);
  EXPECT_EQ(many->ngenes_max, 10);
  EXPECT_EQ(many->nfeature, 3);
  EXPECT_EQ(many->nfeatures_max, 50);
}

TEST_F(InitialPopulationTest, SecondRunImportsTheFirstRunsBestIndividualFromTheBrain) {
  namespace fs = std::filesystem;
  set("feature_brain_level", Value(2));
  const fs::path brain = dir_ / "feature_brain";
  for (const char* d : {"feature_brain", "exp_a", "exp_b"}) fs::create_directories(dir_ / d);
  // Run A: its best individual, scored and with a cached output recorded.
  const Population pop_a = get_population(args(3, 5));
  // This is a reference into pop_a, so pop_a must stay alive and unresized while best is used.
  const IndividualPtr& best = pop_a[0];
  best->set_score(0.875);
  best->set_score_sd(0.01);
  (*best->genome.genes().begin()).second->info()["train_X_path"] = {(dir_ / "exp_a" / "x.bin").string()};
  const BrainPaths a = make_brain_paths(dir_ / "exp_a", brain, "exp_a", "", "run-a");
  dump_best_brain(log.logger, *best, pop_a, nullptr, a);

  // Run B on the same data: the brain's best individual is imported.
  const BrainPaths b = make_brain_paths(dir_ / "exp_b", brain, "exp_b", "", "run-b");
  BrainMatchArgs m;
  m.logger = log.logger;
  m.accuracy = 9;
  m.maximize = true;
  m.score_f_name = "AUC";
  m.example_individual = get_population(args(1, 5))[0];
  m.col_dict = small_columns();
  auto [found, genes] = get_matching_best_brain_individual(m, {}, b);
  ASSERT_EQ(found.size(), 1u);
  // The old score survives as the brain score while the live score is empty. 0.875 is 7/8, exact
  // in binary, so an exact comparison is suitable.
  EXPECT_EQ(found[0]->brain_score(), 0.875);
  EXPECT_FALSE(found[0]->score());  // to be scored again here
  const IndividualPtr& imported = found[0];
  EXPECT_TRUE(imported->from_brain);
  EXPECT_EQ(imported->brain_file_list, std::vector<std::string>{a.best_indiv_pickle_path_final_brain});
  // The train_X_path entry recorded in run A gives this check something that must have been
  // dropped on import.
  for (const auto& [id, g] : imported->genome.genes()) EXPECT_TRUE(g->info().empty());
  EXPECT_EQ(imported->get_genome_len(), best->get_genome_len());
  // And the population file gives the run's population back at level 4.
  set("feature_brain_level", Value(4));
  const auto pm = get_matching_best_brain_population(m, 3, b);
  // Three were requested and run A dumped three, but set_score was called on just one of them.
  EXPECT_EQ(pm.population.size(), 1u);  // only the scored member is usable
}

TEST_F(InitialPopulationTest, TheLoopRunsOnTheEnginesIndividuals) {
  set("tournament_style", Value("uniform"));
  SearchHooks h;
  const GetPopulationArgs base = args(1, 5);
  // The base arguments are captured by value, and the fields carried by the request replace theirs
  // on a copy, so one call cannot affect the next.
  h.get_population = [base](const PopulationRequest& r) {
    GetPopulationArgs a = base;
    a.num = r.num;
    a.basesimple = r.basesimple;
    a.base_indiv = r.base_indiv;
    a.random_state = r.random_state;
    return get_population(a);
  };
  int scored = 0;
  h.score_population = [&scored](ScoreRequest r) {
    ScoreOutcome o;
    for (const IndividualPtr& i : r.population) {
      // Individuals that already have a score are skipped, so the counter measures new work.
      // Scores rise with it: the first is 0.51, the eighth 0.58.
      if (!i->score()) {
        i->set_score(0.5 + 0.01 * static_cast<double>(++scored));
        i->set_score_sd(0.01);
        ++o.models_trained;
      }
    }
    o.population = std::move(r.population);
    o.genes_collection = r.genes_collection;
    return o;
  };
  SuggestPipelineArgs a;
  a.logger = logging::LoggerArg::discard();
  a.num_individuals = 4;
  a.iterations = 2;
  a.random_state = 11;
  a.maximize = true;
  a.accuracy = 5;
  a.param = Value::dict({{Value("booster"), Value("gbtree")}});
  a.genes_collection = std::make_shared<GenesCollection>();
  SuggestPipeline search(a, h);
  std::vector<PipelineValue> values;
  while (auto v = search.next()) values.push_back(*v);
  // One value comes from the initial population and one from each of the two iterations. The
  // assertion stops the test before values[2] could be read out of range.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].models_trained_evolution, 4);
  EXPECT_EQ(values[2].iter_num, 2);
  // Offspring are new individuals of their own, mutated and scored afresh.
  const Population& last = values[2].pop;
  EXPECT_EQ(last.size(), 4u);
  for (const auto& i : last) EXPECT_GT(i->get_genome_len(), 0u);
  // Four initial individuals are scored, then two new ones per iteration, making 8. Rescoring
  // survivors would push the total higher.
  EXPECT_EQ(scored, 4 + 2 + 2);
}

}  // namespace
}  // namespace vennelcore::evolution::testing
