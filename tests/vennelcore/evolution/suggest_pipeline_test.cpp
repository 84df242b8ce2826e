#include "vennelcore/evolution/search/suggest_pipeline.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/pools/mppool.h"

namespace vennelcore::evolution::testing {
namespace {

class SuggestPipelineTest : public EvolutionTest {
 protected:
  void SetUp() override {
    EvolutionTest::SetUp();
    set("tournament_style", Value("uniform"));
    set("mutation_rate", Value(-1));
    set("extra_mutation_level", Value(-1));
  }

  // A builder of unscored individuals and a scorer that gives every
  // unscored individual the next score of a rising series.
  SearchHooks hooks() {
    SearchHooks h;
    h.get_population = [this](const PopulationRequest& r) {
      requests.push_back(r);
      Population out;
      for (std::int64_t k = 0; k < r.num; ++k) {
        out.push_back(n.make("new" + std::to_string(made++), std::nullopt));
      }
      return out;
    };
    h.score_population = [this](ScoreRequest r) {
      descriptions.push_back(r.description);
      ScoreOutcome o;
      for (const auto& i : r.population) {
        if (!i->score()) {
          i->set_score(0.1 * static_cast<double>(++scored));
          i->set_score_sd(0.01);
          auto desc = std::make_shared<transformers::DescMap>();
          desc->set("feat" + std::to_string(scored % 5), "d");
          i->set_feature_desc(desc);
          ++o.models_trained;
        }
      }
      o.population = std::move(r.population);
      o.genes_collection = r.genes_collection;
      o.p_train = std::move(r.p_train);
      return o;
    };
    h.is_stopped = [this] { return stopped; };
    h.is_aborted = [this] { return aborted; };
    return h;
  }
  SuggestPipelineArgs args(std::int64_t num = 4, std::int64_t iterations = 2) {
    SuggestPipelineArgs a;
    a.logger = logging::LoggerArg::discard();
    a.num_individuals = num;
    a.iterations = iterations;
    a.iter_num = 0;
    a.random_state = 7;
    a.maximize = true;
    a.accuracy = 5;
    a.genes_collection = std::make_shared<GenesCollection>();
    a.param = Value::dict({{Value("booster"), Value("gbtree")}});
    a.stop_early_scale = std::make_shared<std::vector<double>>(std::vector<double>{0.0, 0.0});
    return a;
  }

  std::vector<PopulationRequest> requests;
  std::vector<std::string> descriptions;
  Named n;
  int made = 0;
  int scored = 0;
  bool stopped = false;
  bool aborted = false;
};

TEST_F(SuggestPipelineTest, ThreeIterationsWithAFakeScorer) {
  CollectingLogger log;
  auto a = args(4, 2);
  a.logger = log.logger;
  SuggestPipeline search(a, hooks());
  std::vector<PipelineValue> values;
  while (auto v = search.next()) values.push_back(*v);
  EXPECT_FALSE(search.next());  // ended stays ended

  // Iterations 0, 1 and 2: the numbering includes both ends.
  ASSERT_EQ(values.size(), 3u);
  // One default individual (based on the base, from default genes) and three fresh ones.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].num, 1);
  EXPECT_TRUE(requests[0].basesimple);
  EXPECT_EQ(requests[1].num, 3);
  EXPECT_FALSE(requests[1].basesimple);
  EXPECT_TRUE(
      log.has("Population created with 0 tuned individuals (scores=[]), 1 default individual, and 3 fresh "
              "full-gene individuals"));
  EXPECT_TRUE(log.has("Using strategy: None"));

  std::int64_t total = 0;
  std::int64_t features = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const PipelineValue& v = values[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(v.iter_num, static_cast<std::int64_t>(k));
    total += v.models_trained_evolution;
    EXPECT_EQ(v.models_evolution, total);
    // The best individual is the highest score of the reported list.
    double best = -1;
    for (const auto& i : v.pop) best = std::max(best, *i->score());
    EXPECT_EQ(*v.pop[static_cast<std::size_t>(v.best_id)]->score(), best);
    EXPECT_GE(v.total_num_features_survived2, features);
    features = v.total_num_features_survived2;
    EXPECT_EQ(v.models_fs, 0);
  }
  // The first iteration scores the population it was handed; later ones
  // score the offspring of the survivors (two survivors of four).
  EXPECT_EQ(values[0].models_trained_evolution, 4);
  EXPECT_EQ(values[0].pop.size(), 4u);
  EXPECT_EQ(values[1].models_trained_evolution, 2);
  EXPECT_EQ(values[1].pop.size(), 4u);
  EXPECT_EQ(values[2].models_evolution, 8);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"Rundriver feature engineering (iteration 0) score",
                                                    "Rundriver feature engineering (iteration 1) score",
                                                    "Rundriver feature engineering (iteration 2) score"}));
  // Offspring are new individuals next to their parents.
  int offspring = 0;
  for (const auto& i : values[1].pop) offspring += n.name_of(i) == "?";
  EXPECT_EQ(offspring, 2);
  EXPECT_TRUE(log.has("Starting Iteration: 2"));
  // Model parameters were filled in from the run's.
  EXPECT_FALSE(values[0].pop[0]->xgb_parms().as_dict().empty());
}

// With `debug_indiv` on, the handed-over population is checked for
// individuals of the same genes before the first iteration, and each
// mutation step checks the survivors with their offspring.
TEST_F(SuggestPipelineTest, DebuggingChecksTheHandedOverPopulation) {
  set("debug_indiv", Value(true));
  CollectingLogger log;
  auto a = args(4, 1);
  a.logger = log.logger;
  SuggestPipeline search(a, hooks());
  while (search.next()) {
  }
  const std::string line = "BEGIN: validate_individuals: pre_check = True total indivs=4";
  const auto debug = log.messages(logging::log_levels::DEBUG);
  const auto begin = std::find(debug.begin(), debug.end(), line);
  ASSERT_NE(begin, debug.end());
  // The hand-over's check comes before the first scoring.
  EXPECT_LT(begin - debug.begin(), std::find(debug.begin(), debug.end(), "score_population") - debug.begin());
  EXPECT_EQ(std::count(debug.begin(), debug.end(), line), 2);
}

// The trace marks of the steps, in order, and a "fit model" mark with the
// model parameters for every individual a scoring trained.
TEST_F(SuggestPipelineTest, StepsAndFitsAreTraced) {
  SearchHooks h = hooks();
  std::vector<std::string> marks;
  std::vector<std::string> boosters;
  h.trace = [&](bool begin, const std::string& d, const ValueMap& args) {
    marks.push_back((begin ? "B " : "E ") + d);
    if (const Value* p = args.find(Value("param")); p && begin) boosters.push_back(p->get("booster").as_string());
  };
  SuggestPipeline search(args(4, 1), std::move(h));
  while (search.next()) {
  }
  const std::string i0 = "Rundriver feature engineering (iteration 0)", i1 = "Rundriver feature engineering (iteration 1)";
  std::vector<std::string> expected = {"B " + i0 + " score", "E " + i0 + " score"};
  for (int k = 0; k < 4; ++k) expected.insert(expected.end(), {"B fit_model", "E fit_model"});
  expected.insert(expected.end(), {"B " + i1 + "tournament", "E " + i1 + "tournament", "B " + i1 + "mutate",
                                   "E " + i1 + "mutate", "B " + i1 + " score", "E " + i1 + " score"});
  // Iteration 1 trains the two offspring only.
  for (int k = 0; k < 2; ++k) expected.insert(expected.end(), {"B fit_model", "E fit_model"});
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(boosters, std::vector<std::string>(6, "gbtree"));
}

TEST_F(SuggestPipelineTest, EarlyValues) {
  // No iterations: the first individual alone, then iteration 0 at the next request.
  {
    SuggestPipeline s(args(3, 0), hooks());
    auto v = s.next();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pop.size(), 1u);
    EXPECT_EQ(v->iter_num, 0);
    EXPECT_EQ(scored, 0);
    v = s.next();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->iter_num, 0);
    EXPECT_EQ(v->models_trained_evolution, 3);
    EXPECT_FALSE(s.next());
  }
  // Stopped with scored tuned individuals: those are reported first.
  {
    stopped = true;
    auto a = args(3, 1);
    a.pop = {n.make("t0", 0.5), n.make("t1", std::nullopt)};
    SuggestPipeline s(a, hooks());
    auto v = s.next();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->pop.size(), 1u);
    EXPECT_EQ(n.name_of(v->pop[0]), "t0");
    v = s.next();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->iter_num, 0);
  }
  // Stopped without a usable individual: the first one alone is searched.
  {
    SuggestPipeline s(args(3, 0), hooks());
    s.next();  // the no-iterations value
    auto v = s.next();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pop.size(), 1u);
  }
}

TEST_F(SuggestPipelineTest, InitialPopulationRules) {
  CollectingLogger log;
  // More tuned individuals than wanted: the first ones are kept, no builder runs.
  {
    auto a = args(2, 0);
    a.logger = log.logger;
    a.strategy = "nonsense";
    a.pop = {n.make("t0", 0.8125), n.make("t1", 0.5), n.make("t2", 3)};
    SuggestPipeline s(a, hooks());
    EXPECT_EQ(s.next()->pop.size(), 1u);
    EXPECT_EQ(s.population().size(), 2u);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(log.has(
        "Strategy ignored: Population created with 2 autotune individuals (scores=['0.8125', '0.5'])"));
  }
  // An unknown strategy fails once two or more individuals are to be made.
  {
    auto a = args(3, 0);
    a.strategy = "nonsense";
    SuggestPipeline s(a, hooks());
    try {
      s.next();
      ADD_FAILURE();
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), "No such strategy nonsense");
    }
    EXPECT_FALSE(s.next());  // a failure ends the search
  }
  // A strategy without its builder falls back on the default builder.
  {
    auto a = args(3, 0);
    a.logger = log.logger;
    a.strategy = "FS";
    SuggestPipeline s(a, hooks());
    EXPECT_TRUE(s.next());
    EXPECT_TRUE(log.has("Using strategy: FS"));
    EXPECT_EQ(s.population().size(), 3u);
  }
  // A builder that makes too few individuals.
  {
    SearchHooks h = hooks();
    h.get_population = [](const PopulationRequest&) { return Population{}; };
    SuggestPipeline s(args(3, 1), h);
    EXPECT_THROW(s.next(), AssertionError);
  }
  // A scoring that leaves every individual unscored.
  {
    SearchHooks h = hooks();
    h.score_population = [](ScoreRequest r) {
      ScoreOutcome o;
      o.population = std::move(r.population);
      return o;
    };
    SuggestPipeline s(args(2, 1), h);
    try {
      s.next();
      ADD_FAILURE();
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message(), "Cannot run Torvane - please collect the logs and check parameters.");
    }
  }
}

// A strategy makes the individuals after the tuned ones and the default one,
// works on the search's own genes collection, and gives way to the default
// builder once the task is stopped.
TEST_F(SuggestPipelineTest, StrategyPopulations) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    stopped = stop;
    requests.clear();
    CollectingLogger log;
    auto a = args(10, 0);
    a.logger = log.logger;
    a.strategy = "FS";
    a.pop = {n.make("t0", 0.8125), n.make("t1", std::nullopt), n.make("t2", 1234567)};
    const GenesCollectionPtr gc = a.genes_collection;
    SearchHooks h = hooks();
    std::vector<PopulationRequest> asked;
    h.strategy_population = [&](const std::string& strategy, const PopulationRequest& r) {
      EXPECT_EQ(strategy, "FS");
      asked.push_back(r);
      r.genes_collection->features_created.push_back("0_x1");
      Population out;
      for (std::int64_t k = 0; k < r.num; ++k) out.push_back(n.make("fs" + std::to_string(k), std::nullopt));
      return std::make_pair(out, std::int64_t{5});
    };
    SuggestPipeline s(a, h);
    const auto v = s.next();
    ASSERT_TRUE(v);
    const std::vector<std::string> order = n.of(s.population());
    ASSERT_EQ(order.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(v->genes_collection, gc);
    EXPECT_TRUE(log.has("Using strategy: FS"));
    EXPECT_TRUE(
        log.has("Population created with 3 tuned individuals (scores=['0.8125', '1.2346e+06']), 1 "
                "default individual, and 6 fresh full-gene individuals"));
    if (!stop) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].num, 6);
      EXPECT_EQ(asked[0].genes_collection, gc);
      EXPECT_EQ(gc->features_created, std::vector<std::string>{"0_x1"});
      EXPECT_EQ(order[4], "fs0");
      EXPECT_EQ(v->models_fs, 5);
      EXPECT_EQ(v->models_trained_evolution, 5);
    } else {
      EXPECT_TRUE(asked.empty());
      ASSERT_EQ(requests.size(), 2u);  // the default individual, then the six others
      EXPECT_EQ(requests[1].num, 6);
      EXPECT_EQ(v->models_fs, 0);
      EXPECT_TRUE(gc->features_created.empty());
    }
  }
}

// A pool that starts no workers and counts how often it is ended.
struct CountingPool : pools::mppool {
  explicit CountingPool(int& ended) : pools::mppool(args()), ended_(ended) {}
  static pools::PoolArgs args() {
    pools::PoolArgs a;
    a.start_pool = false;
    a.max_workers = 1;
    return a;
  }
  void shutdown_and_cleanup(std::optional<bool>, std::optional<bool>, std::optional<bool>) override {
    ++ended_;
  }
  int& ended_;
};

TEST_F(SuggestPipelineTest, TheTrainingPoolIsEndedOnceWhateverHappens) {
  int ended = 0;
  SearchHooks h = hooks();
  auto score = h.score_population;
  h.score_population = [&ended, score](ScoreRequest r) {
    const bool had_pool = r.p_train != nullptr;
    ScoreOutcome o = score(std::move(r));
    if (!had_pool) o.p_train = adopt_train_pool(std::make_unique<CountingPool>(ended));
    return o;
  };
  // Abandoned after its first value: releasing the search ends the pool.
  {
    SuggestPipeline s(args(4, 3), h);
    ASSERT_TRUE(s.next());
    EXPECT_TRUE(s.holds_train_pool());
    EXPECT_EQ(ended, 0);
  }
  EXPECT_EQ(ended, 1);
  // Run to its end: ended once, at the end of the iterations.
  ended = 0;
  {
    SuggestPipeline s(args(4, 2), h);
    while (s.next()) {
    }
    EXPECT_FALSE(s.holds_train_pool());
    EXPECT_EQ(ended, 1);
  }
  EXPECT_EQ(ended, 1);
  // A population of one: the mutation step ends the pool and scoring starts another.
  ended = 0;
  {
    SuggestPipeline s(args(1, 1), h);
    while (s.next()) {
    }
  }
  EXPECT_EQ(ended, 2);
}

// A population of one is its offspring at every iteration, whatever they
// score; each value holds the best individual scored so far.
TEST_F(SuggestPipelineTest, APopulationOfOneHandsOnTheBestItScored) {
  CollectingLogger log;
  auto a = args(1, 4);
  a.logger = log.logger;
  SearchHooks h = hooks();
  const std::vector<double> series{0.5, 0.3, 0.6, std::nan(""), 0.2};
  std::size_t k = 0;
  h.score_population = [&series, &k](ScoreRequest r) {
    for (const auto& i : r.population) {
      i->set_score(series[k++]);
      i->set_score_sd(0.0);
    }
    ScoreOutcome o;
    o.population = std::move(r.population);
    return o;
  };
  SuggestPipeline s(a, h);
  std::vector<PipelineValue> values;
  while (auto v = s.next()) values.push_back(*v);
  ASSERT_EQ(values.size(), 5u);
  std::vector<double> best;
  for (const auto& v : values) {
    ASSERT_EQ(v.pop.size(), 1u);
    EXPECT_EQ(v.best_id, 0);
    best.push_back(*v.pop[0]->score());
  }
  EXPECT_EQ(best, (std::vector<double>{0.5, 0.5, 0.6, 0.6, 0.6}));
  EXPECT_EQ(values[1].pop[0], values[0].pop[0]);
  EXPECT_EQ(values[4].pop[0], values[2].pop[0]);
  // The search itself goes on from the offspring.
  EXPECT_NE(s.population()[0], values[4].pop[0]);
  EXPECT_TRUE(log.has("The iteration's individual scored 0.3, worse than the 0.5 of the best one scored before, "
                      "which is kept as the search's best"));
}

TEST_F(SuggestPipelineTest, NanScoreIsTheFirstBest) {
  SearchHooks h = hooks();
  h.score_population = [](ScoreRequest r) {
    ScoreOutcome o;
    double s = 0.3;
    for (const auto& i : r.population) {
      i->set_score(s);
      i->set_score_sd(0.0);
      s += 0.3;
    }
    r.population[1]->set_score(std::nan(""));
    o.population = std::move(r.population);
    return o;
  };
  SuggestPipeline s(args(3, 0), h);
  s.next();
  EXPECT_EQ(s.next()->best_id, 1);
}

}  // namespace
}  // namespace vennelcore::evolution::testing
