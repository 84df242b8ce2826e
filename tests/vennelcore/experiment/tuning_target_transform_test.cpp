/*
 * Tests how a target transformer is picked for a model by scoring one trial individual per
 * candidate, and how those trials are ranked in a leaderboard. The leaderboard tests feed
 * hand-written rows to the table builder and compare the published text and JSON with stored
 * reference files. The tuning tests run the whole step on a recording scorer, whose callback sets
 * scores or throws, so no real model is fitted. They tell apart three outcomes: no result, a
 * result marked as not tuned, and a tuned result with its transformer. Both fixtures collect log
 * output and write below the test's own directory.
 */
#include "vennelcore/experiment/tuning/target_transform.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/search_test_util.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/recording_scorer.h"
#include "vennelcore/experiment/tuning/target_leaderboard.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;
using testing::RecordingScorer;

// Holds a .txt and a .json reference for each case; the case's name is the file stem.
const fs::path kGolden = fs::path(VENNEL_TEST_DATA_DIR) / "experiment/tt_leaderboard";

// Binary mode keeps line endings as they are, so the comparisons are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TargetLeaderboardTest : public testing::EngineTest {
 protected:
  evolution::testing::CollectingLogger log;
};

TEST_F(TargetLeaderboardTest, FilesMatchTheReferenceRendering) {
  // The scorer name is used only when publishing; the direction decides which row is best when the
  // table is built.
  struct Case {
    const char* name;
    const char* scorer;
    bool maximize;
    std::vector<TargetTrialRow> rows;
  };
  const auto row = [](const char* t, std::optional<double> s, std::optional<double> sd,
                      std::optional<std::string> st) {
    return TargetTrialRow{.transformer = t, .score = s, .score_sd = sd, .job_status = st};
  };
  const Case cases[] = {
      {"rmse_example",
       "RMSE",
       false,
       {row("TargetTransformer_identity", 0.5, 0.03, "PASSED"),
        row("TargetTransformer_log", 0.41, 0.02, "PASSED")}},
      // Unscored rows turn the numeric columns into text columns.
      {"unscored_row",
       "RMSE",
       false,
       {row("TargetTransformer_identity", 0.5, 0.03, "PASSED"),
        row("TargetTransformer_unit_box", std::nullopt, std::nullopt, "FAILED"),
        row("TargetTransformer_log", 0.41, 0.02, "PASSED"),
        row("TargetTransformer_sqrt", std::nan(""), std::nullopt, std::nullopt)}},
      // Higher is better, a tie on the best score, eleven rows ("10" after "9").
      {"r2_eleven",
       "r2",
       true,
       {row("TargetTransformer_identity", 0.71, 0.01, "PASSED"),
        row("TargetTransformer_unit_box", 0.75, 0.02, "PASSED"),
        row("TargetTransformer_log", 0.6, 0.05, "PASSED"),
        row("TargetTransformer_square", 0.75, 0.03, "PASSED"),
        row("TargetTransformer_sqrt", 0.74, 0.01, "PASSED"),
        row("TargetTransformer_double_sqrt", 0.7, 0.01, "PASSED"),
        row("TargetTransformer_inverse", -0.25, 0.4, "PASSED"),
        row("TargetTransformer_Anscombe", 0.72, 0.02, "PASSED"),
        row("TargetTransformer_logit", std::nullopt, std::nullopt, "FAILED"),
        row("TargetTransformer_sigmoid", 0.0, 0.0, "PASSED"),
        row("TargetTransformer_identity", 0.123456789, 0.0005, "PASSED")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is empty when no row has a usable score, so it is asserted before being
    // dereferenced.
    const auto board = make_target_leaderboard(c.rows, c.maximize);
    ASSERT_TRUE(board);
    const std::string file = path(std::string(c.name) + ".txt");
    // One call writes two files: the .txt named here and a .json with the same stem beside it.
    publish_target_leaderboard(log.logger, *board, c.scorer, file);
    EXPECT_EQ(read(file), read(kGolden / (std::string(c.name) + ".txt")));
    EXPECT_EQ(read(path(std::string(c.name) + ".json")), read(kGolden / (std::string(c.name) + ".json")));
  }
  // Rows 1 and 3 tie at 0.75; the earlier one wins, so the id is 1.
  EXPECT_EQ(make_target_leaderboard(cases[2].rows, true)->best_id, 1u);
  // Nothing scored: no leaderboard.
  EXPECT_FALSE(make_target_leaderboard({row("TargetTransformer_log", std::nan(""), 0.1, "FAILED")}, false));
  // The board itself is valid here. The refusal comes from the file name, which lacks the .txt
  // ending used above.
  EXPECT_THROW(publish_target_leaderboard(log.logger, *make_target_leaderboard(cases[0].rows, false), "RMSE",
                                          path("board")),
               ValueError);
}

// A best score of 0 where higher is better divides by the epsilon alone; a
// winner without a deviation leaves every z-score empty.
TEST_F(TargetLeaderboardTest, ZeroBestScoreAndAWinnerWithoutDeviation) {
  const auto board = make_target_leaderboard(
      {{.transformer = "TargetTransformer_log", .score = -1.0, .score_sd = 0.5, .job_status = "PASSED"},
       {.transformer = "TargetTransformer_identity", .score = 0.0, .score_sd = std::nullopt, .job_status = {}}},
      true);
  ASSERT_TRUE(board);
  // The id is the row's position in the input, counted from 0, while the table lists the best row
  // first. So id 1 shows up in the table's row 0.
  EXPECT_EQ(board->best_id, 1u);
  // Cells are indexed by column first, then by row.
  const auto& c = board->table.cells;
  EXPECT_EQ(c[0][0].as_int(), 1);
  EXPECT_EQ(c[4][0].as_string(), "");
  EXPECT_EQ(c[5][0].as_double(), 0.0);
  // The distance from the best is divided by the best score's size plus 1e-15: (-1.0 - 0.0) /
  // 1e-15 gives -1e15.
  EXPECT_DOUBLE_EQ(c[5][1].as_double(), -1e15);
  for (const auto& z : c[6]) EXPECT_EQ(z.as_string(), "");
  EXPECT_EQ(c[7][0].as_string(), "*");
}

class TargetTransformTuningTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set("enable_target_encoding", Value(false));
  }
  // Describes a regression run with a tree booster. A max_depth of 0 is accepted because
  // max_leaves is 255; with both at 0 the tuning throws. Each call builds a new param map, so a
  // test can change its own without affecting another.
  TargetTransformTuningArgs args() {
    TargetTransformTuningArgs a;
    a.param = Value::dict({{Value("booster"), Value("dart")},
                           {Value("max_depth"), Value(0)},
                           {Value("max_leaves"), Value(255)},
                           {Value("learning_rate"), Value(0.1)}});
    a.shape = {100, 6};
    a.target = "y";
    a.col_dict = std::make_shared<genes::ColumnMap>(evolution::testing::small_columns());
    a.random_state = 42;
    a.logger = log.logger;
    a.score_f = "RMSE";
    a.score_f_name = "RMSE";
    a.accuracy = 5;
    a.time_tolerance = 5;
    a.interpretability = 10;
    a.disable_gpus = true;
    a.train_shape = genes::TrainShape{100, 5};
    a.leaderboard_file = path("target_transform_tuning_leaderboard.txt");
    a.kwargs.set("tmp_dir", path(""));
    return a;
  }
  evolution::testing::CollectingLogger log;
};

TEST_F(TargetTransformTuningTest, TrialsPerCandidateAndTheChoice) {
  // Scores by kind: log is best (lower is better).
  auto scorer =
      std::make_shared<RecordingScorer>([](std::size_t, std::size_t pos, evolution::Individual& ind) {
        // Indexed directly by trial position, so it needs an entry for each trial in the batch.
        const double scores[] = {0.5, 0.45, 0.41};
        ind.set_score(scores[pos]);
        ind.set_score_sd(0.02);
        auto desc = std::make_shared<transformers::DescMap>();
        // Positions 0, 1 and 2 report f0, f1 and f0, so trials overlap in their features.
        desc->set("f" + std::to_string(pos % 2), "d");
        ind.set_feature_desc(desc);
      });
  // Kept in a variable because the tuning changes the learning rate in its param map, which is
  // checked below.
  auto a = args();
  const auto r = tune_target_transform(a, score_in_one_batch(scorer));
  ASSERT_TRUE(r && r->tuned());
  ASSERT_EQ(scorer->calls.size(), 1u);
  const auto& pop = scorer->calls[0].population;
  ASSERT_EQ(pop.size(), 3u);
  EXPECT_EQ(trial_transformer_name(*pop[0]), "TargetTransformer_identity");
  EXPECT_EQ(trial_transformer_name(*pop[1]), "TargetTransformer_unit_box");
  EXPECT_EQ(trial_transformer_name(*pop[2]), "TargetTransformer_log");
  EXPECT_NE(pop[0]->target_transformer, pop[1]->target_transformer);
  // The gene count stored on a trial has to agree with its genome.
  EXPECT_EQ(*pop[0]->ngene, static_cast<std::int64_t>(pop[0]->genome.genes().size()));
  EXPECT_EQ(r->target_transformer->name(), "TargetTransformer_log");
  EXPECT_FALSE(r->target_transformer->min.has_value());
  // The winner is handed back as the very object that was scored, not a copy.
  EXPECT_EQ(r->best_individual, pop[2]);
  // Counts distinct features over the trials: f0 and f1 make 2. The winner alone would give 1, and
  // adding up the trials would give 3.
  EXPECT_EQ(r->features_survived_num, 2);
  EXPECT_EQ(r->models_trained, 3);
  EXPECT_EQ(r->iter_num, 1);
  // A tree booster's learning rate becomes min_learning_rate in the caller's map.
  EXPECT_DOUBLE_EQ(a.param.get("learning_rate").as_double(), 0.01);
  EXPECT_TRUE(fs::exists(path("target_transform_tuning_leaderboard.txt")));
  EXPECT_TRUE(fs::exists(path("target_transform_tuning_leaderboard.json")));
  EXPECT_TRUE(log.has("Target transform tuning leaderboard (scorer=RMSE):\n"));
}

TEST_F(TargetTransformTuningTest, ClassificationNothingScoredAndNoChoiceToMake) {
  // A classification draws its seed and answers nothing.
  auto a = args();
  a.classes = 2;
  // Without a seed in the arguments, one has to be drawn from the process generator.
  a.random_state.reset();
  core::process_rng().seed(7);
  auto expected = core::process_rng().snapshot();
  // The expected state is seed 7 advanced by one draw. Reseeding with 7 afterwards means the
  // tuning call must make that same single draw itself to end in an equal state.
  core::process_rng().seed(7);
  (void)core::process_rng().numpy().randint(0, 2147483647);
  expected = core::process_rng().snapshot();
  core::process_rng().seed(7);
  auto scorer = std::make_shared<RecordingScorer>();
  EXPECT_FALSE(tune_target_transform(a, score_in_one_batch(scorer)));
  EXPECT_EQ(core::process_rng().snapshot(), expected);
  EXPECT_TRUE(scorer->calls.empty());

  // Every trial failing: the failure form, no files.
  auto failing = std::make_shared<RecordingScorer>(
      [](std::size_t, std::size_t, evolution::Individual&) { throw RuntimeError("no fit"); });
  const auto f = tune_target_transform(args(), score_in_one_batch(failing));
  // Unlike the classification case, a result is present here, but tuned() is false.
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->tuned());
  EXPECT_TRUE(log.has("Failed to target transform tune, resorting to default target transformer"));
  EXPECT_FALSE(fs::exists(path("target_transform_tuning_leaderboard.txt")));

  // A linear booster keeps its learning rate; one candidate left: no trial.
  auto one = args();
  one.param = Value::dict({{Value("booster"), Value("gblinear")}, {Value("learning_rate"), Value(0.1)}});
  // With automatic tuning off, only the unit box candidate remains. It is returned as tuned
  // although nothing was scored.
  one.auto_tune_target_transform = false;
  const auto u = tune_target_transform(one, score_in_one_batch(scorer));
  ASSERT_TRUE(u && u->tuned());
  EXPECT_EQ(u->target_transformer->name(), "TargetTransformer_unit_box");
  // This scorer also served the classification call, so the check covers both.
  EXPECT_TRUE(scorer->calls.empty());
  EXPECT_DOUBLE_EQ(one.param.get("learning_rate").as_double(), 0.1);

  // A tree booster without depth or leaves is refused, not turned into a depth.
  auto flat = args();
  // The depth is already 0 in the default arguments, so this leaves the tree without any size
  // limit to work from.
  flat.param.set("max_leaves", Value(0));
  EXPECT_THROW((void)tune_target_transform(flat, score_in_one_batch(scorer)), OverflowError);
}

}  // namespace
}  // namespace vennelcore::experiment
