// The model and feature tuning leaderboard against the pandas and tabulate
// rendering of tests/tools/make_tuning_leaderboard_goldens.py, and the
// choice of the tuned row.
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "experiment_test_util.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/tuning/leaderboard.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(VENNEL_TEST_DATA_DIR) / "experiment" / "tuning_leaderboard";

std::string board_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Value& leaderboard_cases() {
  static const Value c = Value::from_json(nlohmann::ordered_json::parse(board_slurp(kDir / "cases.json")));
  return c;
}

std::optional<double> opt(const Value& v) {
  return v.is_null() ? std::nullopt : std::optional<double>(v.as_double());
}

std::vector<TuningRow> rows_of(const Value& c) {
  std::vector<TuningRow> rows;
  for (const Value& r : c.get("rows").as_list()) {
    TuningRow row;
    row.special_parms = r.get("special_parms");
    row.score = opt(r.get("score"));
    row.score_sd = opt(r.get("score_sd"));
    row.training_time = opt(r.get("training_time"));
    for (const Value& t : r.get("optimal_n_estimators").as_list())
      row.optimal_n_estimators.push_back(t.is_null() ? std::nan("") : t.as_double());
    row.ngenes = r.get("ngenes").as_int();
    if (!r.get("nfeatures").is_null()) row.nfeatures = r.get("nfeatures").as_int();
    row.ngenes_start = r.get("ngenes_start");
    row.ngenes_max = r.get("ngenes_max");
    row.nfeatures_max = r.get("nfeatures_max");
    rows.push_back(std::move(row));
  }
  return rows;
}

JobStatus status_of(const Value& c) {
  JobStatus s;
  for (const auto& [k, v] : c.get("job_status").as_dict()) s[std::stoll(k.as_string())] = v.as_string();
  return s;
}

class TuningLeaderboardTest : public testing::EngineTest {};

TEST_F(TuningLeaderboardTest, FilesAndChoiceMatchThePandasRendering) {
  for (const char* name : {"rmse", "auc", "single"}) {
    SCOPED_TRACE(name);
    const Value& c = leaderboard_cases().get(name);
    auto lb = build_tuning_leaderboard(rows_of(c), status_of(c), c.get("maximize").as_bool());
    const auto choice = choose_tuned_individual(lb, {.accuracy = static_cast<int>(c.get("accuracy").as_int()),
                                                     .classes = c.get("classes").as_int(),
                                                     .time_series = c.get("time_series").as_bool(),
                                                     .seeded = c.get("seeded").as_bool(),
                                                     .maximize = c.get("maximize").as_bool()});
    const Value want = Value::from_json(
        nlohmann::ordered_json::parse(board_slurp(kDir / (std::string(name) + "_choice.json"))));
    EXPECT_EQ(choice.best_id, want.get("best_id").as_int());
    EXPECT_DOUBLE_EQ(choice.tol, want.get("tol").as_double());
    std::vector<std::int64_t> good;
    for (const Value& g : want.get("good_enough_ids").as_list()) good.push_back(g.as_int());
    EXPECT_EQ(choice.good_enough_ids, good);
    EXPECT_EQ(choice.optimal_n_estimators, want.get("optimal_n_estimators").as_int());
    EXPECT_EQ(choice.best_ngenes, want.get("best_ngenes").as_int());
    EXPECT_EQ(choice.best_nfeatures, want.get("best_nfeatures").as_int());

    const fs::path txt = path("sub.txt.d/tuning_leaderboard.txt");
    fs::create_directories(fs::path(txt).parent_path());
    const fs::path simple = path("sub.txt.d/tuning_leaderboard_simple.txt");
    write_tuning_leaderboard(lb, c.get("scorer").as_string(), nullptr, txt, simple);
    EXPECT_EQ(board_slurp(txt), board_slurp(kDir / (std::string(name) + ".txt")));
    // The JSON sits beside the text file, whatever ".txt" the directory names hold.
    EXPECT_EQ(board_slurp(path("sub.txt.d/tuning_leaderboard.json")),
              board_slurp(kDir / (std::string(name) + ".json")));
    EXPECT_EQ(board_slurp(simple), board_slurp(kDir / (std::string(name) + "_simple.txt")));
  }
}

TuningRow row(std::optional<double> score, std::optional<double> sd, double time, double depth = 6) {
  TuningRow r;
  r.special_parms = Value::dict({{"booster", "gbtree"}, {"max_depth", depth}, {"max_leaves", 0}});
  r.score = score;
  r.score_sd = sd;
  r.training_time = time;
  r.optimal_n_estimators = {100};
  r.ngenes = 3;
  r.nfeatures = 5;
  return r;
}

TEST_F(TuningLeaderboardTest, TolerancePerAccuracyAndProblem) {
  struct Case {
    int accuracy;
    std::int64_t classes;
    bool ts;
    double tol;
  };
  for (const Case& c : {Case{7, 2, false, 0.25}, Case{7, 1, false, 0.05}, Case{7, 2, true, 0.05},
                        Case{10, 1, false, 0.0001}, Case{10, 3, false, 0.0005}, Case{0, 2, false, 1.0},
                        Case{4, 1, false, 0.2}, Case{11, 2, false, 0.125}, Case{8, 2, false, 0.175}}) {
    EXPECT_DOUBLE_EQ(tuning_tolerance(c.accuracy, c.classes, c.ts), c.tol) << c.accuracy << " " << c.classes;
  }
}

TEST_F(TuningLeaderboardTest, ChoiceRules) {
  // Unseeded: the faster row within the tolerance wins over the best score.
  {
    auto lb = build_tuning_leaderboard({row(0.90, 0.1, 10), row(0.89, 0.1, 1)}, {}, true);
    EXPECT_EQ(lb.best_id, 0);
    EXPECT_EQ(choose_tuned_individual(lb, {.accuracy = 5, .classes = 2, .maximize = true}).best_id, 1);
  }
  // Seeded: the least complex row, even when another one trains faster.
  {
    auto lb = build_tuning_leaderboard({row(0.90, 0.1, 10, 3), row(0.89, 0.1, 1, 8)}, {}, true);
    EXPECT_EQ(choose_tuned_individual(lb, {.accuracy = 5, .classes = 2, .seeded = true, .maximize = true}).best_id,
              0);
  }
  // Equal values as 32-bit floats: the earlier row.
  {
    auto lb = build_tuning_leaderboard({row(0.90, 0.1, 1.0), row(0.90, 0.1, 1.0 + 1e-12)}, {}, true);
    EXPECT_EQ(choose_tuned_individual(lb, {.accuracy = 5, .classes = 2, .maximize = true}).best_id, 0);
  }
  // No deviation on the best row: every z-score is missing, and the
  // best-scoring row is taken rather than none.
  {
    auto lb = build_tuning_leaderboard({row(0.5, 0.1, 1), row(0.2, std::nullopt, 5)}, {}, false);
    EXPECT_EQ(lb.best_id, 1);
    const auto choice = choose_tuned_individual(lb, {.accuracy = 5, .maximize = false});
    EXPECT_EQ(choice.best_id, 1);
    EXPECT_TRUE(choice.good_enough_ids.empty());
    EXPECT_EQ(lb.df.cells[lb.column("isbest")][0].as_string(), "*");  // sorted: 0.2 first
  }
}

TEST_F(TuningLeaderboardTest, TableEdges) {
  // Equal best scores: the lower job order; an unscored row never best.
  auto lb = build_tuning_leaderboard({row(std::nullopt, std::nullopt, 1), row(0.7, 0.1, 2), row(0.7, 0.1, 3)},
                                     {{1, "PASSED"}}, true);
  EXPECT_EQ(lb.best_id, 1);
  EXPECT_TRUE(std::isnan(lb.df.cells[lb.column("z-score")][0].as_double()));
  EXPECT_TRUE(lb.df.cells[lb.column("job status")][0].is_null());
  // A negative depth gives a missing complexity; no depth column is an error.
  auto neg = build_tuning_leaderboard({row(0.7, 0.1, 2, -1)}, {}, true);
  EXPECT_TRUE(std::isnan(neg.df.cells[neg.column("complexity")][0].as_double()));
  TuningRow glm;
  glm.special_parms = Value::dict({{"booster", "gblinear"}, {"max_leaves", 0}});
  glm.score = 0.5;
  EXPECT_THROW(build_tuning_leaderboard({glm}, {}, true), KeyError);
  // Nothing scored: no best row.
  EXPECT_THROW(build_tuning_leaderboard({row(std::nullopt, std::nullopt, 1)}, {}, true), ValueError);
}

TEST_F(TuningLeaderboardTest, JsonPathReplacesOnlyTheSuffix) {
  EXPECT_EQ(leaderboard_json_path("/a/b.txt.x/tuning_leaderboard.txt"), fs::path("/a/b.txt.x/tuning_leaderboard.json"));
  EXPECT_EQ(leaderboard_json_path("/a/board"), fs::path("/a/board.json"));
}

TEST_F(TuningLeaderboardTest, NoTuningFiles) {
  write_no_tuning_leaderboard(path("tuning_leaderboard.txt"), path("tuning_leaderboard_simple.txt"));
  EXPECT_EQ(board_slurp(path("tuning_leaderboard.txt")),
            "Model and feature tuning leaderboard: No tuning performed");
  EXPECT_EQ(board_slurp(path("tuning_leaderboard_simple.txt")), board_slurp(path("tuning_leaderboard.txt")));
  EXPECT_EQ(board_slurp(path("tuning_leaderboard.json")), "{}");
}

TEST_F(TuningLeaderboardTest, RatiosAndComplexityEdges) {
  auto real = [](const TuningLeaderboard& lb, const char* c, std::size_t r) {
    return lb.df.cells[lb.column(c)][r].as_double();
  };
  // Minimizing with a best score of 0: the best row's inverted ratio is
  // about 1e15, a worse row's about 1e-15 over its score; a missing time
  // has no ratio while the others are divided by the largest present one.
  auto z0 = build_tuning_leaderboard({row(0.0, 0.1, 4), row(2.0, 0.1, std::nan(""))}, {}, false);
  EXPECT_NEAR(real(z0, "rel_scores", 0), 1e15, 1.0);
  EXPECT_NEAR(real(z0, "rel_scores", 1), 5e-16, 1e-30);
  EXPECT_NEAR(real(z0, "rel_time", 0), 1.0, 1e-12);
  EXPECT_TRUE(std::isnan(real(z0, "rel_time", 1)));
  // No trees anywhere: every relative tree count is 0, so tree rows have
  // complexity 0 while the linear row keeps 10 x n_lambda x genes; no genes
  // leave a missing value missing.
  TuningRow none = row(0.5, 0.1, 1), glm = row(0.6, 0.1, 1), bare_genes = row(0.7, 0.1, 1, -2);
  none.optimal_n_estimators = {};
  glm.optimal_n_estimators = {std::nan(""), std::nan("")};
  glm.special_parms = Value::dict({{"booster", "gblinear"}, {"max_leaves", 0}, {"n_lambda", 4}});
  bare_genes.optimal_n_estimators = {0};
  bare_genes.ngenes = 0;
  auto t = build_tuning_leaderboard({none, glm, bare_genes}, {}, true);
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(t.df.cells[t.column("optimal_n_estimators")][r].as_int(), 0);
    EXPECT_EQ(real(t, "rel_optimal_n_estimators", r), 0.0);
  }
  EXPECT_EQ(real(t, "complexity", 0), 0.0);
  EXPECT_EQ(real(t, "complexity", 1), 120.0);
  EXPECT_TRUE(std::isnan(real(t, "complexity", 2)));
}

TEST_F(TuningLeaderboardTest, FilesReplaceOldContentAndEscapeText) {
  TuningRow r = row(0.5, 0.1, 1);
  r.special_parms.set(Value("model_origin"), Value("caf\xc3\xa9"));
  auto lb = build_tuning_leaderboard({r}, {{0, "PASSED"}}, true);
  choose_tuned_individual(lb, {.accuracy = 5, .classes = 2, .maximize = true});
  { std::ofstream(path("t.txt")) << std::string(4000, '#'); }
  write_tuning_leaderboard(lb, "AUC", nullptr, path("t.txt"), path("s.txt"));
  const std::string txt = board_slurp(path("t.txt"));
  EXPECT_EQ(txt.find('#'), std::string::npos);
  EXPECT_NE(txt.find("caf\xc3\xa9"), std::string::npos);
  EXPECT_NE(board_slurp(path("t.json")).find("\"caf\\u00e9\""), std::string::npos);
}

TEST_F(TuningLeaderboardTest, JsonNumbersFollowTheFrameExport) {
  // Minimizing from a best score of 0 leaves ratios far below 1e-15, and a
  // best row without spread gives z-scores above 1e16: the export writes
  // both in ten significant digits instead of ten decimal places.
  auto lb = build_tuning_leaderboard({row(0.0, 0.0, 4), row(2.0, 0.1, 1), row(299.9999999999, 0.1, 2)}, {}, false);
  choose_tuned_individual(lb, {.accuracy = 5, .classes = 2, .maximize = false});
  write_tuning_leaderboard(lb, "RMSE", nullptr, path("t.txt"), path("s.txt"));
  const std::string text = board_slurp(path("t.json"));
  for (const char* want : {"\"rel_scores\": {\n        \"0\": 999999999999999.9,\n        \"1\": 5e-16,\n"
                           "        \"2\": 3.333333333e-18\n",
                           "\"z-score\": {\n        \"0\": 0.0,\n        \"1\": 1999999999999999.8,\n"
                           "        \"2\": 3e+17\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
}  // namespace vennelcore::experiment
