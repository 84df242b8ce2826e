// The scoring run of a tuning population over a recording scorer: batches,
// counters, job status, stop entries, failing batches, and the best
// individual's histories.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "experiment_test_util.h"
#include "recording_scorer.h"
#include "tuning_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/tuning/score_run.h"
#include "vennelcore/genes/catalogue.h"

namespace vennelcore::experiment {
namespace {

using evolution::Population;
using testing::bare;

Population population(std::size_t n) {
  Population pop;
  for (std::size_t k = 0; k < n; ++k)
    pop.push_back(bare({.booster = k % 3 ? "gbtree" : "gblinear", .seed = static_cast<std::int64_t>(k)}));
  return pop;
}

// Records what reaches the server.
class TuningRunTask final : public RundriverTask {
 public:
  std::vector<Value> synced;
  bool stopped = false;
  void sync(const std::string& /*key*/, const Value& progress) override { synced.push_back(progress); }
  void flush() override {}
  bool is_stopped() override { return stopped; }
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }
  std::vector<std::string> updates() const {
    std::vector<std::string> out;
    for (const auto& s : synced)
      if (s.get("type").as_string() == "update") out.push_back(s.get("message").as_string());
    return out;
  }
};

class TuningRunTest : public testing::EngineTest {
 protected:
  ScoreHistory best_scores, best_score_sds;
  std::vector<std::string> best_types;
  PlotList plot_df;

  TuningRunArgs args(std::shared_ptr<PopulationScorer> scorer, std::int64_t batch_base = 4) {
    TuningRunArgs a;
    a.context = system::RundriverRuntimeContext::make(dir_.string(), "exp1");
    a.plot_df = &plot_df;
    a.best_scores = &best_scores;
    a.best_types = &best_types;
    a.best_score_sds = &best_score_sds;
    a.iter_num = 5;
    a.iterations = 20;
    a.maximize = true;
    a.num_validation_splits = 3;
    a.score_f = "AUC";
    a.score_f_name = "AUC";
    a.accuracy = 5;
    a.stop_file = path("STOP");
    a.kwargs = ValueMap{{Value("tmp_dir"), Value(dir_.string())}};
    a.scorer = std::move(scorer);
    a.batch_base = batch_base;
    return a;
  }
};

TEST_F(TuningRunTest, BatchesCountersAndStatus) {
  set("tuning_share_varimp", Value("None"));
  auto scorer = std::make_shared<testing::RecordingScorer>();
  Population pop = population(10);
  const Population before = pop;
  auto a = args(scorer);
  auto task = std::make_shared<TuningRunTask>();
  a.task = task;
  evolution::testing::CollectingLogger log;
  a.logger = log.logger;
  pop[0]->genome.add(
      std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                    ValueMap{{Value("num_cols"), Value::list({Value("a")})},
                                             {Value("output_features_to_drop"), Value::list()}}),
      "", false);
  const auto r = score_tuning_population(pop, a);
  // The best individual (position 0 leads on equal scores) is described by its own genes and features.
  EXPECT_TRUE(log.has("Best individual with GLM model has 1 transformers creating 1 features"));
  ASSERT_EQ(scorer->calls.size(), 3u);
  EXPECT_EQ(scorer->calls[0].population.size(), 4u);
  EXPECT_EQ(scorer->calls[1].population.size(), 4u);
  EXPECT_EQ(scorer->calls[2].population.size(), 2u);
  EXPECT_EQ(scorer->calls[1].description,
            "Parameter & feature tuning (iteration 6 batch 4-7 for pop size: 9)");
  EXPECT_EQ(scorer->calls[2].kwargs.get("experiment_id").as_string(), "exp1");
  EXPECT_EQ(r.iter_num, 8);
  EXPECT_EQ(r.iterations, 23);
  EXPECT_EQ(r.models_trained, 30);
  // The progress total counts the batches' individuals, not their models.
  EXPECT_EQ(a.total_num_models_trained1, 10);
  ASSERT_EQ(r.job_status.size(), 10u);
  for (const auto& [p, s] : r.job_status) EXPECT_EQ(s, "PASSED") << p;
  EXPECT_EQ(pop, before);  // same objects, same order
  EXPECT_EQ(best_scores.size(), 3u);
  EXPECT_EQ(best_types.back(), "GLMModel");  // position 0 leads on equal scores
  // One message before the batches and one after each, naming the batch's kinds.
  const auto updates = task->updates();
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[0], "Tuned 0/30 Parameter & feature tuning models. Tuning [GLM, XGBoost]");
  EXPECT_EQ(updates[3], "Tuned 30/30 Parameter & feature tuning models. Tuning [GLM, XGBoost]");
}

// Each batch's finishing is bracketed by a begin and an end event named
// after the batch, carrying the run's named arguments and the step's name.
TEST_F(TuningRunTest, BatchFinishingIsTracedWithTheRunsNamedArguments) {
  set("tuning_share_varimp", Value("None"));
  auto scorer = std::make_shared<testing::RecordingScorer>();
  Population pop = population(6);
  auto a = args(scorer);
  auto task = std::make_shared<TuningRunTask>();
  a.task = task;
  score_tuning_population(pop, a);
  std::vector<Value> events;
  for (const auto& s : task->synced)
    if (s.get("type").as_string() == "trace_events")
      events.push_back(s.get("data").get("trace_events").at(0));
  ASSERT_EQ(events.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"score tuning population finally: batch=0 iter num=5", "B"},
      {"score tuning population finally: batch=0 iter num=5", "E"},
      {"score tuning population finally: batch=4 iter num=6", "B"},
      {"score tuning population finally: batch=4 iter num=6", "E"}};
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(events[k].get("name").as_string(), expected[k].first);
    EXPECT_EQ(events[k].get("ph").as_string(), expected[k].second);
    const Value& ev_args = events[k].get("args");
    EXPECT_EQ(ev_args.get("tmp_dir").as_string(), dir_.string());
    EXPECT_EQ(ev_args.get("description").as_string(),
              k < 2 ? "score_tuning_population finally: batch=0 iter_num=5"
                    : "score_tuning_population finally: batch=4 iter_num=6");
    EXPECT_FALSE(ev_args.contains(Value("experiment_id")));
    EXPECT_FALSE(ev_args.contains(Value("task")));
  }
}

// The messages count against every individual's models, one handed in
// with its score included.
TEST_F(TuningRunTest, MessagesCountTheModelsOfTheWholePopulation) {
  set("tuning_share_varimp", Value("None"));
  auto scorer = std::make_shared<testing::RecordingScorer>();
  Population pop = population(10);
  pop[0]->set_score(0.7);
  auto a = args(scorer);
  auto task = std::make_shared<TuningRunTask>();
  a.task = task;
  score_tuning_population(pop, a);
  ASSERT_FALSE(task->updates().empty());
  EXPECT_EQ(task->updates().front(), "Tuned 0/30 Parameter & feature tuning models. Tuning [GLM, XGBoost]");
}

TEST_F(TuningRunTest, StopEntryEndsTheRunAfterItsBatch) {
  set("tuning_share_varimp", Value("None"));
  for (const bool with_task : {true, false}) {
    SCOPED_TRACE(with_task);
    std::filesystem::remove_all(path("STOP"));
    auto scorer = std::make_shared<testing::RecordingScorer>(
        [this](std::size_t call, std::size_t, evolution::Individual& ind) {
          ind.set_score(0.5);
          ind.set_score_sd(0.01);
          // A directory counts like a file.
          if (call == 1) std::filesystem::create_directories(path("STOP"));
        });
    Population pop = population(10);
    auto a = args(scorer);
    a.run_start = std::chrono::system_clock::now();
    if (with_task) a.task = std::make_shared<NoOpTask>();
    const auto r = score_tuning_population(pop, a);
    if (with_task) {
      EXPECT_EQ(scorer->calls.size(), 2u);
      EXPECT_EQ(r.iter_num, 6);
      EXPECT_EQ(r.iterations, 23);
      EXPECT_EQ(r.job_status.size(), 8u);
      EXPECT_EQ(r.models_trained, 24);
    } else {
      // Without a task nothing stops the run.
      EXPECT_EQ(scorer->calls.size(), 3u);
      EXPECT_EQ(r.iter_num, 8);
    }
  }
}

// A "STOP" file counts from the second the run started in: one made then
// ends the run after its first batch, one left from before does not.
TEST_F(TuningRunTest, StopFileOlderThanTheRunIsIgnored) {
  set("tuning_share_varimp", Value("None"));
  struct Case {
    const char* name;
    std::chrono::seconds age;
    std::size_t batches;
  };
  for (const Case c : {Case{.name = "made at the start", .age = std::chrono::seconds(0), .batches = 1},
                       Case{.name = "left from before", .age = std::chrono::hours(1), .batches = 3}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("STOP"));
    auto scorer = std::make_shared<testing::RecordingScorer>();
    Population pop = population(10);
    auto a = args(scorer);
    a.run_start = std::chrono::system_clock::now();
    a.task = std::make_shared<NoOpTask>();
    std::ofstream(path("STOP")) << "";
    std::filesystem::last_write_time(path("STOP"), std::filesystem::file_time_type::clock::now() - c.age);
    score_tuning_population(pop, a);
    EXPECT_EQ(scorer->calls.size(), c.batches);
    EXPECT_TRUE(std::filesystem::exists(path("STOP")));
  }
}

TEST_F(TuningRunTest, FailingBatchIsMarkedAndTheRunGoesOn) {
  set("tuning_share_varimp", Value("None"));
  auto failing = [](std::size_t call, std::size_t, evolution::Individual& ind) {
    if (call == 1) throw RuntimeError("fold model died");
    ind.set_score(call == 2 ? 0.9 : 0.5);
    ind.set_score_sd(0.01);
  };
  {
    auto scorer = std::make_shared<testing::RecordingScorer>(failing);
    Population pop = population(10);
    auto a = args(scorer);
    const auto r = score_tuning_population(pop, a);
    EXPECT_EQ(r.job_status.at(4), "FAILED");
    EXPECT_EQ(r.job_status.at(7), "FAILED");
    EXPECT_EQ(r.job_status.at(8), "PASSED");
    EXPECT_EQ(r.models_trained, 18);
    EXPECT_EQ(r.iter_num, 8);
    ASSERT_EQ(best_scores.size(), 3u);
    EXPECT_EQ(best_scores[1], 0.5);  // the earlier batch's best, again
    EXPECT_EQ(best_scores[2], 0.9);
  }
  // With hard_asserts the failure ends the run after its batch's finishing.
  set("hard_asserts", Value(true));
  {
    auto scorer = std::make_shared<testing::RecordingScorer>(failing);
    Population pop = population(10);
    auto a = args(scorer);
    best_scores.clear();
    EXPECT_THROW(score_tuning_population(pop, a), AssertionError);
    EXPECT_EQ(scorer->calls.size(), 2u);
    EXPECT_EQ(best_scores.size(), 2u);
  }
  // ...unless that finishing stops the run: then it returns normally.
  {
    auto scorer = std::make_shared<testing::RecordingScorer>(failing);
    Population pop = population(10);
    auto a = args(scorer);
    auto task = std::make_shared<TuningRunTask>();
    task->stopped = true;
    a.task = task;
    // The first batch scores and stops the run; its assertion never comes.
    const auto r = score_tuning_population(pop, a);
    EXPECT_EQ(scorer->calls.size(), 1u);
    EXPECT_EQ(r.iter_num, 5);
  }
}

// An interruption of a batch's work is not handled: the batch is finished
// (its best recorded, the stop test made) and then the interruption ends the
// run; a stop found in that finishing does not swallow it.
TEST_F(TuningRunTest, AnInterruptedBatchIsFinishedAndThenEndsTheRun) {
  set("tuning_share_varimp", Value("None"));
  struct Case {
    std::size_t call, position;
    bool stopped;
    std::size_t best_entries;
  } cases[] = {
      {.call = 1, .position = 0, .stopped = false, .best_entries = 2},
      {.call = 0, .position = 2, .stopped = true, .best_entries = 1},
  };
  for (const Case& c : cases) {
    auto scorer = std::make_shared<testing::RecordingScorer>(
        [&c](std::size_t call, std::size_t position, evolution::Individual& ind) {
          if (call == c.call && position == c.position) throw Interrupted("Interrupted by SIGINT");
          ind.set_score(0.5);
          ind.set_score_sd(0.01);
        });
    Population pop = population(10);
    auto a = args(scorer);
    auto task = std::make_shared<TuningRunTask>();
    task->stopped = c.stopped;
    a.task = task;
    best_scores.clear();
    EXPECT_THROW(score_tuning_population(pop, a), Interrupted) << c.call;
    EXPECT_EQ(scorer->calls.size(), c.call + 1);
    EXPECT_EQ(best_scores.size(), c.best_entries) << c.call;
  }
}

// An infinite score may be the best (a NaN never is): the progress report
// then refuses it, and the run ends with that error after its first batch.
TEST_F(TuningRunTest, AnInfiniteBestScoreEndsTheRunAtItsProgressReport) {
  set("tuning_share_varimp", Value("None"));
  auto scorer = std::make_shared<testing::RecordingScorer>(
      [](std::size_t call, std::size_t position, evolution::Individual& ind) {
        ind.set_score(position == 1 ? std::numeric_limits<double>::infinity()
                                    : (position == 2 ? std::nan("") : 0.5 + 0.1 * call));
        ind.set_score_sd(0.01);
      });
  Population pop = population(4);
  auto a = args(scorer, 2);
  auto task = std::make_shared<TuningRunTask>();
  a.task = task;
  try {
    (void)score_tuning_population(pop, a);
    ADD_FAILURE() << "the run went on";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Best individual has invalid score: inf");
  }
  EXPECT_EQ(scorer->calls.size(), 1u);
  ASSERT_EQ(best_scores.size(), 1u);
  EXPECT_TRUE(std::isinf(*best_scores[0]));  // position 1, not the finite position 0
}

// A scorer that loses its batch: the individuals are scored in place but the
// list handed back is empty.
class LosingScorer final : public PopulationScorer {
 public:
  testing::RecordingScorer inner;
  std::size_t lose_call = 0;
  evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                    const core::Value& kwargs) override {
    const std::size_t call = inner.calls.size();
    auto r = inner.score_population(std::move(args), kwargs);
    if (call == lose_call) Population().swap(r.new_pop);
    return r;
  }
};

// A batch handed back with another length than the one sent fails that batch
// alone; the run goes on with the next.
TEST_F(TuningRunTest, ScoredBatchOfAnotherLengthFailsTheBatch) {
  set("tuning_share_varimp", Value("None"));
  auto scorer = std::make_shared<LosingScorer>();
  Population pop = population(4);
  auto a = args(scorer, 2);
  const auto r = score_tuning_population(pop, a);
  EXPECT_EQ(scorer->inner.calls.size(), 2u);
  EXPECT_EQ(r.job_status.at(0), "FAILED");
  EXPECT_EQ(r.job_status.at(1), "FAILED");
  EXPECT_EQ(r.job_status.at(2), "PASSED");
  EXPECT_EQ(r.models_trained, 6);  // the second batch's only
}

TEST_F(TuningRunTest, NothingScoredAndEmptyPopulation) {
  set("tuning_share_varimp", Value("None"));
  auto scorer =
      std::make_shared<testing::RecordingScorer>([](std::size_t, std::size_t, evolution::Individual&) {});
  Population pop = population(3);
  auto a = args(scorer, 2);
  a.task = std::make_shared<NoOpTask>();
  // The best is checkpointed after every batch, also without a score.
  for (const char* d : {"feature_brain", "exp2"}) std::filesystem::create_directories(dir_ / d);
  a.best_brain_paths_and_files = evolution::make_brain_paths(dir_ / "exp2", dir_ / "feature_brain", "exp2");
  const auto r = score_tuning_population(pop, a);
  EXPECT_FALSE(std::filesystem::is_empty(dir_ / "exp2"));
  EXPECT_EQ(r.iter_num, 7);
  ASSERT_EQ(best_scores.size(), 2u);
  EXPECT_FALSE(best_scores[0].has_value());  // the first individual, without a score
  EXPECT_TRUE(plot_df.empty());              // no progress report

  Population empty;
  auto e = args(scorer, 4);
  const auto re = score_tuning_population(empty, e);
  EXPECT_EQ(re.iter_num, 5);
  EXPECT_EQ(re.iterations, 20);
  EXPECT_TRUE(re.job_status.empty());

  // An individual that names no model family ends the run before any batch,
  // also one beyond the first batch.
  Population unnamed = population(6);
  unnamed[5]->special_parms() = Value::dict({{"max_depth", 6}});
  const auto before = scorer->calls.size();
  try {
    auto u = args(scorer, 4);
    score_tuning_population(unnamed, u);
    ADD_FAILURE() << "the run went on without a booster";
  } catch (const KeyError& err) {
    EXPECT_EQ(err.py_str(), "'booster'");
  }
  EXPECT_EQ(scorer->calls.size(), before);
}

TEST_F(TuningRunTest, ModelTypeText) {
  const Population pop = {bare({.booster = "lightgbm"}), bare({.booster = "gbtree"}),
                          bare({.booster = "dart"}), bare({.booster = "gblinear"})};
  EXPECT_EQ(tuning_model_types(pop, 0, 3), "[LightGBM, XGBoost]");
  EXPECT_EQ(tuning_model_types(pop, 3, 1), "[GLM]");
  EXPECT_EQ(tuning_model_types(pop, 0, 0), "[]");
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// Individuals the run can build afresh: built by the population builder
// over three numeric and two categorical columns.
evolution::IndividualPtr buildable(std::int64_t seed, bool do_te) {
  evolution::GetPopulationArgs g;
  g.num = 1;
  g.col_dict = std::make_shared<genes::ColumnMap>(
      genes::ColumnMap{{"numeric", {"x1", "x2", "x3"}}, {"categorical", {"c1", "c2"}}});
  g.random_state = seed;
  g.accuracy = 7;
  g.time_tolerance = 5;
  g.interpretability = 5;
  g.do_te = do_te;
  g.ngenes_max = 10;
  g.nfeatures_max = 100;
  g.param = Value::dict({{"booster", "gbtree"}});
  g.train_shape = genes::TrainShape{100, 5};
  auto ind = evolution::get_population(g).at(0);
  ind->ngene = 2;
  ind->special_parms() = Value::dict({{"booster", "gbtree"}, {"max_depth", 6}, {"max_leaves", 0}});
  return ind;
}

TEST_F(TuningRunTest, SharedImportanceRebuildsProvisionalIndividuals) {
  set("enable_target_encoding", Value(false));
  set("tuning_share_varimp", Value("last"));
  set("tuning_share_varimp_accuracy_switch", Value(5));
  std::map<std::pair<std::size_t, std::size_t>, evolution::ImportancePtr> seen;
  auto scorer = std::make_shared<testing::RecordingScorer>(
      [&seen](std::size_t call, std::size_t pos, evolution::Individual& ind) {
        seen[{call, pos}] = ind.importance();
        auto imp = std::make_shared<evolution::ExtendedImportance>();
        imp->longs.push_back(
            {.LInteraction = "batch" + std::to_string(call), .LGain = 1.0, .FeatInteraction = {}});
        ind.set_importance(imp);
        ind.set_score(0.5 + 0.1 * static_cast<double>(call));
        ind.set_score_sd(0.01);
      });
  Population pop = {buildable(1, true), buildable(2, true), buildable(3, true), buildable(4, false)};
  const Population before = pop;
  auto a = args(scorer, 2);
  a.accuracy = 7;
  a.train_shape = genes::TrainShape{100, 5};
  score_tuning_population(pop, a);
  // Every unscored position is built afresh with its own seed, and with
  // target encoding allowed whatever the provisional one's choice.
  for (std::size_t p = 0; p < pop.size(); ++p) {
    EXPECT_NE(pop[p], before[p]) << p;
    EXPECT_EQ(pop[p]->random_state, before[p]->random_state) << p;
  }
  EXPECT_FALSE(before[3]->do_te);
  EXPECT_TRUE(pop[3]->do_te);
  EXPECT_EQ(pop[3]->special_parms().get("max_depth").as_int(), 6);
  // The first batch shares nothing; the second gets copies of the last
  // individual of the first batch, one each.
  EXPECT_EQ(seen.at({0, 0}), nullptr);
  const auto& s2 = seen.at({1, 0});
  const auto& s3 = seen.at({1, 1});
  ASSERT_TRUE(s2 && s3);
  EXPECT_NE(s2, s3);
  EXPECT_NE(s2, pop[1]->importance());
  EXPECT_EQ(s2->longs.at(0).LInteraction, "batch0");
}

// Sharing is decided batch by batch: turned off after the first batch, the
// second batch is scored as the population holds it.
TEST_F(TuningRunTest, SharingIsDecidedForEachBatch) {
  set("tuning_share_varimp", Value("last"));
  set("tuning_share_varimp_accuracy_switch", Value(5));
  auto scorer = std::make_shared<testing::RecordingScorer>(
      [this](std::size_t call, std::size_t, evolution::Individual& ind) {
        ind.set_score(0.5);
        ind.set_score_sd(0.01);
        if (call == 0) set("tuning_share_varimp", Value("None"));
      });
  Population pop = {buildable(1, true), buildable(2, true), buildable(3, true), buildable(4, true)};
  const Population before = pop;
  auto a = args(scorer, 2);
  a.accuracy = 7;
  a.train_shape = genes::TrainShape{100, 5};
  score_tuning_population(pop, a);
  EXPECT_NE(pop[0], before[0]);
  EXPECT_EQ(pop[2], before[2]);
  EXPECT_EQ(pop[3], before[3]);
}

}  // namespace
}  // namespace vennelcore::experiment
