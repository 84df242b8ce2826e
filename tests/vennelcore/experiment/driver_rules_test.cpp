#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/driver/early_stopping.h"
#include "vennelcore/experiment/driver/phase_timer.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/outputs/genes_summary.h"
#include "vennelcore/experiment/phases/tuning_steps.h"
#include "vennelcore/experiment/prep/column_names.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ScoreHistory hist(const std::vector<double>& v) {
  ScoreHistory h;
  for (double x : v) h.emplace_back(x);
  return h;
}

class DriverRules : public testing::EngineTest {};

TEST_F(DriverRules, EarlyStoppingWindows) {
  set("stop_early_rel_std", Value(1e-3));
  const auto flat = hist(std::vector<double>(20, 0.8));
  const auto sds = hist(std::vector<double>(20, 0.01));
  struct Case {
    const char* name;
    std::int64_t accuracy, n, b;
    ScoreHistory scores, deviations;
    bool stop;
    std::size_t ratios;
  };
  const std::vector<Case> cases = {
      // Constant scores with a deviation: a huge ratio, the full window stops.
      {"flat scores, both windows", 5, 10, 0, flat, sds, true, 2},
      // The history must be longer than the window: 10 entries do not judge N = 10.
      {"history too short for the full window", 5, 10, 0, hist(std::vector<double>(10, 0.8)),
       hist(std::vector<double>(10, 0.01)), false, 1},
      {"rounds off", 5, 0, 0, flat, sds, false, 2},
      // N = 1: only the full window is judged.
      {"single round", 5, 1, 0, flat, sds, true, 1},
      // B = 6 at accuracy 5: half window 5 needs S = 4, so 10 entries judge it; the full window needs 14.
      {"history beyond the window", 5, 10, 6, hist(std::vector<double>(10, 0.8)),
       hist(std::vector<double>(10, 0.01)), false, 1},
      // Rising scores with tiny deviations never converge.
      {"rising scores", 8, 4, 0, hist({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}),
       hist({1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6}), false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [stop, ratios] = should_stop_early(nullptr, c.accuracy, c.n, 20, c.b, c.scores, c.deviations);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(ratios.size(), c.ratios);
  }
}

TEST_F(DriverRules, EarlyStoppingMissingDeviations) {
  set("stop_early_rel_std", Value(1e-3));
  // No deviation at all in the judged tail: no smallest one, the call fails.
  ScoreHistory none(12);
  try {
    should_stop_early(nullptr, 5, 10, 12, 0, hist(std::vector<double>(12, 0.5)), none);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "min() arg is an empty sequence");
  }
  // Deviations absent only before the tail: judged as usual. Scores all
  // absent with deviations present: a NaN ratio, no stop.
  ScoreHistory early_gap = hist(std::vector<double>(12, 0.01));
  early_gap[0] = std::nullopt;
  EXPECT_TRUE(should_stop_early(nullptr, 5, 10, 12, 0, hist(std::vector<double>(12, 0.5)), early_gap).first);
  const auto [stop, ratios] =
      should_stop_early(nullptr, 5, 10, 12, 0, ScoreHistory(12), hist(std::vector<double>(12, 0.01)));
  EXPECT_FALSE(stop);
  ASSERT_EQ(ratios.size(), 2u);
  EXPECT_TRUE(std::isnan(ratios[1]));
  // A NaN deviation first in the tail makes the smallest one NaN: no stop;
  // a later one is passed over.
  auto sds = hist(std::vector<double>(12, 0.01));
  sds[2] = kNaN;
  EXPECT_FALSE(should_stop_early(nullptr, 5, 10, 12, 0, hist(std::vector<double>(12, 0.5)), sds).first);
  sds[2] = 0.01;
  sds[3] = kNaN;
  EXPECT_TRUE(should_stop_early(nullptr, 5, 10, 12, 0, hist(std::vector<double>(12, 0.5)), sds).first);
  // An accuracy outside the knob's range is refused clearly.
  EXPECT_THROW(should_stop_early(nullptr, 11, 10, 12, 0, hist(std::vector<double>(12, 0.5)), sds),
               ValueError);
  set("early_stopping", Value(false));
  const auto off = should_stop_early(nullptr, 11, 10, 12, 0, hist(std::vector<double>(12, 0.5)), sds);
  EXPECT_FALSE(off.first);
  EXPECT_EQ(off.second, (std::vector<double>{0.0, 0.0}));
}

TEST_F(DriverRules, TimerTexts) {
  struct Case {
    std::int64_t expected, models;
    std::string tail;
    std::int64_t expected_after;
  };
  const std::vector<Case> cases = {
      {0, 0, " secs", 0},
      {5, 3, " secs (3 of 5 models trained)", 5},
      {5, 1, " secs (1 of 5 model trained)", 5},
      {5, 0, " secs (0 of 5 model trained)", 5},
      {5, 7, " secs (7 models trained)", 7},
      {1, 1, " secs (1 model trained)", 1},
      {-3, 2, " secs", -3},
  };
  for (const auto& c : cases) {
    Timer t("Phase");
    EXPECT_FALSE(t.get());
    t.start(c.expected);
    EXPECT_FALSE(t.get_dict());
    t.stop(c.models);
    const auto g = t.get();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->first, "Phase");
    EXPECT_TRUE(g->second.ends_with(c.tail)) << g->second;
    EXPECT_EQ(t.get_dict()->second.at(Value("expected_models")).as_int(), c.expected_after);
  }
  EXPECT_EQ(progress_fraction(3, 0), 0.0);
  EXPECT_EQ(progress_fraction(3, 6), 0.5);
  EXPECT_EQ(progress_fraction(9, 6), 1.0);
}

class RulesRecordingTask : public RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override { records.push_back(progress); }
  void flush() override { ++flushes; }
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
  std::vector<Value> records;
  int flushes = 0;
};

TEST_F(DriverRules, HeaderlessDataTakeTrainingNames) {
  using framekit::Column;
  using framekit::Frame;
  // Data with one column fewer match the training columns but the last.
  const Frame train({{"x", Column::from_vector(std::vector<double>{1.5, 2.5})},
                     {"s", Column::from_strings({"a", "b"})},
                     {"y", Column::from_vector(std::vector<std::int64_t>{1, 0})}});
  RulesRecordingTask task;
  const Frame test(
      {{"C1", Column::from_vector(std::vector<double>{1.0})}, {"C2", Column::from_strings({"c"})}});
  const Frame named = adapt_column_names(describe(train), test, task, "e", nullptr, "test");
  EXPECT_EQ(named.names(), (std::vector<std::string>{"x", "s"}));
  ASSERT_EQ(task.records.size(), 1u);
  EXPECT_EQ(
      task.records[0].as_dict().at(Value("data")).as_string(),
      "No column names found for test data. Using column names from training data since column types match.");
  // One real name among default names, or a type that differs: left alone.
  const Frame mixed(
      {{"C1", Column::from_vector(std::vector<double>{1.0})}, {"s", Column::from_strings({"c"})}});
  EXPECT_EQ(adapt_column_names(describe(train), mixed, task, "e", nullptr, "test").names(),
            (std::vector<std::string>{"C1", "s"}));
  const Frame typed({{"C1", Column::from_strings({"q"})}, {"C2", Column::from_strings({"c"})}});
  EXPECT_EQ(adapt_column_names(describe(train), typed, task, "e", nullptr, "test").names(),
            (std::vector<std::string>{"C1", "C2"}));
  // The dropped column is the last one, whichever the target is: with the
  // target first, the same data match no candidate.
  const Frame target_first({{"y", Column::from_vector(std::vector<std::int64_t>{1, 0})},
                            {"x", Column::from_vector(std::vector<double>{1.5, 2.5})},
                            {"s", Column::from_strings({"a", "b"})}});
  EXPECT_EQ(adapt_column_names(describe(target_first), test, task, "e", nullptr, "test").names(),
            (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(task.records.size(), 1u);
  EXPECT_EQ(closest_names("Targt", {"alpha", "target", "TARGETS", "zzz"}),
            (std::vector<std::string>{"target", "TARGETS"}));
}

Value gene_record(const std::string& description, double time, Value gains) {
  return Value::list({Value("tunelevel.large"), Value(description), Value("t"), Value("v"), Value("f"),
                      Value(), Value(time), std::move(gains)});
}

TEST_F(DriverRules, GenesSummaryTables) {
  ValueMap coll{{"features_created", Value::list({Value("x")})},
                {"p0", gene_record("Freq:age", 0.5, Value::list({Value::list({Value(0.2)})}))},
                {"p1", gene_record("Freq:age", 1.5, Value::list({Value::list({Value(0.4)})}))},
                {"p2", gene_record("Orig:x", 2.0, Value::list())}};
  std::vector<std::string> seen;
  const auto other = sub_msg(2, 1, "other", "#Genes not in Final Population",
                             "#No Genes out of Final Population", nullptr, seen, Value(coll));
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(
      other[0],
      "#Genes not in Final Population                | Gene-Time Count | Times (min|max|mean|median|std) | "
      "Gene-Gain Count | Gains (min|max|mean|median|std)");
  EXPECT_EQ(other[1],
            std::string(38, ' ') +
                "Freq:age             1.000     0.500 1.500 1.000 1.000 0.500             1.000     0.200 "
                "0.400 0.300 0.300 0.100");
  // No gains: a count and statistics of 0.
  EXPECT_TRUE(other[2].ends_with("0.000     0.000 0.000 0.000 0.000 0.000")) << other[2];
  // Everything reported once: the second call has only the empty header; no zero-divisor failure.
  EXPECT_EQ(sub_msg(0, 0, "other", "h1", "#No Genes out of Final Population", nullptr, seen, Value(coll)),
            (std::vector<std::string>{"#No Genes out of Final Population            "}));
  EXPECT_EQ(sub_msg(2, 1, "other", "h1", "h2", nullptr, seen, Value()), (std::vector<std::string>{""}));
  // An individual's section without its individual is refused, not filled
  // with the records of the whole collection.
  std::vector<std::string> none_seen;
  EXPECT_THROW(sub_msg(2, 1, "rest", "h1", "h2", nullptr, none_seen, Value(coll)), ValueError);
  EXPECT_TRUE(none_seen.empty());
  // A record of another length is refused; the paths reported before it stay.
  for (const std::size_t length : {7u, 9u}) {
    Value::List items = gene_record("Orig:y", 1.0, Value::list()).as_list();
    items.resize(length);
    ValueMap odd{{"q0", gene_record("Orig:z", 1.0, Value::list())}, {"q1", Value::list(std::move(items))}};
    std::vector<std::string> reported;
    EXPECT_THROW(sub_msg(2, 1, "other", "h1", "h2", nullptr, reported, Value(odd)), ValueError) << length;
    EXPECT_EQ(reported, (std::vector<std::string>{"q0"}));
  }
  // Sections: best first, then the others, then the genes that left; a record appears once.
  const std::vector<GenesSummaryIndividual> pop{
      {.gene_info_paths = {{"p0"}}, .nfeatures = 1, .active_len = 1},
      {.gene_info_paths = {{"p0", "p1"}}, .nfeatures = 2, .active_len = 1}};
  const auto sections = make_genes_summary("e", 2, 1, pop, 1, {10, 4}, Value(coll), "2026-12-19 11:00");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0][0], "#Experiment: e, 2026-12-19 11:00, num_folds=2, epochs=1");
  EXPECT_TRUE(sections[0][1].starts_with("#Genes in Best Indiv #1: oCols=4 nCols=2 active_len=1"));
  EXPECT_EQ(sections[1], (std::vector<std::string>{
                             sections[0][0], "#No Genes left in Indiv #0: oCols=4 nCols=1 active_len=1"}));
  EXPECT_NE(sections[2][2].find("Orig:x"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// The backend and target-transform tunings see the training frame's shape,
// its target and weight columns counted, as their training shape.
TEST_F(DriverRules, TuningsTakeTheTrainingFramesShape) {
  RundriverArgs args;
  RundriverState st;
  st.data.train_dt_shape = {120, 7};
  st.data.weight_column = "w";
  const BackendTuningArgs a = backend_tuning_args(args, st);
  EXPECT_EQ(a.train_shape, (std::optional<genes::TrainShape>(genes::TrainShape{120, 7})));
  EXPECT_EQ(a.shape, (std::vector<std::int64_t>{120, 7}));
  // The target-transform tuning likewise.
  st.evolution.xgb_params = Value::dict({{Value("booster"), Value("gbtree")}});
  const TargetTransformTuningArgs t = target_transform_tuning_args(args, st);
  EXPECT_EQ(t.train_shape, (std::optional<genes::TrainShape>(genes::TrainShape{120, 7})));
  // And the model and feature tuning.
  const TuneParamsArgs p = param_tuning_args(args, st);
  EXPECT_EQ(p.population.train_shape, (std::optional<genes::TrainShape>(genes::TrainShape{120, 7})));
  EXPECT_EQ(p.run.train_shape, (std::optional<genes::TrainShape>(genes::TrainShape{120, 7})));
}

// The warning after the backend tuning follows whether the chosen
// parameters ask for GPUs (more than 0), with GPUs not switched off and a
// model other than FTRL.
TEST_F(DriverRules, BackendGpuWarningFollowsTheParametersAskingForGpus) {
  const auto params = [](const Value& n_gpus, const char* booster) {
    return Value::dict({{Value("n_gpus"), n_gpus}, {Value("booster"), Value(booster)}});
  };
  const struct {
    Value param;
    bool disable_gpus;
    bool warns;
  } cases[] = {
      {.param = params(Value(0), "gbtree"), .disable_gpus = false, .warns = true},
      {.param = params(Value(1), "gbtree"), .disable_gpus = false, .warns = false},
      {.param = params(Value(-1), "gbtree"), .disable_gpus = false, .warns = true},
      {.param = params(Value(0.5), "lightgbm"), .disable_gpus = false, .warns = false},
      {.param = params(Value(0), "ftrl"), .disable_gpus = false, .warns = false},
      {.param = params(Value(0), "gbtree"), .disable_gpus = true, .warns = false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(backend_leaves_gpus_off(c.param, c.disable_gpus), c.warns) << core::py_repr(c.param);
  EXPECT_THROW(backend_leaves_gpus_off(Value::dict({{Value("booster"), Value("gbtree")}}), false), KeyError);
}

// The final phase refuses a classification whose labels are no longer the
// mapping the target check made (the model would name its classes wrongly),
// once the best individual's provenance is logged; a search that left no
// best individual has no final model to check.
TEST_F(DriverRules, FinalPhaseRefusesAChangedLabelMapping) {
  const std::vector<std::string> made = {"no", "yes"};
  const std::vector<std::vector<std::string>> changed = {{"yes", "no"}, {"no"}, {"no", "yes", "maybe"}, {}};
  RundriverArgs args;
  args.classification = true;
  struct Lines : logging::Handler {
    std::string text;
    void emit(const logging::LogRecord& r, const std::string&) override { text += r.message + "\n"; }
  };
  const auto lines = std::make_shared<Lines>();
  const auto logger = logging::get_logger("driver_rules_label_mapping");
  logger->set_level(logging::log_levels::DATA);
  logger->propagate = false;
  logger->add_handler(lines);
  for (const auto& labels : changed) {
    RundriverState st;
    st.logger = logger;
    st.data.orig_label_classes = made;
    st.data.label_classes = labels;
    st.evolution.population = {std::make_shared<evolution::Individual>()};
    st.evolution.best_id = 0;
    try {
      phase_final(args, st);
      ADD_FAILURE() << labels.size() << " labels passed";
    } catch (const AssertionError& e) {
      EXPECT_EQ(e.message(), "internal error: original LabelEncoder for classification mapping was modified");
    }
  }
  EXPECT_NE(lines->text.find("Individual 0 (best: 0) for final model is not derived from Vennel brain cache"),
            std::string::npos)
      << lines->text;
  RundriverState none;
  none.task = std::make_shared<NoOpTask>();
  none.data.orig_label_classes = made;
  none.data.label_classes = changed[0];
  EXPECT_NO_THROW(phase_final(args, none));
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// A regression's target transform is tuned only while the task is not
// aborted: aborted at the first question, the run says no tuning was done;
// aborted by the second one, right before the tuning, it writes nothing.
TEST_F(DriverRules, TargetTransformTuningAsksTwiceForAnAbort) {
  struct AbortAfter : RundriverTask {
    explicit AbortAfter(int n) : answers_left(n) {}
    bool is_aborted() override { return answers_left-- <= 0; }
    void sync(const std::string&, const Value&) override {}
    void flush() override {}
    int answers_left;
  };
  for (const int false_answers : {0, 1}) {
    SCOPED_TRACE(false_answers);
    const std::filesystem::path d = dir_ / ("tt" + std::to_string(false_answers));
    std::filesystem::create_directories(d);
    RundriverArgs args;
    args.classification = false;
    args.auto_tune_target_transform = true;
    RundriverState st;
    st.setup.tmp_dir = d.string();
    st.data.num_classes = 1;
    st.task = std::make_shared<AbortAfter>(false_answers);
    tune_target_transform_step(args, st);
    const auto board = d / "target_transform_tuning_leaderboard.txt";
    EXPECT_EQ(std::filesystem::exists(board), false_answers == 0);
    EXPECT_EQ(st.evolution.iter_num, 0);
  }
}

}  // namespace
}  // namespace vennelcore::experiment
