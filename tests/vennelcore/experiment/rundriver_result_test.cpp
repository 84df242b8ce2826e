// The experiment's result record and the progress report's score tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/version.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/experiment/driver/result.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/experiment/outputs/summary.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

// This score is set but cannot be ranked, a different case from an empty optional, which leaves
// the score unset. NaN compares unequal to itself, so the tests look for it with std::isnan
// instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixture that builds small individuals, schema records and a filled result record. Individuals
// receive the gene pool as a raw pointer, so the pool lives in the fixture and outlasts the
// individuals that a test body holds.
class ResultRecord : public testing::EngineTest {
 protected:
  // An individual of one filter gene on "x1", scored as given (none: no score).
  evolution::IndividualPtr individual(std::optional<double> score, const std::string& booster = "gbtree") {
    // Built at the first call and shared by the individuals the test makes afterwards. Replacing
    // it while individuals exist would leave them with a dangling pointer.
    if (!pool_)
      pool_ =
          std::make_unique<genes::GenePool>(genes::GenePool::make({.nclasses = 2,
                                                                   .interpretability = 5,
                                                                   .col_dict = columns_,
                                                                   .train_shape = genes::TrainShape{80, 2}}));
    // The column map is copied for each individual, while the pool is lent through pool_.get()
    // without ownership.
    auto ind = evolution::Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns_),
                                            .num_classes = 2,
                                            .genepool = pool_.get(),
                                            .target = std::string("y"),
                                            .activate = false,
                                            .seed = 3,
                                            .accuracy = 5,
                                            .time_tolerance = 5,
                                            .interpretability = 5,
                                            .train_shape = genes::TrainShape{80, 2}});
    // The single gene is added by hand, so the genome has a known size of one and reads x1 alone.
    // The save and load test relies on that size.
    ind->genome.add(
        std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                      ValueMap{{Value("num_cols"), Value::list({Value("x1")})},
                                               {Value("output_features_to_drop"), Value::list()}}),
        "", false);
    // The booster decides the model type that the progress report shows: "gblinear" comes out as
    // GLMModel, "gbtree" as XGBoostModel.
    ind->set_special_parms(Value::dict({{Value("booster"), Value(booster)}}));
    // The test is for presence, not for truth: a score of 0.0 or NaN is set, together with its
    // deviation, and an empty optional sets neither.
    if (score) {
      ind->set_score(*score);
      ind->set_score_sd(0.01);
    }
    return ind;
  }

  // An individual that reads x1 and x2.
  evolution::IndividualPtr individual_reading_x2(double score) {
    // The x2 gene is added beside the x1 gene that individual() gives, so x1 is still read. A
    // population of both kinds therefore names x1 twice.
    auto ind = individual(score);
    ind->genome.add(
        std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                      ValueMap{{Value("num_cols"), Value::list({Value("x2")})},
                                               {Value("output_features_to_drop"), Value::list()}}),
        "", false);
    return ind;
  }

  // Training-schema records of x3, x2, a weight w, x1 and the target y.
  static std::vector<records::RecordPtr> schema_columns() {
    // The order is neither alphabetical nor the order in which genes read the columns, so a schema
    // that sorted its columns would be noticed.
    std::vector<records::RecordPtr> columns;
    for (const char* name : {"x3", "x2", "w", "x1", "y"})
      columns.push_back(records::make_training_column({.name = name,
                                                       .raw_name = name,
                                                       .dtype = "float64",
                                                       .min = Value(0.0),
                                                       .max = Value(1.0),
                                                       .has_na = false,
                                                       .sample_levels = Value::list(),
                                                       .datetime_format = std::nullopt}));
    return columns;
  }

  // The arguments are positional and several neighbours share a type, so two swapped strings would
  // still compile. The optional records passed as nullptr or nullopt matter too: the round trip
  // expects them back as absent. The gap of 2 is a marker that the time-series record was kept.
  RundriverReturn record(const std::string& tmp_dir, evolution::Population pop = {}) {
    genes::TimeSeriesGeneInfo tsgi;
    tsgi.pred_gap = 2;
    return RundriverReturn("e1", "logs.zip", std::move(pop), 0, "best_individual.pickle", "summary.zip", 0.8,
                           0.01, records::two_point_roc(), records::empty_gain_lift(), nullptr, std::nullopt,
                           std::nullopt, nullptr, nullptr, nullptr, "AUC",
                           Value::dict({{Value("booster"), Value("gbtree")}}), tmp_dir, "u.pickle",
                           "f.pickle", std::nullopt, std::nullopt, std::vector<std::string>{"no", "yes"},
                           std::vector<std::string>{"id"}, tsgi);
  }

  // Genes know x1 and x2 alone. The x3, w and y of schema_columns() exist just as schema records.
  genes::ColumnMap columns_{{"numeric", {"x1", "x2"}}};
  std::unique_ptr<genes::GenePool> pool_;
};

// One record is built before the file exists and is then asked before the write, after it and
// after the removal. A frame cached at construction or at first access would fail one of the
// three.
TEST_F(ResultRecord, PredictionFilesAreReadFromTheDirectoryOnEachAccess) {
  const fs::path exp = dir_ / "exp";
  fs::create_directories(exp);
  // A relative directory: the derived paths are absolute, the directory stays as given.
  const std::string rel = fs::relative(exp, fs::current_path()).string();
  const RundriverReturn r = record(rel);
  EXPECT_EQ(r.tmp_dir(), rel);
  // A relative path between two directories can start with ".." parts, which fs::absolute keeps.
  // lexically_normal folds them by text alone, giving the plain form that the derived paths must
  // equal.
  const fs::path abs = fs::absolute(rel).lexically_normal();
  EXPECT_EQ(r.train_preds_csv(), (abs / "train_preds.csv").string());
  EXPECT_EQ(r.valid_preds_csv(), (abs / "valid_preds.csv").string());
  EXPECT_EQ(r.test_preds_path(), (abs / "test_preds.bin").string());
  // No file: no frame, while the CSV path is still given.
  EXPECT_FALSE(r.valid_preds_df());
  fk::Frame f;
  f.set_column("p", fk::Column::from_vector(std::vector<double>{0.1, 0.9, 0.4}));
  storage::write_dataframe(f, (exp / "valid_preds.bin").string());
  const auto first = r.valid_preds_df();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nrows(), 3u);
  // Another component deletes the file: the record follows the disk.
  fs::remove(exp / "valid_preds.bin");
  EXPECT_FALSE(r.valid_preds_df());
  EXPECT_FALSE(r.test_preds_df());
  EXPECT_EQ(r.scorer(), "AUC");
  EXPECT_EQ(r.xgb_params()->get(Value("booster")).as_string(), "gbtree");
  // An empty directory is the working directory.
  const RundriverReturn here = record("");
  EXPECT_EQ(here.tmp_dir(), "");
  EXPECT_EQ(here.train_preds_path(), (fs::current_path() / "train_preds.bin").string());
}

// Checks a round trip through one file: the individuals with scores and genomes, the curves, the
// parameters and the labels. Fields that were empty must come back empty instead of as default
// records.
TEST_F(ResultRecord, SavedWholeAndLoadedBack) {
  const RundriverReturn r = record((dir_ / "exp").string(), {individual(0.7), individual(0.6)});
  const std::string path = (dir_ / "rundriver_result.pickle").string();
  storage::save_obj(r, path);
  const auto back = storage::load_obj<RundriverReturn>(path);
  EXPECT_EQ(back.experiment_id(), "e1");
  EXPECT_EQ(back.path_to_logfile(), "logs.zip");
  ASSERT_EQ(back.population().size(), 2u);
  EXPECT_EQ(back.population()[0]->score(), 0.7);
  EXPECT_EQ(back.population()[1]->genome.size(), 1u);
  EXPECT_EQ(back.best_individual_id(), 0);
  ASSERT_TRUE(back.valid_roc());
  EXPECT_EQ(back.valid_roc()->kind_name(), "ROC");
  EXPECT_EQ(back.valid_roc()->get("auc"), Value(0.5));
  ASSERT_TRUE(back.valid_gains());
  EXPECT_EQ(back.valid_gains()->kind_name(), "GainLift");
  EXPECT_FALSE(back.valid_act_vs_pred());
  EXPECT_FALSE(back.test_roc());
  EXPECT_FALSE(back.test_score());
  ASSERT_TRUE(back.xgb_params());
  EXPECT_EQ(back.xgb_params()->get(Value("booster")).as_string(), "gbtree");
  EXPECT_EQ(*back.labels(), (std::vector<std::string>{"no", "yes"}));
  EXPECT_EQ(back.ids_cols(), (std::vector<std::string>{"id"}));
  ASSERT_TRUE(back.tsgi());
  EXPECT_EQ(back.tsgi()->pred_gap, 2);
  // This path is derived from the directory, so equality shows that the directory survived the
  // round trip.
  EXPECT_EQ(back.train_preds_path(), r.train_preds_path());
  EXPECT_EQ(back.fitted_model_path(), "f.pickle");
}

// Exercises which individuals go into the score table beside the best one. The best is left out by
// address, and the "RelBest" hint also drops scores too far from it.
TEST_F(ResultRecord, ScoreTableMembers) {
  // `scores` and `selected` run in parallel. Entry i describes pop[i + 1], because the best
  // individual takes place 0.
  struct Case {
    const char* name;
    std::optional<std::string_view> hint;
    bool maximize;
    double best;
    std::vector<std::optional<double>> scores;
    std::vector<bool> selected;
  };
  // With "RelBest" the bound is half the best score when higher is better and twice the best when
  // lower is better, and the bound itself is out. For a best of 0.8 it is 0.4: 0.41 stays, 0.4
  // goes. For a best of 1.0 it is 2.0: 1.99 stays, 2.0 goes. A best of 0 gives a bound of 0, which
  // even an equal score of 0.0 fails. NaN and missing scores drop out here, yet stay with no hint,
  // as NaN does with "CapPercentage".
  const std::vector<Case> cases = {
      {"RelBest, higher better",
       "RelBest",
       true,
       0.8,
       {0.41, 0.4, kNaN, std::nullopt},
       {true, false, false, false}},
      {"RelBest, lower better", "RelBest", false, 1.0, {1.99, 2.0, kNaN}, {true, false, false}},
      {"RelBest, lower better, best 0", "RelBest", false, 0.0, {0.0, 0.5}, {false, false}},
      {"no hint", std::nullopt, true, 0.8, {0.1, kNaN, std::nullopt}, {true, true, true}},
      {"CapPercentage", "CapPercentage", false, 0.8, {100.0, kNaN}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto best = individual(c.best);
    evolution::Population pop{best};
    for (const auto& s : c.scores) pop.push_back(individual(s));
    const auto members = score_table_members(pop, best.get(), c.best, c.maximize, c.hint);
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      // Membership is looked up by pointer, since individuals of equal score must be told apart.
      const bool in = std::find(members.begin(), members.end(), pop[i + 1].get()) != members.end();
      EXPECT_EQ(in, c.selected[i]) << i;
    }
    EXPECT_EQ(std::find(members.begin(), members.end(), best.get()), members.end());
  }
  // A separate copy of the best individual is another individual.
  const auto best = individual(0.8);
  // The copy has the same score and genes at another address, so the one remaining member shows
  // that exclusion goes by identity, not by equal content.
  const auto copy = best->deepcopy();
  EXPECT_EQ(score_table_members({best, copy}, best.get(), 0.8, true, std::nullopt).size(), 1u);
}

TEST_F(ResultRecord, ScoresTableHoldsEveryReportThenTheBestHistory) {
  const PlotList plot_df = {{{0.5, "XGBoostModel", 0}, {0.6, "GLMModel", 0}, {kNaN, "XGBoostModel", 0}},
                            {},
                            {{0.7, "XGBoostModel", 1}, {0.65, "XGBoostModel", 1}}};
  // The three reports hold 3, 0 and 2 rows, so five plotted rows come first, and the three history
  // entries follow as rows 5 to 7. An empty report adds no row.
  const auto t = scores_table(plot_df, {0.6, 0.7, std::nullopt}, {"[XGBoost]", "[XGBoost]", "[GLM]"});
  EXPECT_EQ(t->get("best"), Value::list({0, 0, 0, 0, 0, 1, 1, 1}));
  // Plotted rows carry the iteration stored in them (0, 0, 0, 1, 1), while history rows are
  // numbered by their place in the history (0, 1, 2).
  EXPECT_EQ(t->get("iteration"), Value::list({0, 0, 0, 1, 1, 0, 1, 2}));
  EXPECT_EQ(t->get("score").size(), 8u);
  // Row 7 is history entry 2, whose score is missing. It becomes a null value and keeps its row,
  // so the columns stay equally long.
  EXPECT_EQ(t->get("score").at(7), Value());
  EXPECT_EQ(t->get("model_types").at(7), Value("[GLM]"));
}

// A task whose abort flag the test sets; it records what it is sent.
class FlagTask : public RundriverTask {
 public:
  bool is_aborted() override { return aborted_flag; }
  // The string argument is dropped and the progress value kept, so a test can count the reports
  // that were really sent.
  void sync(const std::string&, const Value& progress) override { sent.push_back(progress); }
  void flush() override {}
  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task>"; }
  bool aborted_flag = false;
  std::vector<Value> sent;
};

// The cases fix the order of steps in a report: the best individual's score is checked first, then
// the abort flag, and after that the report adds to plot_df and sends. Moving the abort check to
// the front would hide an invalid best score in an aborted run.
TEST_F(ResultRecord, ProgressReportChecksThenSendsTheWholeRecord) {
  IterationRecord rec;
  rec.population = {individual(0.9), individual(0.7, "gblinear"), individual(std::nullopt)};
  rec.best_id = 0;
  rec.best_model_type = "XGBoostModel";
  // Two history entries for two iterations. With the two plotted members they make the four table
  // rows whose "best" column reads 0, 0, 1, 1.
  const ScoreHistory best_scores{0.8, 0.9};
  const std::vector<std::string> best_types{"XGBoostModel", "XGBoostModel"};
  PlotList plot_df;
  // The input points at rec, the histories and plot_df instead of owning them. They must outlive
  // it, and later changes to rec reach the next report without building the input again.
  ProgressInput in{.experiment_id = "e1",
                   .score_f_name = "AUC",
                   .maximize = true,
                   .iter_num = 1,
                   .iterations = 3,
                   .total_num_models_trained = 30,
                   .total_num_models_to_train = 120,
                   .best = &rec,
                   .best_scores = &best_scores,
                   .best_types = &best_types,
                   .plot_df = &plot_df};
  FlagTask task;
  {
    SCOPED_TRACE("an aborted task: nothing reported, nothing kept");
    task.aborted_flag = true;
    // A null value is the sign of an aborted report. The best score is valid here, so the flag
    // alone stops it.
    EXPECT_TRUE(report_progress_rundriver(task, {}, in).is_null());
    EXPECT_TRUE(plot_df.empty());
    EXPECT_TRUE(task.sent.empty());
    task.aborted_flag = false;
  }
  const Value data = report_progress_rundriver(task, {}, in);
  ASSERT_EQ(task.sent.size(), 1u);
  ASSERT_EQ(plot_df.size(), 1u);
  // AUC has no hint: both other members are plotted, the unscored one as NaN.
  ASSERT_EQ(plot_df[0].size(), 2u);
  // The best individual, member 0, is not plotted, so row 0 is member 1, the "gblinear" one.
  EXPECT_EQ(plot_df[0][0].model_type, "GLMModel");
  EXPECT_EQ(plot_df[0][0].iter, 1);
  EXPECT_TRUE(std::isnan(plot_df[0][1].score));
  // Progress is the share of models trained, 30 / 120 = 0.25, and not the iteration share of
  // iter_num and iterations.
  EXPECT_EQ(data.get(Value("progress")), Value(0.25));
  EXPECT_EQ(data.get(Value("scores")).get(Value("best")), Value::list({0, 0, 1, 1}));
  EXPECT_EQ(data.get(Value("message")).as_string(),
            "Scored 30/120 models on 0 features.  Last Scored [GLM, XGBoost]");
  // The best individual has no curves: the empty records stand in.
  EXPECT_TRUE(data.get(Value("roc")).is_dict());
  EXPECT_TRUE(data.get(Value("roc")).get(Value("auc")).is_null());
  EXPECT_TRUE(data.get(Value("gains")).get(Value("gains")).empty());
  EXPECT_TRUE(data.get(Value("act_vs_pred")).get(Value("actual")).empty());
  // The deviation is the best individual's own, an infinite one too.
  rec.population[0]->set_score_sd(std::numeric_limits<double>::infinity());
  // Just the score has to be finite. An infinite deviation is passed on instead of being refused.
  EXPECT_EQ(report_progress_rundriver(task, {}, in).get(Value("score_sd")),
            Value(std::numeric_limits<double>::infinity()));
  // Each report that goes through appends an entry to plot_df. This removes the one from the extra
  // report, leaving a single entry again.
  plot_df.pop_back();
  // The best individual's importance table comes last of three.
  EXPECT_EQ(data.get(Value("importances")).size(), 3u);
  // A scorer the catalogue does not hold is its KeyError.
  ProgressInput unknown = in;
  // The change is made on a copy, so `in` keeps its known scorer for the cases below. The copy
  // still points at the same rec and plot_df.
  unknown.score_f_name = "NOSUCHSCORER";
  EXPECT_THROW(report_progress_rundriver(task, {}, unknown), KeyError);
  // A best individual without a finite score fails, aborted task or not.
  for (const std::optional<double> bad : {std::optional<double>(kNaN), std::optional<double>(),
                                          std::optional<double>(std::numeric_limits<double>::infinity())}) {
    // The best is replaced on each pass by one whose score is NaN, missing or infinite. The input
    // sees it through its pointer to rec.
    rec.population[0] = individual(bad);
    task.aborted_flag = true;
    // A try block is used so that the message can be examined as well as the type. Only the start
    // is compared, because the rest depends on the bad score. ADD_FAILURE catches a report that
    // returns normally.
    try {
      report_progress_rundriver(task, {}, in);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message().rfind("Best individual has invalid score: ", 0), 0u) << e.message();
    }
  }
}

// The lines a report writes through its logger.
class ReportLines : public logging::Handler {
 public:
  // Level and message pairs in the order they were emitted, so a test can also ask which line came
  // last.
  std::vector<std::pair<int, std::string>> lines;
  // Both level and full text must match. A message that ends in a space, as the target transform
  // line does, has to be given with that space.
  bool has(int level, const std::string& text) const {
    return std::find(lines.begin(), lines.end(), std::make_pair(level, text)) != lines.end();
  }

 protected:
  // Stores the message held by the record and ignores the string passed beside it, so expectations
  // do not depend on that second text.
  void emit(const logging::LogRecord& r, const std::string&) override {
    lines.emplace_back(r.levelno, r.message);
  }
};

// After the score lines the report names the best individual's target
// transform (DEBUG) and, with `debug_indiv` on, its genome (DATA).
TEST_F(ResultRecord, ProgressReportLogsTheTargetTransformAndTheGenomeOnRequest) {
  IterationRecord rec;
  rec.population = {individual(0.9)};
  rec.population[0]->target_transformer =
      std::make_shared<TargetTransformerStep>(std::make_shared<TargetTransformer_log>());
  rec.best_id = 0;
  rec.best_model_type = "XGBoostModel";
  // No histories and no plot_df are given: a report must manage without them and still write its
  // log lines.
  const ProgressInput in{.experiment_id = "e1", .score_f_name = "AUC", .maximize = true, .best = &rec};
  auto logger = std::make_shared<logging::Logger>("report", nullptr);
  // The low threshold lets both DEBUG and DATA lines through to the handler. With a higher one the
  // missing genome line would prove nothing about `debug_indiv`.
  logger->set_level(1);
  auto kept = std::make_shared<ReportLines>();
  logger->add_handler(kept);
  NoOpTask task;
  // The expected text is put together from the individual itself, so the test does not fix how a
  // genome is printed.
  const std::string genome_line =
      "Best individual has genome of length=" + std::to_string(rec.population[0]->get_genome_len()) +
      " and genes " + rec.population[0]->genome.repr();
  set("debug_indiv", Value(false));
  report_progress_rundriver(task, logger, in);
  EXPECT_TRUE(kept->has(logging::log_levels::DEBUG, "Target transform: TargetTransformer_log "));
  EXPECT_FALSE(kept->has(logging::log_levels::DATA, genome_line));
  // Without clearing, lines of the first report could satisfy the checks on the second.
  kept->lines.clear();
  set("debug_indiv", Value(true));
  // An individual without a transformer must still yield the line, with "NoneType" in place of a
  // name.
  rec.population[0]->target_transformer = nullptr;
  report_progress_rundriver(task, logger, in);
  EXPECT_TRUE(kept->has(logging::log_levels::DEBUG, "Target transform: NoneType "));
  ASSERT_FALSE(kept->lines.empty());
  // Comparing with the last entry pins the place of the genome line: it closes the report's log
  // output.
  EXPECT_EQ(kept->lines.back(), std::make_pair(int{logging::log_levels::DATA}, genome_line));
}

// A tuning batch of one member whose best individual comes from an earlier
// batch: the batch is plotted whole and only its member was last scored.
TEST_F(ResultRecord, TuningReportCountsOnlyTheBatchNotThePrependedBest) {
  IterationRecord rec;
  rec.population = {individual(0.9), individual(0.7, "gblinear")};
  // Tells the report that member 0 was put in front of the batch and does not belong to it. Here
  // the batch is then the single "gblinear" member.
  rec.best_prepended = true;
  rec.best_id = 0;
  rec.best_model_type = "XGBoostModel";
  PlotList plot_df;
  const ProgressInput in{.report_type = std::string(kParamFeatureTuningDesc),
                         .experiment_id = "e1",
                         .score_f_name = "AUC",
                         .maximize = true,
                         .iter_num = 0,
                         .best = &rec,
                         .plot_df = &plot_df};
  NoOpTask task;
  const Value data = report_progress_rundriver(task, {}, in);
  ASSERT_EQ(plot_df.size(), 1u);
  ASSERT_EQ(plot_df[0].size(), 1u);
  EXPECT_EQ(plot_df[0][0].model_type, "GLMModel");
  // The best is an XGBoost model, so its absence from the brackets shows that it was not counted
  // as last scored.
  EXPECT_EQ(data.get(Value("message")).as_string(), "Scored 0/0 models on 0 features.  Last Scored [GLM]");
  // Without the flag the best is a member of the batch: the first batch of
  // two members loses its first plotted row.
  rec.best_prepended = false;
  // plot_df is emptied so that the second report again counts as the first batch and its entry
  // lands at index 0.
  plot_df.clear();
  report_progress_rundriver(task, {}, in);
  // Of two members the best is not plotted and the one remaining row is dropped, which leaves an
  // empty entry. The entry itself is still appended, otherwise at(0) would throw.
  EXPECT_TRUE(plot_df.at(0).empty());
}

// A lag-based time series' pipeline first turns its time column into period
// labels, whatever its genes read: the final model is handed that column
// (and the scoring schema lists it) also when no gene reads it.
TEST_F(ResultRecord, ATimeSeriesPipelineReadsItsTimeColumnWhateverItsGenesRead) {
  auto enc = std::make_shared<transformers::DateTimeLabelEncoder>("t", 1.0);
  // The encoder is fitted on four periods, 0 to 3, before the time-series record takes it over.
  enc->fit(framekit::Frame{{"t", framekit::Column::from_vector(std::vector<std::int64_t>{0, 1, 2, 3})}});
  auto tsgi = std::make_shared<genes::TimeSeriesGeneInfo>(genes::TimeSeriesGeneInfo::make(
      {.dtlabel_encoder = enc, .tgc = {"t"}, .lag_sizes = {4, 5}, .lag_feature = "y", .target = "y"}));
  // A local pool, separate from the fixture's, because this one carries the time-series record. It
  // is declared before the individual that points at it and so is destroyed after it.
  const genes::GenePool pool = genes::GenePool::make({.nclasses = 1,
                                                      .interpretability = 5,
                                                      .tsgi = tsgi,
                                                      .col_dict = columns_,
                                                      .train_shape = genes::TrainShape{80, 2}});
  auto ind = evolution::Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns_),
                                          .genepool = &pool,
                                          .activate = false,
                                          .seed = 3,
                                          .interpretability = 5,
                                          .tsgi = tsgi,
                                          .train_shape = genes::TrainShape{80, 2}});
  ind->target = "y";
  // The only gene reads x1, and "t" is not in the column map either. The "t" in the result can
  // therefore come from nothing but the time-series record.
  ind->genome.add(std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                                ValueMap{{Value("num_cols"), Value::list({Value("x1")})},
                                                         {Value("output_features_to_drop"), Value::list()}}),
                  "", false);
  EXPECT_EQ(population_input_features({ind}), (std::vector<std::string>{"t", "x1"}));
}

TEST_F(ResultRecord, ScoringSchemaKeepsTheColumnsThePipelineReads) {
  // Genes of two individuals read x1 (twice) and x2; the data also hold x3,
  // a weight column and the target. The weight column is listed, a fold
  // column the data lack is not.
  auto a = individual(0.8);
  auto b = individual_reading_x2(0.7);
  // The individual that also reads x2 comes first, and x1 is read by both, yet the result below
  // names each column once with x1 in front.
  const evolution::Population pop{b, a};
  EXPECT_EQ(population_input_features(pop), (std::vector<std::string>{"x1", "x2"}));
  const std::vector<records::RecordPtr> columns = schema_columns();
  // The schema records are passed by pointer, so `columns` must stay alive until the last
  // make_scoring_schema call below.
  ScoringSchemaInputs in{.columns_for_schema = &columns,
                         .input_features = population_input_features(pop),
                         .special_cols = {"y", "w", "f"},
                         .transformed_features = Value::list({Value("0_x1")}),
                         .target = "y",
                         .classification = true,
                         .labels = std::vector<std::string>{"no", "yes"},
                         .missing_values = Value::list({Value(""), Value("NA")})};
  const std::string path = (dir_ / "schema.pickle").string();
  write_scoring_schema(*make_scoring_schema(in), path);
  const auto schema = records::Record::load("ModelTrainingSchema", storage::load_obj<Value>(path));
  // The data's order, not the genes'; the target's record comes too.
  std::vector<std::string> kept;
  for (const auto& c : schema->get("columns").as_sequence())
    kept.push_back(records::read_record(c, "TrainingColumn")->get("name").as_string());
  // From the data's x3, x2, w, x1, y just x3 goes, being neither read by a gene nor a special
  // column. "f" is special but has no record, so it leaves no entry.
  EXPECT_EQ(kept, (std::vector<std::string>{"x2", "w", "x1", "y"}));
  EXPECT_EQ(schema->get("target"), Value("y"));
  EXPECT_EQ(schema->get("labels"), Value::list({Value("no"), Value("yes")}));
  EXPECT_EQ(schema->get("transformed_columns"), Value::list({Value("0_x1")}));
  // A regression without labels keeps none.
  in.classification = false;
  in.labels.reset();
  // Missing labels are stored as null, which differs from an empty list.
  EXPECT_TRUE(make_scoring_schema(in)->get("labels").is_null());
}

// The timing block merges the two scorer builds into one line, at the later
// one's place and only when both ran; a failed run shows no score lines.
TEST_F(ResultRecord, SummaryTimingBlockScoresAndOutcome) {
  // Gives a timer that has run and stopped. One that is merely constructed stands for a stage that
  // did not run and gets no line.
  auto stopped = [](const std::string& name) {
    Timer t(name);
    t.start();
    t.stop();
    return t;
  };
  // The two scorer builds stand on either side of "Feature evolution". The merged line can then
  // show which place it takes: third, after that stage, where the later build stood.
  Timers timers{stopped("Data preparation"), stopped(std::string(vexo_timer_key)),
                stopped("Feature evolution"), stopped(std::string(python_timer_key))};
  // The timers are attached by pointer, so removing one later changes what the next summary sees.
  // The directory given here is also where "timing.json" is written.
  SummaryInput in;
  in.tmp_dir = dir_.string();
  in.experiment_id = "e1";
  in.score_f_name = "AUC";
  in.timers = &timers;
  in.valid_score = 0.123456;
  in.valid_sd = 0.0012;
  // Joins the general lines and the score lines in that order. front() is then the experiment
  // line, and back() closes the whole summary.
  auto lines_of = [](const Summary& s) {
    std::vector<std::string> all = s.lines;
    all.insert(all.end(), s.score_lines.begin(), s.score_lines.end());
    return all;
  };
  // Returns an iterator to the first line with the given prefix, so the lines after it can be
  // reached by index. The vector passed in must outlive that iterator.
  auto find = [](const std::vector<std::string>& v, const std::string& prefix) {
    return std::find_if(v.begin(), v.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // The target line names the target as given: the files and the server
  // keep the user's name, the console escapes what would steer a terminal.
  in.classes = 2;
  // A hex escape takes in as many hex digits as follow it. The "]" and the "y" are not hex digits,
  // so the escapes end where intended.
  in.target = "a\x1b]0;t\x07y";
  const Summary first = make_experiment_summary(in, {});
  EXPECT_NE(std::find(first.lines.begin(), first.lines.end(), "  Target column: a\x1b]0;t\x07y (binary)"),
            first.lines.end());
  // A scheme not chosen yet and a column count not made yet are None in the map.
  EXPECT_TRUE(first.msg_dict.at(Value("num_validation_splits")).is_null());
  EXPECT_TRUE(first.msg_dict.at(Value("ncol_effective")).is_null());
  const std::vector<std::string> all = lines_of(first);
  EXPECT_EQ(all.front().rfind("Experiment: e1, ", 0), 0u);
  EXPECT_EQ(all.front().substr(all.front().size() - core::kEngineVersion.size()), core::kEngineVersion);
  const auto timing = find(all, "Timing:");
  ASSERT_NE(timing, all.end());
  // An ASSERT, because the checks below index three lines past the header.
  ASSERT_LT(timing + 3, all.end());
  EXPECT_EQ(timing[1].rfind("  Data preparation: ", 0), 0u);
  EXPECT_EQ(timing[2].rfind("  Feature evolution: ", 0), 0u);
  EXPECT_EQ(timing[3].rfind("  Python / VEXO scorer building: ", 0), 0u) << timing[3];
  EXPECT_NE(timing[3].find(" / "), std::string::npos);
  EXPECT_EQ(find(all, "  Vexo scorer building"), all.end());
  // The score 0.123456 is shown rounded as 0.12346, while the deviation 0.0012 keeps its digits.
  EXPECT_NE(std::find(all.begin(), all.end(), "Validation score: AUC = 0.12346 +/- 0.0012 (final pipeline)"),
            all.end());
  // One scorer build alone: no line for it, yet "timing.json" keeps it.
  timers.pop_back();
  const std::vector<std::string> one = lines_of(make_experiment_summary(in, {}));
  EXPECT_EQ(find(one, "  Python / VEXO"), one.end());
  EXPECT_EQ(find(one, "  Vexo scorer building"), one.end());
  std::ifstream json(dir_ / "timing.json");
  // The extra parentheses around the first iterator are needed: without them this would declare a
  // function instead of reading the file.
  const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"Vexo scorer building\": {\"length\": "), std::string::npos) << text;
  // The scorer build as the only stopped stage: the header alone.
  Timers scorer_only{Timer("Data preparation"), stopped(std::string(python_timer_key))};
  // A copy of the input with its own timers, so `in` keeps its list for the failure cases below.
  SummaryInput bare = in;
  bare.timers = &scorer_only;
  const std::vector<std::string> header_only = lines_of(make_experiment_summary(bare, {}));
  const auto header = find(header_only, "Timing:");
  ASSERT_NE(header, header_only.end());
  // The line straight after the header is already the first score line, so the block has a header
  // and no rows. A lone scorer build counts as a stopped stage but is not listed.
  EXPECT_EQ(header[1].rfind("Validation score:", 0), 0u) << header[1];
  // With no stopped timer at all even the header is left out, unlike the case above.
  Timers none_stopped{Timer("Data preparation")};
  bare.timers = &none_stopped;
  const std::vector<std::string> no_block = lines_of(make_experiment_summary(bare, {}));
  EXPECT_EQ(find(no_block, "Timing:"), no_block.end());
  // A failed run: the masked failure closes the summary, without score lines.
  in.rundriver_failure = "no column <<<secret>>>";
  // The validation score is still set in the input, so its missing line is due to the failure
  // alone. The failure line keeps "no column " and loses the text between the triple brackets.
  const std::vector<std::string> failed = lines_of(make_experiment_summary(in, {}));
  EXPECT_EQ(find(failed, "Validation score:"), failed.end());
  EXPECT_EQ(find(failed, "Test score:"), failed.end());
  EXPECT_EQ(failed.back().rfind("Experiment failed: no column ", 0), 0u);
  EXPECT_EQ(failed.back().find("secret"), std::string::npos);
  in.aborted = true;
  // The failure text is still set here, so this shows that an abort takes precedence over a
  // failure in the closing line.
  EXPECT_EQ(lines_of(make_experiment_summary(in, {})).back(), "Experiment aborted by user.");
  // "timing.json" that cannot be written (here a folder holds its name) ends
  // the summary with the error: no lines come back.
  in.aborted = false;
  // Abort and failure are both cleared, so the error expected below can come from writing the file
  // alone.
  in.rundriver_failure.reset();
  // The earlier summaries left a regular file of this name, and a directory cannot be created
  // until it is gone.
  fs::remove(dir_ / "timing.json");
  fs::create_directory(dir_ / "timing.json");
  EXPECT_THROW(make_experiment_summary(in, {}), OSError);
  // The failed write must leave the folder in place instead of replacing it.
  EXPECT_TRUE(fs::is_directory(dir_ / "timing.json"));
}

// A plain TEST: the line is computed from the given host values, so no engine fixture is needed.
TEST(SummarySystemLine, MemoryGpusAndContainer) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  struct Case {
    HostSpecs host;
    bool disable_gpus;
    const char* line;
  };
  // Memory is rounded to whole GB with halves going to the even number: 15.5 and 16.5 both give
  // 16, and 15.49 gives 15. The GPU pair is usable / present, so two disabled ones read 0/2. The
  // plural follows the number present, hence "0/2 GPUs" but "0/0 GPU" and "1/1 GPU".
  const Case cases[] = {
      {{"Linux", 16 * kGiB, 8, 1}, false, "System specs: Linux, 16 GB, 8 CPU cores, 1/1 GPU"},
      {{"Docker/Linux", 64 * kGiB, 32, 2}, true, "System specs: Docker/Linux, 64 GB, 32 CPU cores, 0/2 GPUs"},
      {{"Linux", 15.5 * kGiB, 4, 0}, false, "System specs: Linux, 16 GB, 4 CPU cores, 0/0 GPU"},
      {{"Linux", 16.5 * kGiB, 4, 0}, false, "System specs: Linux, 16 GB, 4 CPU cores, 0/0 GPU"},
      {{"Linux", 15.49 * kGiB, 4, 3}, false, "System specs: Linux, 15 GB, 4 CPU cores, 3/3 GPUs"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_specs_line(c.host, c.disable_gpus), c.line);
}

}  // namespace
}  // namespace vennelcore::experiment
