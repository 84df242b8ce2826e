// The score worker on a hand-made binary fixture of three folds: each fold's
// validation target and model results written as the train stage leaves
// them, so that a fold can be broken on purpose.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::Value;
using utils::TuneLevel;

constexpr int kFolds = 3;
constexpr int kRows = 40;

// A fold's breakage: its results short of a value, its validation rows
// without the target.
struct Breakage {
  int short_results = -1;
  int no_target = -1;
};

class ScoreFoldsTest : public testing::EvolutionTest {
 protected:
  // Fold f's validation labels and model results; `shift` moves the
  // predictions, so that a second round scores other ones.
  void write_fold(const std::string& tmp, int f, double shift, const Breakage& broken) {
    std::vector<std::string> label;
    std::vector<double> probs, other;
    for (int i = 0; i < kRows; ++i) {
      const bool yes = std::sin(i * 1.3 + f) > 0;
      label.push_back(yes ? "yes" : "no");
      const double p = std::clamp((yes ? 0.65 : 0.35) + 0.3 * std::sin(i * 2.1 + f + shift), 0.01, 0.99);
      probs.push_back(1 - p);
      probs.push_back(p);
      other.push_back(i);
    }
    framekit::Frame valid = broken.no_target == f
                                ? framekit::Frame({framekit::Column::from_vector(other)}, {"other"})
                                : framekit::Frame({framekit::Column::from_strings(label)}, {"label"});
    storage::write_dataframe(valid, get_data_path(TuneLevel::LARGE, tmp, f, std::nullopt, false));
    const Value preds =
        Value::dict({{"rows", static_cast<std::int64_t>(kRows)},
                     {"cols", static_cast<std::int64_t>(2)},
                     {"values", array_to_value(framekit::NdArray::from_vector(probs, kRows, 2))}});
    Value res = Value::list({preds, importance_to_value(std::nullopt), static_cast<std::int64_t>(10 + f),
                             Value::list({Value::tuple({"f" + std::to_string(f), "feature"})}), 0.5});
    if (broken.short_results == f) res = Value::list({preds, Value::none(), 10, Value::list()});
    storage::save_obj(res, get_results_path(TuneLevel::LARGE, tmp, 0, f));
  }

  void write_folds(const std::string& tmp, double shift, const Breakage& broken = {}) {
    for (int f = 0; f < kFolds; ++f) write_fold(tmp, f, shift, broken);
  }

  Value kwargs(const std::string& tmp) {
    return Value::dict({{"tuning", static_cast<std::int64_t>(TuneLevel::LARGE)},
                        {"indiv_path", get_indiv_path(tmp, 0)},
                        {"target", "label"},
                        {"weight_column", Value::none()},
                        {"tmp_dir", tmp},
                        {"num_folds", static_cast<std::int64_t>(kFolds)},
                        {"score_f", "AUC"},
                        {"labels", Value::list({"no", "yes"})},
                        {"indiv_id", static_cast<std::int64_t>(0)},
                        {"seed", static_cast<std::int64_t>(42)},
                        {"accuracy", static_cast<std::int64_t>(5)},
                        {"max_workers", static_cast<std::int64_t>(1)}});
  }

  // A fresh directory holding the unscored individual's hand-off file.
  std::string start(const std::string& name) {
    const std::string tmp = path(name);
    fs::create_directories(tmp);
    const genes::GenePool pool = testing::library_pool(2);
    IndividualPtr ind = testing::make_individual(pool, 7);
    ind->num_classes = 2;
    save_individual(*ind, get_indiv_path(tmp, 0));
    return tmp;
  }

  // Everything the scoring stores in the individual.
  static std::string scored_text(const Individual& ind) {
    Value scores = Value::list();
    for (double s : ind.scores()) scores.append(s);
    return core::py_repr(Value::tuple({*ind.score(), *ind.score_mean(), *ind.score_sd(), *ind.bootstrap_sd(),
                                       *ind.fold_sd(), scores, *ind.training_time()})) +
           ind.roc()->repr() + ind.gains()->repr() + core::py_repr(Value(ind.feature_desc()->size()));
  }
};

logging::ScopedLoggingSettings debug_lines(bool on) {
  logging::LoggingSettings settings = *logging::logging_settings();
  settings.debug_print = on;
  return logging::ScopedLoggingSettings(settings);
}

// A first scoring makes the ladders; a second, of other predictions,
// compares against them and evaluates at the thresholds the first stored.
TEST_F(ScoreFoldsTest, ScoresAlikeWithTheDebugLinesOnOrOff) {
  std::vector<std::vector<std::string>> rounds;
  for (const bool debug : {false, true}) {
    const auto scoped = debug_lines(debug);
    const std::string tmp = start(debug ? "debug_on" : "debug_off");
    std::vector<std::string> texts;
    for (const double shift : {0.0, 0.7}) {
      write_folds(tmp, shift);
      score_indiv_subprocess(kwargs(tmp));
      const IndividualPtr ind = load_individual(get_indiv_path(tmp, 0));
      ASSERT_EQ(ind->scores().size(), static_cast<std::size_t>(kFolds));
      ASSERT_NE(ind->roc(), nullptr);
      texts.push_back(scored_text(*ind));
      EXPECT_FALSE(fs::exists(get_results_path(TuneLevel::LARGE, tmp, 0, 0)));
    }
    EXPECT_NE(texts[0], texts[1]);
    rounds.push_back(texts);
  }
  EXPECT_EQ(rounds[0], rounds[1]);
}

// The error raised is the first the folds meet in fold order, whichever
// fold's work ends first; the hand-off file and the results stay for a retry.
TEST_F(ScoreFoldsTest, AFailingFoldRaisesTheFirstErrorInFoldOrder) {
  const std::string short_results(scoring_messages::kModelResultsSize);
  struct Case {
    const char* name;
    Breakage broken;
    bool expect_short_results;
  } cases[] = {
      {"last_fold_short", {.short_results = 2}, true},
      {"middle_fold_target_before_last_short", {.short_results = 2, .no_target = 1}, false},
      {"first_fold_short_before_middle_target", {.short_results = 0, .no_target = 1}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    for (const bool debug : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (debug ? " debug" : ""));
      const auto scoped = debug_lines(debug);
      // One directory for both, so that the messages' paths agree.
      fs::remove_all(path(c.name));
      const std::string tmp = start(c.name);
      write_folds(tmp, 0.0, c.broken);
      std::string error = "<none>";
      try {
        score_indiv_subprocess(kwargs(tmp));
      } catch (const std::exception& e) {
        error = e.what();
      }
      EXPECT_EQ(error.find(short_results) != std::string::npos, c.expect_short_results) << error;
      EXPECT_NE(error, "<none>");
      EXPECT_FALSE(load_individual(get_indiv_path(tmp, 0))->score().has_value());
      for (int f = 0; f < kFolds; ++f) EXPECT_TRUE(fs::exists(get_results_path(TuneLevel::LARGE, tmp, 0, f)));
      errors.push_back(error);
    }
    EXPECT_EQ(errors[0], errors[1]) << c.name;
  }
}

// The individual is read beside the folds with the debug lines off, yet an
// individual that cannot be read is the error raised, ahead of a fold's,
// as when it is read first.
TEST_F(ScoreFoldsTest, AnUnreadableIndividualRaisesBeforeAFailingFold) {
  const std::string short_results(scoring_messages::kModelResultsSize);
  std::vector<std::string> errors;
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "no debug");
    const auto scoped = debug_lines(debug);
    fs::remove_all(path("unreadable"));
    const std::string tmp = start("unreadable");
    write_folds(tmp, 0.0, {.short_results = 0});
    storage::write_file_replace(get_indiv_path(tmp, 0), "not an object file");
    std::string error = "<none>";
    try {
      score_indiv_subprocess(kwargs(tmp));
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error, "<none>");
    EXPECT_EQ(error.find(short_results), std::string::npos) << error;
    for (int f = 0; f < kFolds; ++f) EXPECT_TRUE(fs::exists(get_results_path(TuneLevel::LARGE, tmp, 0, f)));
    errors.push_back(error);
  }
  EXPECT_EQ(errors[0], errors[1]);
}

// The summary lines name the family the evolution fits for the parameters:
// a booster of no family is the fallback tree family's.
TEST_F(ScoreFoldsTest, SummaryModelNameIsTheFittedFamilysClass) {
  struct Case {
    const char* booster;
    const char* default_booster;
    const char* name;
  };
  for (const Case& c : {Case{.booster = "gbtree", .default_booster = "gbtree", .name = "XGBoost"},
                        Case{.booster = "dart", .default_booster = "gbtree", .name = "XGBoost"},
                        Case{.booster = "gblinear", .default_booster = "gbtree", .name = "GLM"},
                        Case{.booster = "lightgbm", .default_booster = "gbtree", .name = "LightGBM"},
                        Case{.booster = "tensorflow", .default_booster = "gbtree", .name = "TensorFlow"},
                        Case{.booster = "no_such_family", .default_booster = "gbtree", .name = "XGBoost"},
                        Case{.booster = "no_such_family", .default_booster = "lightgbm", .name = "LightGBM"}}) {
    set("default_booster", Value(c.default_booster));
    Value sp = Value::dict();
    sp.set("booster", c.booster);
    EXPECT_EQ(summary_model_name(sp), c.name) << c.booster << " " << c.default_booster;
  }
}

}  // namespace
}  // namespace vennelcore::evolution
