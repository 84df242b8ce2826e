/*
 * Tests the steps that take one generation to the next: selection with its best and worst
 * individual, mutation of the survivors into a new population, and removal of files that belonged
 * to dead genes. The mutation step is fed by one input structure and hands back the next rate and
 * the anchored best score, which carry the stall detection from call to call. Individuals are
 * followed by the names given when they were made; offspring have none and show up as "?". Log
 * lines are collected and compared, since they expose the decisions taken.
 */
#include "vennelcore/evolution/search/pop_steps.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/search/dead_genes.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution::testing {
namespace {

// Builds mutation inputs that a test then adjusts. Unless changed, the population is twice the
// survivors, so each survivor can have one offspring, and the ceiling of 3 leaves room for one
// raise from rate 2.
class PopStepsTest : public EvolutionTest {
 protected:
  MutateInputs inputs(Population surv, std::int64_t level, std::optional<double> last, double best,
                      double scale = 0.0) {
    MutateInputs in;
    in.logger = logging::LoggerArg::discard();
    in.iter_num = 2;
    in.best_score_last = last;
    in.best_score = best;
    in.stop_early_scale = std::make_shared<std::vector<double>>(std::vector<double>{scale, 0.0});
    in.mutation_rate = 2;
    // Must come before the move on the next line, which leaves surv without its individuals; read
    // afterwards, the size could be 0.
    in.pop_size = surv.size() * 2;
    in.surv = std::move(surv);
    in.best_id = 0;
    in.random_state = 0;
    in.max_mutation_rate = 3;
    in.do_extra_mutation = level;
    return in;
  }
  Named n;
};

// Selection that returns its input, so the results depend only on what the step itself does around
// it.
const TournamentFn keep_all = [](const Population& p, std::int64_t, bool, std::int64_t, int, int, int) {
  return p;
};

TEST_F(PopStepsTest, TournamentStepFindsBestAndWorstAmongScored) {
  Population pop{n.make("u", std::nullopt), n.make("a", 0.7), n.make("b", 0.9), n.make("c", 0.9)};
  auto t = pop_tournament(pop, 4, true, 0, 5, 5, 5, keep_all, nullptr);
  // Two individuals share 0.9 and the first of them wins. With lower scores preferred the roles
  // swap, and the tie again goes to the first, so the worst is 2. The unscored individual at 0 is
  // passed over both times.
  EXPECT_EQ(t.best_id, 2);
  EXPECT_EQ(t.worst_id, 1);
  EXPECT_EQ(t.best_score, 0.9);
  // Ids are rewritten to positions, which is what makes best_id and worst_id usable as indexes.
  for (std::size_t k = 0; k < pop.size(); ++k) EXPECT_EQ(pop[k]->indiv_id, static_cast<std::int64_t>(k));
  t = pop_tournament(pop, 4, false, 0, 5, 5, 5, keep_all, nullptr);
  EXPECT_EQ(t.best_id, 1);
  EXPECT_EQ(t.worst_id, 2);
  const Population unscored{n.make("u", std::nullopt)};
  // With no score at all there is neither best nor worst to report, so the step raises.
  VZ_EXPECT_RAISED_FROM(pop_tournament(unscored, 1, true, 0, 5, 5, 5, keep_all, nullptr), RuntimeError);

  // The step runs traced: its selection sees the step's mark in the
  // process title, which is set back afterwards.
  const std::string saved_title = system::get_proctitle();
  system::set_proctitle("T");
  std::string during;
  const TournamentFn watching = [&](const Population& p, std::int64_t, bool, std::int64_t, int, int, int) {
    // Reads the title from inside the selection, the one point where the test's own code runs
    // while the step is active.
    during = system::get_proctitle();
    return p;
  };
  pop_tournament(pop, 4, true, 0, 5, 5, 5, watching, nullptr);
  EXPECT_EQ(during, "Tpop_tournament-running");
  EXPECT_EQ(system::get_proctitle(), "T");
  // The title belongs to the whole process, so the real one is put back for the tests that follow.
  system::set_proctitle(saved_title);
}

TEST_F(PopStepsTest, MutationRateFollowsTheBestScore) {
  struct Case {
    const char* name;
    std::optional<double> last;
    double best, scale;
    std::int64_t rate_in, ceiling;
    std::int64_t want_rate;
    bool want_last;
    const char* line;
  };
  // An unchanged best score raises the rate by one up to the ceiling: 2 becomes 3, and 3 stays 3.
  // The scale only changes the message, and only above 1. A changed score resets the rate to 1 and
  // clears the anchor; NaN equals nothing, so it counts as changed. A ceiling of 0 still leaves a
  // rate of 1.
  const Case cases[] = {
      {"first call anchors", std::nullopt, 0.5, 2.0, 2, 3, 2, true, nullptr},
      {"about to stop early", 0.5, 0.5, 1.5, 2, 3, 3, true,
       "Best Score not improving enough, about to stop early: mutation_rate=3 best_id=0 worst_id=0"},
      {"scale of exactly 1 is no signal", 0.5, 0.5, 1.0, 2, 3, 3, true,
       "Best Score not improving: mutation_rate=3 best_id=0 worst_id=0"},
      {"stall at the ceiling", 0.5, 0.5, 0.0, 3, 3, 3, true,
       "Best Score not improving: mutation_rate=3 best_id=0 worst_id=0"},
      {"improvement resets", 0.5, 0.6, 0.0, 3, 3, 1, false, nullptr},
      {"NaN never equals", 0.5, std::nan(""), 0.0, 3, 3, 1, false, nullptr},
      {"ceiling below one", 0.5, 0.5, 0.0, 1, 0, 1, true,
       "Best Score not improving: mutation_rate=1 best_id=0 worst_id=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CollectingLogger log;
    auto in = inputs({n.make("a", 0.5)}, 0, c.last, c.best, c.scale);
    in.logger = log.logger;
    in.mutation_rate = c.rate_in;
    in.max_mutation_rate = c.ceiling;
    TrainPool none;
    const auto out = pop_mutate(in, none);
    EXPECT_EQ(out.mutation_rate, c.want_rate);
    EXPECT_EQ(out.best_score_last.has_value(), c.want_last);
    if (c.line) {
      EXPECT_TRUE(log.has(c.line));
    }
    // Every offspring carries at least one mutation, so none keeps a score.
    for (const auto& i : out.pop) {
      if (n.name_of(i) == "?") {
        EXPECT_FALSE(i->score());
      }
    }
  }
}

// With `debug_indiv` on, the survivors and their offspring are checked for
// individuals of the same genes before the shuffle (genes only).
TEST_F(PopStepsTest, MutationChecksSurvivorsAndOffspringWhenDebugging) {
  // Two survivors and their two offspring make 4 individuals and 4 * 3 / 2 = 6 pairs. With the
  // setting off neither line may appear.
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    set("debug_indiv", Value(debug));
    CollectingLogger log;
    auto in = inputs({n.make("a", 0.5), n.make("b", 0.4)}, 0, std::nullopt, 0.5);
    in.logger = log.logger;
    TrainPool none;
    pop_mutate(in, none);
    EXPECT_EQ(log.has("BEGIN: validate_individuals: pre_check = True total indivs=4"), debug);
    bool end_line = false;
    // Matches only the start of the message, because the number of differing individuals that
    // follows depends on the mutations.
    for (const auto& m : log.messages())
      end_line = end_line || m.rfind("END: validate_individuals: pre_check = True total indivs=4 num_scored=0 "
                                     "num_indiv_pairs=6 individuals_different=",
                                     0) == 0;
    EXPECT_EQ(end_line, debug);
  }
}

TEST_F(PopStepsTest, NextPopulationAndInPlaceMutation) {
  core::process_rng().seed(0);
  for (const std::int64_t level : {0, 3}) {
    SCOPED_TRACE(level);
    // The inputs get a copy of this list but the same individuals, so mutation in place shows
    // through surv afterwards.
    Population surv{n.make("best", 0.9), n.make("s1", 0.5), n.make("s2", 0.4)};
    TrainPool none;
    const auto out = pop_mutate(inputs(surv, level, 0.9, 0.9), none);
    ASSERT_EQ(out.pop.size(), 6u);
    int offspring = 0;
    for (const auto& i : out.pop) offspring += n.name_of(i) == "?";
    // Six places and three survivors leave three for offspring, at either level.
    EXPECT_EQ(offspring, 3);
    EXPECT_TRUE(surv[0]->score());                       // the best survivor is never mutated in place
    // A lost score is the sign of mutation in place: at level 0 both survivors keep theirs, at
    // level 3 they do not.
    EXPECT_EQ(surv[1]->score().has_value(), level < 3);  // at level 3 the others are
  }
  // A population of one: the offspring alone; no survivors: nothing.
  auto single = inputs({n.make("a", 0.5)}, 0, std::nullopt, 0.5);
  single.pop_size = 1;
  TrainPool none;
  const auto out = pop_mutate(single, none);
  ASSERT_EQ(out.pop.size(), 1u);
  EXPECT_EQ(n.name_of(out.pop[0]), "?");
  EXPECT_TRUE(pop_mutate(inputs({}, 2, std::nullopt, 0.5), none).pop.empty());
  EXPECT_EQ(offspring_seed(0, 2, 2), 76902);  // seed 0, iteration 2, third survivor
  // Neighbouring survivors of one iteration get consecutive seeds, so no two of them start from
  // the same one.
  EXPECT_EQ(offspring_seed(7, 1, 1) - offspring_seed(7, 1, 0), 1);
}

// Covers every reason to keep or delete a file: used by a live gene, held by a text network,
// outside the directory, a directory itself, or left over from a dead gene or a cached output.
TEST_F(PopStepsTest, DeadGeneCleanUpRemovesOnlyUnusedFilesOfTheExperiment) {
  namespace fs = std::filesystem;
  const fs::path tmp = dir_ / "experiment_tmp";
  fs::create_directories(tmp);
  auto file = [&](const std::string& name) {
    const fs::path p = tmp / name;
    std::ofstream(p) << "x";
    return p.string();
  };
  const std::string outside = path("outside_file");
  std::ofstream(outside) << "x";
  auto filter = [](const std::vector<std::string>& paths) {
    auto g = std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                           core::ValueMap{{Value("num_cols"), Value::list({Value("x1")})}});
    g->info()["train_X_path"] = paths;
    return g;
  };
  core::ValueMap cnn_params = genes::gene_class("TextCNNClassifierSingleGene").get_default_params();
  cnn_params.set(Value("txt_cols"), Value::list({Value("t")}));
  auto cnn = std::make_shared<genes::Gene>(genes::gene_class("TextCNNClassifierSingleGene"), cnn_params);
  const std::string dead_file = file("dead.bin"), shared = file("shared.bin"), cnn_file = file("cnn.bin"),
                    live_file = file("live.bin");
  cnn->info()["train_X_path"] = {cnn_file};

  IndividualPtr a = n.make("a", 0.5, 0);
  a->genome.genes().set(1, filter({live_file}));
  // The shared file is recorded for a dead gene here and for a live gene of the other individual
  // below, so use has to be judged over the whole population.
  a->genome.dead_genes().set(2, filter({dead_file, shared}));
  IndividualPtr b = n.make("b", 0.5, 0);
  b->genome.genes().set(1, filter({shared}));
  b->genome.dead_genes().set(2, cnn);
  const std::string c_train = file("c_train.bin"), c_valid = file("c_valid.bin"), c_desc = file("c_desc.bin"),
                    c_info = file("c_info.pickle");
  const fs::path subdir = tmp / "subdir";
  fs::create_directories(subdir);
  GenesCollection collection;
  collection.features_created = {"f1"};
  auto entry = [](const std::string& train, const std::string& valid, const std::string& desc) {
    GeneCacheEntry e;
    e.train_X_path = train;
    e.valid_X_path = valid;
    e.feature_desc_path = desc;
    return e;
  };
  collection.entries.emplace_back(c_info, entry(c_train, c_valid, c_desc));
  // The second entry mixes paths that must survive with c_desc, which the first entry names too,
  // so one file comes up for deletion twice.
  collection.entries.emplace_back(outside, entry(outside, subdir.string(), c_desc));

  CollectingLogger log;
  cleanup_dead_genes(3, {a, b}, 0, &collection, tmp.string(), log.logger);
  EXPECT_FALSE(fs::exists(dead_file));
  EXPECT_TRUE(fs::exists(shared));    // still recorded for a live gene
  EXPECT_TRUE(fs::exists(cnn_file));  // text networks keep their files
  EXPECT_TRUE(fs::exists(live_file));
  EXPECT_FALSE(fs::exists(c_train));
  EXPECT_FALSE(fs::exists(c_valid));
  EXPECT_FALSE(fs::exists(c_desc));
  EXPECT_FALSE(fs::exists(c_info));
  EXPECT_TRUE(fs::exists(outside));  // outside the experiment's directory
  EXPECT_TRUE(fs::exists(subdir));   // directories are never removed
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for train_X_path: 2 / 2 / 2"));
  EXPECT_TRUE(log.has("Number of active / dead / superdead paths for train_X_path: 2 / 2 / 2"));
  // Three for two entries, because the list of created features counts as one more. The collection
  // without outputs further down shows this alone as 1.
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for info_path: 2 / 2 / 3"));
  // A second call deletes nothing more and logs the same numbers.
  log.sink->records.clear();
  // The files are already gone this time, so the call also has to cope with recorded paths that no
  // longer exist.
  cleanup_dead_genes(3, {a, b}, 0, &collection, tmp.string(), log.logger);
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for info_path: 2 / 2 / 3"));
  // A collection of no output still holds its created-feature list.
  log.sink->records.clear();
  const GenesCollection no_outputs;
  cleanup_dead_genes(3, {a, b}, 0, &no_outputs, tmp.string(), log.logger);
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for info_path: 2 / 2 / 1"));
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for train_X_path: 2 / 2 / 0"));
}

}  // namespace
}  // namespace vennelcore::evolution::testing
