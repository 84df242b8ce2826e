/*
 * Checks the report sections on fold splits, ROC metrics, gains, confusion matrices and final
 * scores. The fixture tests build their inputs in memory, hand a ReportWriter on a fresh directory
 * to a section function, then compare two outputs: the text collected in the writer and the JSON
 * sidecar in the directory. Text tables are taken apart by line and cell, sidecars by member
 * order, because column order is part of what is checked. The names passed to a section settle
 * both the wording of its title and the suffix of its file. The last tests need no directory: they
 * cover number alignment and reading curve records back.
 */
#include "vennelcore/report/writer/validation_sections.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/report/loaders/curve_records.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The order returned is the order in the file, because `Json` is the ordered variant. The default
// nlohmann type sorts its keys, which would make the column order checks meaningless.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// The trimmed cells of line `n` of a rendered text.
std::vector<std::string> header_cells(const std::string& text, std::size_t n) {
  std::stringstream in(text);
  std::string line;
  for (std::size_t i = 0; i <= n; ++i) std::getline(in, line);
  std::vector<std::string> out;
  std::stringstream cells(line);
  std::string cell;
  std::getline(cells, cell, '|');  // before the first bar
  // The closing bar ends the line, so no extra empty cell follows it: "| a | b |" gives "a" and
  // "b".
  while (std::getline(cells, cell, '|')) {
    const auto b = cell.find_first_not_of(' ');
    // A blank cell is kept as "" so that later cells hold their positions. For "   no " the first
    // non-blank is at 3 and the last at 4, so two characters are taken.
    out.push_back(b == std::string::npos ? "" : cell.substr(b, cell.find_last_not_of(' ') - b + 1));
  }
  return out;
}

// Gives every test its own empty directory and the means to inspect what a section wrote there.
class ValidationSections : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests within one process and the process id separates test programs
    // running side by side, so none sees another's files.
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("vz_report_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    // A directory of the same name may remain from an earlier process with the same id. Stale
    // files there would upset the checks that nothing was written.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool has(const std::string& name) const { return fs::exists(dir_ / name); }
  // A missing file reads as an empty string rather than an error. `json` then fails in the parser,
  // so an unwritten sidecar still fails its test.
  std::string read(const std::string& name) const {
    std::ifstream f(dir_ / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  Json json(const std::string& name) const { return Json::parse(read(name)); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Each call starts a writer with no text, but all writers of a test share the directory. Text
  // checks therefore start afresh while sidecars from earlier calls remain.
  ReportWriter writer() const { return ReportWriter(dir_.string()); }

  fs::path dir_;
};

// One set of three folds, each a pair of training and validation rows. The indices are all zero
// because just the lengths matter here: they become the 800 and 200 in the row-count columns.
experiment::FinalFoldSets three_folds() {
  experiment::FinalFoldSets sets(1);
  for (int k = 0; k < 3; ++k) sets[0].emplace_back(std::vector<std::int64_t>(800), std::vector<std::int64_t>(200));
  return sets;
}

TEST_F(ValidationSections, FoldSplitTableRowPerFold) {
  experiment::EnsembleReportInputs in;
  in.scorers = {"ACCURACY", "AUC"};
  in.ensemble_folds = three_folds();
  in.fold_scores = {0.87654321, 0.87654321, 0.87654321};
  in.fold_sds = {0.0123456, 0.0123456, 0.0123456};
  // Cells are stored by column and then by fold, so "0.7 +/- 0.03" is the ACCURACY of fold 2 and
  // belongs in the last row.
  in.fold_data = experiment::FoldScoreTable{
      .columns = {"ACCURACY", "AUC"},
      .cells = {{"0.9 +/- 0.01", "0.8 +/- 0.02", "0.7 +/- 0.03"},
                {"0.87654 +/- 0.012346", "0.87654 +/- 0.012346", "0.87654 +/- 0.012346"}}};
  ReportWriter w = writer();
  fold_split_section(w, in);
  const std::string& text = w.report_text();
  // `rfind` from position 0 can match just at the start, which makes it a prefix test: the text
  // opens with the table border.
  EXPECT_EQ(text.rfind("+-", 0), 0u) << "no title line";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(header_cells(text, 1), (std::vector<std::string>{"index", "Fold", "Train rows", "Validation rows",
                                                             "Validation score", "ACCURACY", "AUC"}));
  EXPECT_EQ(header_cells(text, 5), (std::vector<std::string>{"2", "2", "800", "200", "0.87654 +/- 0.012346",
                                                             "0.7 +/- 0.03", "0.87654 +/- 0.012346"}))
      << text;
  const Json j = json("ensemble_fold_data.json");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"index", "Fold", "Train rows", "Validation rows",
                                               "Validation score", "ACCURACY", "AUC"}));
  // The sidecar is laid out by column and then by row label, and the labels are strings even
  // though the rows are numbered.
  for (const std::string row : {"0", "1", "2"}) {
    EXPECT_EQ(j["index"][row], j["Fold"][row]);
    EXPECT_EQ(j["Train rows"][row], 800);
    EXPECT_EQ(j["Validation rows"][row], 200);
    EXPECT_EQ(j["Validation score"][row], "0.87654 +/- 0.012346");
    // Equal because the input gives AUC the same figures as the fold scores, not because one
    // column is copied from the other.
    EXPECT_EQ(j["AUC"][row], j["Validation score"][row]);
  }
  EXPECT_EQ(j["ACCURACY"]["1"], "0.8 +/- 0.02");
}

TEST_F(ValidationSections, FoldSplitTableEdges) {
  {
    // Folds alone are not enough: without the score table the section is skipped as a whole.
    SCOPED_TRACE("no fold data: no text, no file");
    experiment::EnsembleReportInputs in;
    in.ensemble_folds = three_folds();
    ReportWriter w = writer();
    fold_split_section(w, in);
    EXPECT_EQ(w.report_text(), "");
    EXPECT_TRUE(files().empty());
  }
  {
    SCOPED_TRACE("fold data without folds: headers only");
    experiment::EnsembleReportInputs in;
    in.scorers = {"AUC"};
    in.fold_data = experiment::FoldScoreTable{.columns = {"AUC"}, .cells = {{}}};
    ReportWriter w = writer();
    fold_split_section(w, in);
    const Json j = json("ensemble_fold_data.json");
    // Five fixed columns and one scorer make six members. Each is present as an empty object, so a
    // reader of the file still finds every column.
    EXPECT_EQ(keys(j).size(), 6u);
    for (const auto& [k, v] : j.items()) EXPECT_TRUE(v.is_object() && v.empty()) << k;
  }
  struct Bad {
    const char* name;
    std::vector<std::string> scorers;
    std::vector<double> scores;
    bool key_error;
  };
  // The two inputs fail differently. "F1" is a scorer with no column in the fold data, a missing
  // key; two scores for three folds run past the end of a list, a bad index.
  for (const Bad& c : {Bad{.name = "scorer without column", .scorers = {"AUC", "F1"}, .scores = {1, 1, 1},
                           .key_error = true},
                       Bad{.name = "fewer fold scores than folds", .scorers = {"AUC"}, .scores = {1, 1},
                           .key_error = false}}) {
    SCOPED_TRACE(c.name);
    experiment::EnsembleReportInputs in;
    in.scorers = c.scorers;
    in.ensemble_folds = three_folds();
    in.fold_scores = c.scores;
    in.fold_sds = {0, 0, 0};
    // The AUC column has a cell for each of the three folds, so in the second case the short score
    // list is the one thing wrong.
    in.fold_data = experiment::FoldScoreTable{.columns = {"AUC"}, .cells = {{"a", "b", "c"}}};
    ReportWriter w = writer();
    // The exception type is an argument of the macro and must be known at compile time, so the
    // flag has to choose between two statements.
    if (c.key_error)
      EXPECT_THROW(fold_split_section(w, in), KeyError);
    else
      EXPECT_THROW(fold_split_section(w, in), IndexError);
  }
}

// Builds a full statistics table with one row per threshold in `p`; `tp` must have the same
// length. The other counts are all 3 and the rates all 0.25, since the tests look at placement and
// formatting rather than at the statistics themselves.
metrics::CurveTable roc_table(std::vector<double> p, std::vector<double> tp) {
  metrics::CurveTable t;
  const std::size_t n = p.size();
  t.add_col("p", p);
  t.add_col("tp", tp);
  for (const char* c : {"tn", "fp", "fn"}) t.add_col(c, std::vector<double>(n, 3.0));
  for (const char* c : {"fpr", "tpr", "accuracy", "precision", "recall", "f1", "mcc"})
    t.add_col(c, std::vector<double>(n, 0.25));
  // A column the section does not know, there to show that it is left out of the report instead of
  // being printed.
  t.add_col("extra", std::vector<double>(n, 9.0));
  // Row labels run 3, 7, 11 and so on, so a section that numbered its rows from 0 instead of using
  // the table's labels would be noticed.
  for (std::size_t i = 0; i < n; ++i) t.index.emplace_back(static_cast<std::int64_t>(3 + 4 * i));
  return t;
}

TEST_F(ValidationSections, RocMetricsTable) {
  ReportWriter w = writer();
  // `true` selects the wording and the file suffix for a model trained without a holdout, hence
  // "without_validation" in the sidecar name below.
  roc_section(w, roc_table({0.1, 0.6}, {41.75, 12.0}), validation_names(true));
  const std::string& text = w.report_text();
  EXPECT_EQ(text.rfind("ROC metrics on validation (model trained on full training data - ensemble level 0) data:\n+-", 0),
            0u)
      << text;
  EXPECT_EQ(text.find("extra"), std::string::npos);
  // The statistics table's own row labels, gaps included; the count cut to its whole part.
  EXPECT_NE(text.find("|       3 |                     0.1 |               41 |"), std::string::npos) << text;
  EXPECT_NE(text.find("|       7 |"), std::string::npos);
  const Json j = json("ensemble_roc_without_validation.json");
  // The threshold is not a member of its own here: it serves as the row key inside each column,
  // where the text table shows it as a cell.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"True Positives", "True Negatives", "False Positives",
                                               "False Negatives", "False Positive Rate", "True Positive Rate",
                                               "Accuracy", "Precision", "Recall", "F1", "MCC"}));
  EXPECT_EQ(keys(j["True Positives"]), (std::vector<std::string>{"0.1", "0.6"}));
  // 41.75 becomes 41; rounding would give 42.
  EXPECT_EQ(j["True Positives"]["0.1"], 41);
  // The count must also be written as a JSON integer, as 41.0 would compare equal in the line
  // above.
  EXPECT_TRUE(j["True Positives"]["0.1"].is_number_integer());
  EXPECT_DOUBLE_EQ(j["MCC"]["0.6"].get<double>(), 0.25);

  ReportWriter t = writer();
  roc_section(t, roc_table({0.5}, {1}), {"test", "test"});
  EXPECT_EQ(t.report_text().rfind("ROC metrics on test data:\n", 0), 0u);
  EXPECT_TRUE(has("ensemble_roc_test.json"));
}

TEST_F(ValidationSections, RocMetricsSkipsAndFailures) {
  ReportWriter w = writer();
  roc_section(w, std::nullopt, validation_names(false));
  // A table with all its columns but no rows is treated like an absent one: no title, no file.
  roc_section(w, roc_table({}, {}), validation_names(false));
  EXPECT_EQ(w.report_text(), "");
  EXPECT_TRUE(files().empty());

  // Copies every column but "mcc" and keeps the row labels, so the missing column is the single
  // difference from a valid table. It has to raise an error rather than leave a gap in the report.
  metrics::CurveTable no_mcc = roc_table({0.2}, {1});
  metrics::CurveTable slim;
  for (std::size_t c = 0; c < no_mcc.cols(); ++c)
    if (no_mcc.columns[c] != "mcc") slim.add_col(no_mcc.columns[c], no_mcc.data[c]);
  slim.index = no_mcc.index;
  EXPECT_THROW(roc_section(w, slim, validation_names(false)), KeyError);
  // The sidecar keys rows by threshold, so a repeated threshold cannot be written.
  EXPECT_THROW(roc_section(w, roc_table({0.2, 0.2}, {1, 2}), validation_names(false)), ValueError);
}

TEST_F(ValidationSections, GainsTable) {
  metrics::GainLiftData g;
  g.quantiles = {0.5, 1.0};
  g.gains = {0.75, 1.0};
  g.lifts = {1.5, 1.0};
  // The last entries are the totals, 4 positives and 6 negatives, and the k-s column divides by
  // them. At quantile 0.5 that is 3/4 - 1/6, about 0.583.
  g.cum_right = {3, 4};
  g.cum_wrong = {1, 6};
  ReportWriter w = writer();
  gains_section(w, g, validation_names(false));
  const std::string& text = w.report_text();
  EXPECT_EQ(text.rfind("Gains/Lift table on validation (internal or external holdout(s)) data:\n+-", 0), 0u);
  EXPECT_EQ(header_cells(text, 2), (std::vector<std::string>{"index", "quantile", "gain", "lift", "k-s"}));
  const Json j = json("ensemble_gains_with_validation.json");
  // The quantile is a column in the text but the row key in the sidecar, so it is missing from the
  // members. Whole quantiles keep their decimal, as in "1.0".
  EXPECT_EQ(keys(j), (std::vector<std::string>{"gain", "lift", "k-s"}));
  EXPECT_EQ(keys(j["k-s"]), (std::vector<std::string>{"0.5", "1.0"}));
  // Shares of positives minus shares of negatives, not made absolute; both reach 1 at the end.
  EXPECT_NEAR(j["k-s"]["0.5"].get<double>(), 0.75 - 1.0 / 6.0, 1e-10);
  EXPECT_EQ(j["k-s"]["1.0"].get<double>(), 0.0);
  EXPECT_EQ(j["lift"]["0.5"].get<double>(), 1.5);

  {
    SCOPED_TRACE("no negative cases: k-s is not a number");
    // With a total of 0 negatives their share is 0/0. The text prints "nan", while JSON has no
    // such number and the sidecar holds null.
    g.cum_wrong = {0, 0};
    ReportWriter t = writer();
    gains_section(t, g, {"test", "test"});
    EXPECT_NE(t.report_text().find("nan"), std::string::npos) << t.report_text();
    EXPECT_TRUE(json("ensemble_gains_test.json")["k-s"]["0.5"].is_null());
  }
  {
    SCOPED_TRACE("absent or empty record: nothing");
    // The earlier calls in this test left their sidecars here, so the directory is emptied before
    // checking that no file appears.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ReportWriter t = writer();
    gains_section(t, std::nullopt, validation_names(false));
    gains_section(t, metrics::GainLiftData{}, {"test", "test"});
    EXPECT_EQ(t.report_text(), "");
    EXPECT_TRUE(files().empty());
  }
}

// Rows of `m` are actual classes and columns predicted ones, both in label order. The matrix is
// the one part of the record that is set, which is all the confusion section is given to work
// with.
metrics::RocData roc_with(std::vector<std::string> labels, std::vector<std::vector<double>> m) {
  metrics::RocData r;
  metrics::ConfusionMatrixData cm;
  cm.labels = std::move(labels);
  cm.matrix = std::move(m);
  cm.integral = true;
  r.argmax_cm = cm;
  return r;
}

TEST_F(ValidationSections, ConfusionMatrixWithoutStatistics) {
  ReportWriter w = writer();
  // Without statistics the matrix is still shown in full, and the second heading is followed by
  // "N/A" instead of being dropped.
  confusion_section(w, roc_with({"no", "yes"}, {{5, 1}, {2, 7}}), std::nullopt, {"test", "test"});
  EXPECT_EQ(w.report_text(),
            "Confusion matrix on test data:\n"
            "+-----+------+-------+\n"
            "|     |   no |   yes |\n"
            "|-----+------+-------|\n"
            "| no  |    5 |     1 |\n"
            "| yes |    2 |     7 |\n"
            "+-----+------+-------+\n"
            "\n"
            "Detailed confusion matrix statistics on test data:\n"
            "N/A\n\n");
  // Predicted classes outside, actual classes inside.
  const Json j = json("ensemble_confusion_matrix_test.json");
  // The sidecar is the transpose of the text rows: the 2 in row "yes", column "no" is found under
  // "no" and then "yes".
  EXPECT_EQ(j, Json::parse(R"({"no": {"no": 5, "yes": 2}, "yes": {"no": 1, "yes": 7}})"));
  // The matrix is the only file; missing statistics do not leave an empty sidecar behind.
  EXPECT_EQ(files(), (std::vector<std::string>{"ensemble_confusion_matrix_test.json"}));
}

TEST_F(ValidationSections, ConfusionMatrixWithStatistics) {
  metrics::CurveTable stats;
  stats.add_col("a", {0.5, 0.9});
  stats.add_col("b", {0.25, 0.8});
  stats.add_col("c", {0.125, 0.7});
  // Row labels are strings here and integers in the ROC table; the index takes both, and the
  // sidecar uses these as row keys.
  stats.index = {std::string("recall"), std::string("Threshold (max F1 score)")};
  ReportWriter w = writer();
  confusion_section(w, roc_with({"a", "b", "c"}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), stats,
                    validation_names(false));
  const std::string& text = w.report_text();
  EXPECT_EQ(header_cells(text, 2), (std::vector<std::string>{"", "a", "b", "c"}));
  EXPECT_EQ(header_cells(text, 4), (std::vector<std::string>{"a", "1", "2", "3"}));
  EXPECT_NE(text.find("\nDetailed confusion matrix statistics on validation (internal or external holdout(s)) "
                      "data:\n+-"),
            std::string::npos);
  EXPECT_NE(text.find("| Threshold (max F1 score) |"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(keys(json("ensemble_confusion_matrix_with_validation.json")["c"]),
            (std::vector<std::string>{"a", "b", "c"}));
  const Json s = json("ensemble_confusion_matrix_stats_with_validation.json");
  EXPECT_EQ(keys(s), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(keys(s["b"]), (std::vector<std::string>{"recall", "Threshold (max F1 score)"}));
  EXPECT_EQ(s["b"]["recall"].get<double>(), 0.25);

  {
    SCOPED_TRACE("a matrix without labels, or no record: nothing");
    ReportWriter t = writer();
    // Statistics are supplied in both calls, yet nothing may be written: they depend on the matrix
    // and are not reported on their own.
    confusion_section(t, roc_with({}, {}), stats, {"test", "test"});
    confusion_section(t, std::nullopt, stats, {"test", "test"});
    EXPECT_EQ(t.report_text(), "");
    EXPECT_FALSE(has("ensemble_confusion_matrix_stats_test.json"));
  }
}

// The score table: one case per combination of validation and test figures.
TEST_F(ValidationSections, ScoreTable) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::optional<ValueMap> valid_scores{}, valid_sds{}, test_scores{}, test_sds{};
    std::optional<double> valid_score{}, valid_sd{}, test_score{}, test_sd{};
    // Drives both the flag given to the section and the choice of names, which must agree for the
    // column headings to match.
    bool no_holdout = false;
    std::vector<std::string> header;     // the columns of the text table
    // The order differs from the text on purpose of the check: the sidecar starts with "Optimized"
    // and "Better score is", which close the text table, and it splits each "score +/- deviation"
    // column in two.
    std::vector<std::string> members;    // of the sidecar
    std::vector<std::string> auc_cells;  // the AUC row of the sidecar, in member order
  };
  const std::string ens = "Final ensemble scores +/- standard deviation on validation (internal or external "
                          "holdout(s)) data";
  // An empty map acts differently on each side. For validation the cells read "N/A" although a
  // score of 0.9 is given; for test the single score is used, here "nan". In the last case the
  // score 123456 replaces the map's 0.5 and prints as 1.2346e+05, five significant digits.
  const std::vector<Case> cases = {
      {.name = "every scorer in both maps",
       .valid_scores = ValueMap{{"LOGLOSS", 0.3}, {"AUC", 0.912345678}},
       .valid_sds = ValueMap{{"LOGLOSS", 0.01}, {"AUC", 0.0123456}},
       .test_scores = ValueMap{{"LOGLOSS", 0.4}, {"AUC", 0.8}},
       .test_sds = ValueMap{{"LOGLOSS", 0.02}, {"AUC", 0.03}},
       .valid_score = 0.912345678,
       .valid_sd = 0.0123456,
       .header = {"Scorer", ens, "Final test scores +/- standard deviation", "Optimized", "Better score is"},
       .members = {"Optimized", "Better score is",
                   "Final ensemble scores on validation (internal or external holdout(s)) data",
                   "Final ensemble standard deviation on validation (internal or external holdout(s)) data",
                   "Final test scores", "Final test standard deviation"},
       .auc_cells = {"*", "higher", "0.91235", "0.012346", "0.8", "0.03"}},
      {.name = "empty validation map beside a score",
       .valid_scores = ValueMap{},
       .valid_sds = ValueMap{},
       .valid_score = 0.9,
       .valid_sd = 0.1,
       .header = {"Scorer", ens, "Optimized", "Better score is"},
       .members = {"Optimized", "Better score is",
                   "Final ensemble scores on validation (internal or external holdout(s)) data",
                   "Final ensemble standard deviation on validation (internal or external holdout(s)) data"},
       .auc_cells = {"*", "higher", "N/A", "N/A"}},
      {.name = "empty test map falls back to the test score",
       .test_scores = ValueMap{},
       .test_sds = ValueMap{},
       .test_score = nan,
       .test_sd = nan,
       .header = {"Scorer", "Final test scores +/- standard deviation", "Optimized", "Better score is"},
       .members = {"Optimized", "Better score is", "Final test scores", "Final test standard deviation"},
       .auc_cells = {"*", "higher", "nan", "nan"}},
      {.name = "best individual stands in for the validation score",
       .valid_scores = ValueMap{{"AUC", 0.5}},
       .valid_sds = ValueMap{{"AUC", 0.5}},
       .valid_score = 123456.0,
       .valid_sd = 1.0,
       .no_holdout = true,
       .header = {"Scorer", "Final (best individual) validation scores +/- standard deviation", "Optimized",
                  "Better score is"},
       .members = {"Optimized", "Better score is", "Final (best individual) validation scores",
                   "Final (best individual) validation standard deviation"},
       .auc_cells = {"*", "higher", "1.2346e+05", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The section takes pointers to maps it may change, and the cases are const, so each run works
    // on its own copies. They must outlive the call.
    std::optional<ValueMap> vs = c.valid_scores, vd = c.valid_sds, ts = c.test_scores, td = c.test_sds;
    experiment::EnsembleReportInputs in;
    in.scorers = {"LOGLOSS", "AUC"};
    in.score_f_name = "AUC";
    // Null means the figures are absent; a pointer to an empty map means they were collected but
    // hold no scorer. The cases rely on that difference.
    in.valid_score_dict = vs ? &*vs : nullptr;
    in.valid_sd_dict = vd ? &*vd : nullptr;
    in.test_score_dict = ts ? &*ts : nullptr;
    in.test_sd_dict = td ? &*td : nullptr;
    in.test_score = c.test_score;
    in.test_sd = c.test_sd;
    ReportWriter w = writer();
    w.text("before\n");
    score_section(w, in, c.no_holdout, c.valid_score, c.valid_sd, validation_names(c.no_holdout).description);
    const std::string& text = w.report_text();
    EXPECT_NE(text.back(), '\n') << "the last section ends without a line feed";
    EXPECT_EQ(header_cells(text, 2), c.header) << text;
    const Json j = json("ensemble_scores.json");
    EXPECT_EQ(keys(j), c.members);
    std::vector<std::string> auc;
    for (const auto& m : c.members) {
      EXPECT_EQ(keys(j[m]), (std::vector<std::string>{"LOGLOSS", "AUC"})) << m;
      // Reading each cell as a string fails on a bare number, so this also checks that the sidecar
      // stores scores as formatted text.
      auc.push_back(j[m]["AUC"].get<std::string>());
    }
    EXPECT_EQ(auc, c.auc_cells);
    // The star goes to the scorer named by `score_f_name`, here AUC; others get an empty string,
    // not a missing key.
    EXPECT_EQ(j["Optimized"]["LOGLOSS"], "");
    EXPECT_EQ(j["Better score is"]["LOGLOSS"], "lower");
    if (c.no_holdout) {
      EXPECT_EQ(vs->find(Value("AUC"))->as_double(), 123456.0);
    }
  }
}

TEST_F(ValidationSections, ScoreTableWithoutFigures) {
  experiment::EnsembleReportInputs in;
  in.scorers = {"AUC"};
  in.score_f_name = "AUC";
  ValueMap empty;
  // An empty test map with no test score to fall back on counts as no figures at all, so neither
  // text nor file results.
  in.test_score_dict = &empty;
  ReportWriter w = writer();
  score_section(w, in, false, std::nullopt, std::nullopt, validation_names(false).description);
  EXPECT_EQ(w.report_text(), "");
  EXPECT_FALSE(has("ensemble_scores.json"));

  // A score without its deviation cannot be shown.
  ValueMap scores{{"AUC", 0.9}}, sds;
  in.valid_score_dict = &scores;
  in.valid_sd_dict = &sds;
  // The score map has AUC but the deviation map does not, which is a missing key even though a
  // single deviation of 0.1 is passed.
  EXPECT_THROW(score_section(w, in, false, 0.9, 0.1, validation_names(false).description), KeyError);
  // Without the maps the section turns to the single figures, where an absent deviation is a type
  // error instead of a missing key.
  in.valid_score_dict = nullptr;
  in.valid_sd_dict = nullptr;
  EXPECT_THROW(score_section(w, in, false, 0.9, std::nullopt, validation_names(false).description), TypeError);
}

}  // namespace
}  // namespace vennelcore::report

namespace vennelcore::report {
namespace {

// Numbers line up on the decimal point; whole numbers and "nan" stand left
// of it, text stays left-aligned.
TEST(ReportTable, NumbersAlignOnTheDecimalPoint) {
  Table t;
  t.columns = {"name", "value"};
  for (const auto& [name, v] : std::vector<std::pair<std::string, Value>>{
           {"whole", Value(3)}, {"half", Value(0.5)}, {"eighth", Value(0.125)}, {"none", Value(std::nan(""))},
           {"large", Value(1e-05)}})
    t.add_row({Value(name), v});
  // The value column is 7 wide: "nan" needs three places before the point, and ".125" four from it
  // on. So 3 is followed by four blanks, and 1e-05, which has no point, lines up on its "e".
  EXPECT_EQ(render_psql(t),
            "+--------+---------+\n"
            "| name   |   value |\n"
            "|--------+---------|\n"
            "| whole  |   3     |\n"
            "| half   |   0.5   |\n"
            "| eighth |   0.125 |\n"
            "| none   | nan     |\n"
            "| large  |   1e-05 |\n"
            "+--------+---------+");
}

// The best individual's records stand in for the final model's figures when
// it was fitted without a holdout: they read back as the figures they hold.
TEST(CurveRecords, ReadBackTheDecisionMatrixAndTheGains) {
  // A full round trip: the figures are turned into a record and read back, and must come out
  // unchanged.
  metrics::RocData roc = roc_with({"no", "yes"}, {{5, 1}, {2, 7}});
  roc.auc = 0.75;
  const auto back = roc_of(metrics::to_record(roc));
  // Stops the test here if nothing was read back, since the lines below dereference both the
  // result and its matrix.
  ASSERT_TRUE(back && back->argmax_cm);
  EXPECT_EQ(back->auc, 0.75);
  EXPECT_EQ(back->argmax_cm->labels, roc.argmax_cm->labels);
  EXPECT_EQ(back->argmax_cm->matrix, roc.argmax_cm->matrix);
  EXPECT_TRUE(back->argmax_cm->integral);

  metrics::GainLiftData g;
  g.quantiles = {0.5, 1.0};
  g.gains = {0.75, 1.0};
  g.lifts = {1.5, 1.0};
  g.cum_right = {3, 4};
  g.cum_wrong = {1, 6};
  const auto gains = gains_of(metrics::to_record(g));
  ASSERT_TRUE(gains);
  EXPECT_EQ(gains->quantiles, g.quantiles);
  EXPECT_EQ(gains->cum_wrong, g.cum_wrong);
  // The counts are whole numbers, but the flag was not set on `g` and must not be switched on by
  // their values.
  EXPECT_FALSE(gains->integral);

  EXPECT_FALSE(roc_of(nullptr));
  EXPECT_FALSE(gains_of(nullptr));
  // The empty record of a regression: no matrix rows, no quantiles.
  EXPECT_TRUE(roc_of(records::empty_roc())->argmax_cm->matrix.empty());
  // An empty record still gives a result, with nothing in it, whereas a null record gives none.
  // The sections above skip both kinds.
  EXPECT_TRUE(gains_of(records::empty_gain_lift())->quantiles.empty());
}

}  // namespace
}  // namespace vennelcore::report
