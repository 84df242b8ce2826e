#include "vennelcore/evolution/pop_steps.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/dead_genes.h"
#include "vennelcore/evolution/fake_individual.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/gene.h"

namespace vennelcore::evolution {
namespace {

using testing::FakeIndividual;

class PopStepsTest : public test_support::EngineTest {
 protected:
  PopStepsTest() : EngineTest("vz_popsteps_") {}
};

const TournamentFn keep_all = [](const Population& p, std::int64_t, bool, std::int64_t, int, int, int) {
  return p;
};

TEST_F(PopStepsTest, TournamentStepFindsBestAndWorstAmongScored) {
  Population pop{FakeIndividual::make("u", std::nullopt), FakeIndividual::make("a", 0.7),
                 FakeIndividual::make("b", 0.9), FakeIndividual::make("c", 0.9)};
  auto t = pop_tournament(pop, 4, true, 0, 5, 5, 5, keep_all, nullptr);
  EXPECT_EQ(t.best_id, 2);
  EXPECT_EQ(t.worst_id, 1);
  EXPECT_EQ(t.best_score, 0.9);
  for (std::size_t k = 0; k < pop.size(); ++k) EXPECT_EQ(pop[k]->indiv_id, static_cast<std::int64_t>(k));
  t = pop_tournament(pop, 4, false, 0, 5, 5, 5, keep_all, nullptr);
  EXPECT_EQ(t.best_id, 1);
  EXPECT_EQ(t.worst_id, 2);
  const Population unscored{FakeIndividual::make("u", std::nullopt)};
  EXPECT_THROW(pop_tournament(unscored, 1, true, 0, 5, 5, 5, keep_all, nullptr), RuntimeError);
}

MutateInputs inputs(Population surv, std::int64_t level, std::optional<double> last, double best,
                    double scale = 0.0) {
  MutateInputs in;
  in.logger = logging::LoggerArg::discard();
  in.iter_num = 2;
  in.best_score_last = last;
  in.best_score = best;
  in.stop_early_scale = std::make_shared<std::vector<double>>(std::vector<double>{scale, 0.0});
  in.mutation_rate = 2;
  in.pop_size = surv.size() * 2;
  in.surv = std::move(surv);
  in.best_id = 0;
  in.random_state = 0;
  in.max_mutation_rate = 3;
  in.do_extra_mutation = level;
  return in;
}

TEST_F(PopStepsTest, MutationRateFollowsTheBestScore) {
  struct Case {
    const char* name;
    std::optional<double> last;
    double best, scale;
    std::int64_t rate_in, ceiling;
    std::int64_t want_rate;
    std::optional<double> want_last;
    const char* line;
  };
  const Case cases[] = {
      {"first call anchors", std::nullopt, 0.5, 2.0, 2, 3, 2, 0.5, nullptr},
      {"about to stop early", 0.5, 0.5, 1.5, 2, 3, 3, 0.5,
       "Best Score not improving enough, about to stop early: mutation_rate=3 best_id=0 worst_id=0"},
      {"scale of exactly 1 is no signal", 0.5, 0.5, 1.0, 2, 3, 3, 0.5,
       "Best Score not improving: mutation_rate=3 best_id=0 worst_id=0"},
      {"stall at the ceiling", 0.5, 0.5, 0.0, 3, 3, 3, 0.5,
       "Best Score not improving: mutation_rate=3 best_id=0 worst_id=0"},
      {"improvement resets", 0.5, 0.6, 0.0, 3, 3, 1, std::nullopt, nullptr},
      {"NaN never equals", 0.5, std::nan(""), 0.0, 3, 3, 1, std::nullopt, nullptr},
      {"ceiling below one", 0.5, 0.5, 0.0, 1, 0, 1, 0.5,
       "Best Score not improving: mutation_rate=1 best_id=0 worst_id=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CollectingLogger log;
    auto in = inputs({FakeIndividual::make("a", 0.5)}, 0, c.last, c.best, c.scale);
    in.logger = log.logger;
    in.mutation_rate = c.rate_in;
    in.max_mutation_rate = c.ceiling;
    TrainPool none;
    const auto out = pop_mutate(in, none);
    EXPECT_EQ(out.mutation_rate, c.want_rate);
    EXPECT_EQ(out.best_score_last.has_value(), c.want_last.has_value());
    if (c.line) {
      EXPECT_TRUE(log.has(c.line));
    }
    // Offspring always carry at least one mutation, so none keeps a score.
    for (const auto& i : out.pop) {
      if (static_cast<const FakeIndividual&>(*i).name == "a'") {
        EXPECT_GE(static_cast<FakeIndividual&>(*i).mutations, 1);
      }
    }
  }
}

TEST_F(PopStepsTest, MutationsPerLevel) {
  struct Case {
    std::int64_t level;
    int survivor, offspring_min, offspring_max;  // with rate m = 2
  };
  const Case cases[] = {{0, 0, 2, 2}, {1, 0, 4, 4}, {2, 0, 4, 6}, {3, 2, 4, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    core::process_rng().seed(0);
    Population surv{FakeIndividual::make("best", 0.9), FakeIndividual::make("s1", 0.5),
                    FakeIndividual::make("s2", 0.4)};
    auto in = inputs(surv, c.level, 0.9, 0.9);  // a stall: the rate 2 rises to 3
    in.mutation_rate = 1;
    TrainPool none;
    const auto out = pop_mutate(in, none);
    ASSERT_EQ(out.pop.size(), 6u);
    EXPECT_EQ(static_cast<FakeIndividual&>(*surv[0]).mutations,
              0);  // the best survivor is never mutated in place
    EXPECT_EQ(static_cast<FakeIndividual&>(*surv[1]).mutations, c.survivor);
    int at_max = 0;
    for (const auto& i : out.pop) {
      const auto& f = static_cast<const FakeIndividual&>(*i);
      if (f.name.back() != '\'') continue;
      const int own = f.mutations - (f.name == "best'" ? 0 : c.survivor);
      EXPECT_GE(own, c.offspring_min);
      EXPECT_LE(own, c.offspring_max);
      at_max += own == c.offspring_max;
    }
    if (c.level == 2 || c.level == 3) {
      EXPECT_EQ(at_max, 1);  // one offspring drawn for the extra round
    }
  }
}

TEST_F(PopStepsTest, OffspringSeedsAndSinglePopulations) {
  Population surv{FakeIndividual::make("a", 0.5), FakeIndividual::make("b", 0.4),
                  FakeIndividual::make("c", 0.3)};
  auto in = inputs(surv, 0, std::nullopt, 0.5);
  TrainPool none;
  auto out = pop_mutate(in, none);
  ASSERT_EQ(out.pop.size(), 6u);
  for (const auto& i : out.pop) {
    const auto& f = static_cast<const FakeIndividual&>(*i);
    if (f.name == "c'") {
      EXPECT_EQ(f.seed, 76902);  // seed 0, iteration 2, third survivor
    }
  }
  // A population of one: the offspring alone.
  auto single = inputs({FakeIndividual::make("a", 0.5)}, 0, std::nullopt, 0.5);
  single.pop_size = 1;
  out = pop_mutate(single, none);
  ASSERT_EQ(out.pop.size(), 1u);
  EXPECT_EQ(static_cast<const FakeIndividual&>(*out.pop[0]).name, "a'");
  // No survivors: an empty population.
  EXPECT_TRUE(pop_mutate(inputs({}, 2, std::nullopt, 0.5), none).pop.empty());
}

// An individual whose genome holds real genes with cache paths.
struct CacheIndividual : FakeIndividual {
  std::vector<std::shared_ptr<genes::Gene>> live, dead;
  std::vector<const genes::Gene*> genes(bool d) const override {
    std::vector<const genes::Gene*> out;
    for (const auto& g : d ? dead : live) out.push_back(g.get());
    return out;
  }
};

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

  auto a = std::make_shared<CacheIndividual>();
  a->live = {filter({live_file})};
  a->dead = {filter({dead_file, shared})};
  auto b = std::make_shared<CacheIndividual>();
  b->live = {filter({shared})};
  b->dead = {cnn};
  const std::string c_train = file("c_train.bin"), c_valid = file("c_valid.bin"), c_desc = file("c_desc.bin"),
                    c_info = file("c_info.pickle");
  const fs::path subdir = tmp / "subdir";
  fs::create_directories(subdir);
  core::ValueMap collection;
  collection.set(Value(c_info),
                 Value::list({Value(2), Value("d"), Value(c_train), Value(c_valid), Value(c_desc)}));
  collection.set(Value(outside),
                 Value::list({Value(2), Value("d"), Value(outside), Value(subdir.string()), Value(c_desc)}));
  collection.set(Value("features_created"), Value::list({Value("f1")}));

  testing::CollectingLogger log;
  cleanup_dead_genes(3, {a, b}, 0, Value::dict(collection), tmp.string(), log.logger);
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
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for info_path: 2 / 2 / 3"));
  // A second call deletes nothing more and logs the same numbers.
  log.sink->records.clear();
  cleanup_dead_genes(3, {a, b}, 0, Value::dict(collection), tmp.string(), log.logger);
  EXPECT_TRUE(log.has("Number of active / dead / superdead genes for info_path: 2 / 2 / 3"));
}

}  // namespace
}  // namespace vennelcore::evolution
