// The tuning, feature and model sections on small experiment directories
// written by each test: the cases where the sections decide something
// (filters, counts, groupings, orders, texts and failures); the dump
// goldens cover whole runs.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../../engine_test.h"
#include "../report_fixtures.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/sections/alternative_models.h"
#include "vennelcore/report/sections/feature_evolution.h"
#include "vennelcore/report/sections/final_features.h"
#include "vennelcore/report/sections/final_model.h"
#include "vennelcore/report/sections/model_tuning.h"
#include "vennelcore/report/sections/section_helpers.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty experiment directory, base_/exp, with an images directory in it. Tests
// write the JSON and text files a section reads, then build the section from the record of
// experiment() and the root from tmp(). The sections read their files when they are constructed,
// so a file has to be written before the section that needs it.
class ModelSections : public test_support::EngineTest {
 protected:
  ModelSections() : EngineTest("vz_model_sections_") {
    // The process id keeps test processes that run at the same time out of each other's files.
    base_ = fs::temp_directory_path() / ("vz_msec_" + std::to_string(::getpid()));
    // A run that died early may have left a directory under the same process id; its files would
    // make the tests for missing files pass or fail wrongly.
    fs::remove_all(base_);
    fs::create_directories(base_ / "exp" / "images");
  }
  ~ModelSections() override { fs::remove_all(base_); }

  // Replaces the file if it exists, which tests use to change the input between two sections. The
  // stream is a temporary, so the file is flushed and closed before the next statement reads it.
  // The directory must exist already, and a failure to open is not reported.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(base_ / "exp" / name) << text;
  }
  std::string images() const { return (base_ / "exp" / "images").string(); }
  // The record's summary path is relative, and this root is what it is resolved against.
  std::optional<std::string> tmp() const { return base_.string(); }
  // Writes the description files of one XGBoost model (defined below).
  void write_single_xgboost_model();

  // A Model record whose summary lies in base/exp; `extra` adds fields.
  records::RecordPtr experiment(const std::string& extra = "") const {
    // `extra` is raw JSON, one or more members without braces or a leading comma. The tests create
    // no summary.zip: the path serves to find the directory in which the other files lie.
    return build_record("Model", parse_py_json(R"({"summary_path": "exp/summary.zip", "scorer": "AUC")" +
                                               (extra.empty() ? "" : ", " + extra) + "}"));
  }

  // Root of what the test writes; the destructor removes it with everything below.
  fs::path base_;
};

// A column-oriented table from rows: {"col": {"0": v, ...}, ...}.
std::string columns(const std::vector<std::string>& names,
                    const std::vector<std::vector<std::string>>& rows) {
  // Cells are pasted in as raw JSON, so a text cell has to bring its own quotes. For example names
  // {"a"} with rows {{"1"}, {"\"x\""}} give {"a": {"0": 1, "1": "x"}}. Each row needs at least as
  // many cells as there are names, since rows[i][j] is not checked.
  std::string out = "{";
  for (std::size_t j = 0; j < names.size(); ++j) {
    out += (j ? ", \"" : "\"") + names[j] + "\": {";
    for (std::size_t i = 0; i < rows.size(); ++i)
      out += (i ? ", " : "") + std::string("\"") + std::to_string(i) + "\": " + rows[i][j];
    out += "}";
  }
  return out + "}";
}

// The description files of one XGBoost model fitted without folds.
void ModelSections::write_single_xgboost_model() {
  // FinalModelInformation reads these three files whatever figures are wanted, so the gains and
  // ROC tests write them first and then add only the files they are about. The split type is the
  // text "None" and there is no column of fold counts, which makes it a model without folds.
  write("ensemble.txt", "Pipeline Description: Final XGBoostModel pipeline\n");
  write("ensemble_model_description.json",
        columns({"index", "Type", "Split Type", "Model Weight", "booster"},
                {{"0", "\"XGBoostModel\"", "\"None\"", "1.0", "\"gbtree\""}}));
  write("ensemble_model_params.json", columns({"index", "model_id", "fold_id", "booster", "objective"},
                                              {{"0", "0", "0", "\"gbtree\"", "\"binary\""}}));
}

TEST(SectionHelpers, TransformerNamesImagesAndSentences) {
  // The names pin the order of the matching. "3_Freq:CVTE:x" gives the CVTE text although Freq
  // comes first, so the whole name is searched and CVTE is tried earlier. "TxtTE" and "LagReg"
  // must be tried before "Txt" and "Lag", which they contain. Case counts: "cvte_lower" is
  // unknown.
  const std::pair<const char*, const char*> names[] = {
      {"12_NumCatTE:a:b", "Cross Validation Target Encoding"},
      {"3_Freq:CVTE:x", "Cross Validation Target Encoding"},
      {"1_TxtTE:t", "Bag of Words Regression"},
      {"1_Txt:t", "Bag of Words"},
      {"2_NumToCatWoE:x", "Numeric to Categorical Weight of Evidence"},
      {"4_Lag:y.1", "Lags"},
      {"4_LagReg:y", "Linear Lags Regression"},
      {"5_x:get_dayofyear", "Date Expansion"},
      {"cvte_lower", "Transformer Unknown"},
      {"", "Transformer Unknown"},
  };
  for (const auto& [in, want] : names) EXPECT_EQ(transformer_name(in), want) << in;
  // With no names the blank before "models" stays, so the result starts with a blank.
  EXPECT_EQ(join_models({}), " models");
  EXPECT_EQ(join_models({"xgboost"}), "xgboost models");
  EXPECT_EQ(join_models({"a", "b", "c", "d"}), "a, b, c and d models");

  // The markdown form is a path relative to the report, starting at "images/". The docx form is an
  // image object that keeps the full path, with a fixed width of 180 mm. Other formats throw.
  EXPECT_EQ(py_str(image_path_to_template_var("/x/report/images/a.png", Value(), "md")), "images/a.png");
  const Value docx = image_path_to_template_var("/x/report/images/a.png", Value("tpl"), "docx");
  const auto img = docx.as_object<InlineImage>();
  EXPECT_EQ(img->image_descriptor(), "/x/report/images/a.png");
  EXPECT_EQ(img->width_mm(), 180);
  EXPECT_THROW(image_path_to_template_var("/x/images/a.png", Value(), "pdf"), ValueError);

  // Nested maps are walked, a rendered map's own children are not, texts stay.
  Value tree = parse_py_json(
      R"({"a": {"absolute_path": "/r/images/1.png", "inner": {"absolute_path": "/r/images/2.png"}},
                                 "b": {"c": {"absolute_path": "/r/images/3.png"}}, "d": "text"})");
  // The tree is changed in place: a map holding "absolute_path" gains "rendered_image" beside it.
  // The walk stops at such a map, which is why "inner" gets none although it has a path of its
  // own, while "b", which has no path, is walked down to "c".
  render_images(tree, Value(), "md");
  EXPECT_EQ(py_str(tree.get(Value("a")).get(Value("rendered_image"))), "images/1.png");
  EXPECT_FALSE(tree.get(Value("a")).get(Value("inner")).contains(Value("rendered_image")));
  EXPECT_EQ(py_str(tree.get(Value("b")).get(Value("c")).get(Value("rendered_image"))), "images/3.png");
  EXPECT_EQ(py_str(tree.get(Value("d"))), "text");

  // The parts start out empty and each is filled by calling its method, so a template shows only
  // what it asked for. Calling description() must leave the reference unset.
  CVTEDescription d(Value{});
  EXPECT_FALSE(d._description || d._reference || d._example);
  d.description();
  EXPECT_EQ(*d._description, "- take the average of the target column per group of a categorical column\\*");
  EXPECT_FALSE(d._reference);
}

TEST_F(ModelSections, TuningTablesPerFamily) {
  std::vector<std::vector<std::string>> rows;
  // Twelve scored gbtree jobs (best first), two lightgbm, one dart, two without a score.
  for (int i = 0; i < 12; ++i)
    rows.push_back({std::to_string(i), "\"gbtree\"", "\"hist\"", std::to_string(0.9 - i * 0.01), "3", "0.1"});
  rows.push_back({"12", "\"lightgbm\"", "\"hist\"", "0.5", "2", "0.2"});
  rows.push_back({"13", "\"lightgbm\"", "\"hist\"", "0.4", "2", "0.2"});
  rows.push_back({"14", "\"dart\"", "\"\"", "0.3", "1", "0.3"});
  // An empty text in the score column marks a job without a score. These two rows are left out of
  // the count: 12 + 2 + 1 = 15 of the 17 rows.
  rows.push_back({"15", "\"gbtree\"", "\"hist\"", "\"\"", "0", "\"\""});
  rows.push_back({"16", "\"gbtree\"", "\"hist\"", "\"\"", "0", "\"\""});
  std::string lb =
      columns({"job order", "booster", "tree_method", "scores", "nfeatures", "training_times"}, rows);
  // The family columns a table shows: give every family's.
  lb.pop_back();
  for (const char* c : {"grow_policy", "max_depth", "max_leaves", "colsample_bytree", "subsample"}) {
    lb += std::string(", \"") + c + "\": {";
    for (std::size_t i = 0; i < rows.size(); ++i) lb += (i ? ", \"" : "\"") + std::to_string(i) + "\": 1";
    lb += "}";
  }
  write("tuning_leaderboard.json", lb + "}");
  // The job orders run against the row order. The check on the transformers used expects the log
  // transform first, although its job order is 1, so the list is not sorted by job order.
  write(
      "target_transform_tuning_leaderboard.json",
      R"({"job order": {"0": 1, "1": 0}, "transformer": {"0": "TargetTransformer_log", "1": "TargetTransformer_x"},
            "scores": {"0": 1.5, "1": 2.5}})");
  const ModelTuningInformation m(experiment(), tmp(), "docx");
  EXPECT_EQ(m._num_tuning_models.as_int(), 15);
  // Each family is named once.
  EXPECT_EQ(py_str(m._tuning_algos), "xgboost, light gbm and dart models");
  const auto& tables = m._tuning_tables.as_dict();
  // One table for each of the three families with a score, and "combo" over all of them. The
  // ASSERT stops the test here if the count is off, before the look-ups by key.
  ASSERT_EQ(tables.size(), 4u);
  const Value& gbtree = tables.at(Value("gbtree"));
  EXPECT_EQ(gbtree.get(Value("tbl_contents")).size(), 10u);  // the ten best of twelve
  EXPECT_EQ(py_str(gbtree.get(Value("col_labels"))),
            "['tree method', 'grow policy', 'max depth', 'max leaves', 'colsample bytree', 'subsample', "
            "'nfeatures', 'scores', 'training times']");
  // A dart table has no parameter columns, so it shows the job order and booster instead, which
  // the gbtree table leaves out.
  EXPECT_EQ(py_str(tables.at(Value("dart")).get(Value("col_labels"))),
            "['job order', 'booster', 'nfeatures', 'scores', 'training times']");
  // Capped at ten like the family tables, out of fifteen scored jobs.
  EXPECT_EQ(tables.at(Value("combo")).get(Value("tbl_contents")).size(), 10u);
  // The transforms tried show their descriptions; an unknown class shows None.
  const Value& used = m._target_tuning.get(Value("transformers_used"));
  EXPECT_EQ(py_str(used.at(1)), "None");
  EXPECT_NE(py_str(used.at(0)).find("log"), std::string::npos);
  EXPECT_EQ(m._target_tuning.get(Value("transformers_available")).size(), 10u);
}

// A family parameter the leaderboard has no column for ends the section,
// naming the column; a summary path that is no text is a type error.
TEST_F(ModelSections, TuningTableNeedsTheFamilysColumnsAndTheSummaryPath) {
  // The table carries two of the gblinear parameters but not "n_lambda", so the look-up fails on
  // that one.
  write("tuning_leaderboard.json",
        columns({"job order", "booster", "reg_alpha", "reg_lambda", "scores", "nfeatures", "training_times"},
                {{"0", "\"gblinear\"", "0.1", "1", "0.8", "3", "0.5"}}));
  try {
    ModelTuningInformation(experiment(), tmp(), "docx");
    ADD_FAILURE();
  } catch (const KeyError& e) {
    // The message is the missing key in quotes, as Python prints a KeyError.
    EXPECT_STREQ(e.what(), "'n_lambda'");
  }
  EXPECT_THROW(
      ModelTuningInformation(build_record("Model", parse_py_json(R"({"summary_path": null})")), tmp(), "md"),
      TypeError);
}

TEST_F(ModelSections, NoTuningGivesEmptyTablesAndMissingFilesAreNamed) {
  logging::UserWarningCollector quiet;
  try {
    // This has to run before the leaderboard is written: a missing file is an error, while an
    // empty one, written next, means that no tuning took place.
    ModelTuningInformation(experiment(), tmp(), "md");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "tuning_leaderboard.json not found");
  }
  write("tuning_leaderboard.json", "{}");
  const ModelTuningInformation m(experiment(), tmp(), "md");
  // An empty leaderboard gives zero models and no tables, and the algorithm text is null, not the
  // bare " models" of join_models. The file of the target transforms is still missing here, which
  // is no error and merely leaves out the "table" key.
  EXPECT_EQ(m._num_tuning_models.as_int(), 0);
  EXPECT_TRUE(m._tuning_tables.as_dict().empty());
  EXPECT_TRUE(m._tuning_algos.is_null());
  EXPECT_FALSE(m._target_tuning.contains(Value("table")));
  // Without a leaderboard the alternative models list no algorithm's libraries.
  const AlternativeModels a(
      experiment(R"("iteration_data": [])"),
      parse_py_json(R"({"Model and feature tuning": {"models": 0}, "Feature evolution": {"models": 4}})"),
      Value(std::int64_t{2}), m.model_tuning(), {},
      parse_py_json(R"({"ensemble_model_description.json": {"booster": {"0": "gblinear"}}})"),
      Value("binary"), images(), "md");
  // The models of both stages over the number of data sets: (0 + 4) / 2 = 2.
  EXPECT_EQ(a._num_alternative_models.as_double(), 2.0);
  EXPECT_TRUE(a._algo_details.get(Value("arguments")).as_dict().empty());
}

// `args` is raw JSON, so the text "null" gives an event whose args are null. The name is pasted in
// without escaping and must hold no quotes or backslashes.
records::RecordPtr event(const std::string& name, const std::string& args) {
  return build_record("TraceEvent",
                      parse_py_json(R"({"name": ")" + name + R"(", "ph": "B", "args": )" + args + "}"));
}

TEST_F(ModelSections, EvolutionEventsAndPerformance) {
  // Needed by every section built in this test, since the constructor reads the column types.
  write("experiment_column_types.json", R"({"categorical": ["c"], "numeric": ["a"]})");
  // The raw strings use the delimiter js because the text holds a bracket followed by a quote, in
  // "x (original)", which would end a plain R"( string.
  const auto exp = experiment(R"js("valid_score": 1, "valid_score_sd": 0.0123456,
      "parameters": {"time_col": "[OFF]", "interpretability": 9},
      "iteration_data": [{"score_mean": 0.87654321, "score_sd": 0.0123456,
        "importances": [{"gain": [0.8, 0.1, 0.5], "interaction": ["3_a", "12_b:c", "0_x"],
                         "description": ["D", "D", "x (original)"]}]},
        {"score_mean": 0.9, "score_sd": 0.01,
        "importances": [{"gain": [0.4, null], "interaction": ["9_q", "1_w:v:u"],
                         "description": ["D", "internal Bits"]}]}])js");
  const auto train = testing::dataset("", 100);
  struct Case {
    std::vector<std::pair<std::string, std::string>> trace;
    std::size_t want;
  };
  const std::string gb = R"({"param": {"booster": "gbtree"}})", lg = R"({"param": {"booster": "lightgbm"}})";
  // Model fits count only between the first feature engineering iteration and the final scoring
  // pipeline. In the second case the first and the last fit lie outside that span, and of the four
  // events within it two count. An end that comes before the start gives an empty list and no
  // error, unlike a start without any end, which is checked after the loop.
  const Case cases[] = {
      {.trace = {{"fit model", gb}}, .want = 0},  // no start
      {.trace = {{"fit model", gb},
                 {"Rundriver feature engineering (iteration 1) mutate", "{}"},
                 {"fit model", gb},
                 {"fit model", "null"},
                 {"XGBoostModel fit model", lg},
                 {"Fit Model", gb},
                 {"make final scoring pipeline", "{}"},
                 {"fit model", gb}},
       .want = 2},
      {.trace = {{"make final scoring pipeline", "{}"},
                 {"Rundriver feature engineering (iteration 1) x", "{}"},
                 {"fit model", gb}},
       .want = 0},  // the end lies before the start
  };
  for (const auto& c : cases) {
    std::vector<records::RecordPtr> trace;
    for (const auto& [n, a] : c.trace) trace.push_back(event(n, a));
    const FeatureEvolutionInformation f(exp, trace, train, tmp(), "docx");
    EXPECT_EQ(f._feature_evolution_events.size(), c.want);
  }
  // A start without an end is refused.
  EXPECT_THROW(
      FeatureEvolutionInformation(
          exp, {event("Rundriver feature engineering (iteration 1) x", "{}"), event("fit model", gb)}, train,
          tmp(), "docx"),
      ValueError);
  // The lightgbm fit comes first so that the text of the algorithms shows the order of the events
  // and not an alphabetical or fixed one.
  const FeatureEvolutionInformation f(
      exp,
      {event("Rundriver feature engineering (iteration 1) x", "{}"), event("fit model", lg),
       event("fit model", gb), event("make final scoring pipeline", "{}")},
      train, tmp(), "docx");
  ASSERT_EQ(f._feature_evolution_events.size(), 2u);
  EXPECT_EQ(py_str(f._feature_evolution_algos), "light gbm and xgboost models");
  // The baseline is the first entry of the iteration data, the final row the record's own
  // valid_score; the second iteration's 0.9 does not appear. Values are rounded to five decimals,
  // 0.87654321 to 0.87654 and 0.0123456 to 0.01235, and the integer 1 prints as 1.0.
  EXPECT_EQ(
      py_str(f._feature_evolution_performance.get(Value("tbl_contents"))),
      "[{'cols': ['Baseline Model', '0.87654 +/- 0.01235']}, {'cols': ['Final Model', '1.0 +/- 0.01235']}]");
  // The column title takes the scorer's name from the record.
  EXPECT_EQ(py_str(f._feature_evolution_performance.get(Value("col_labels"))),
            "['Model', 'AUC - Internal Validation']");
  // A score that is None cannot be rounded.
  EXPECT_THROW(
      FeatureEvolutionInformation(
          experiment(R"js("valid_score": 0.5, "valid_score_sd": null, "parameters": {"time_col": "[OFF]"},
          "iteration_data": [{"score_mean": 0.5, "score_sd": 0.1, "importances": []}])js"),
          {}, train, tmp(), "docx"),
      TypeError);
  EXPECT_THROW(
      FeatureEvolutionInformation(exp,
                                  {event("Rundriver feature engineering", "{}"), event("fit model", "{}"),
                                   event("make final scoring pipeline", "{}")},
                                  train, tmp(), "md"),
      TypeError);
  // Categorical and numeric columns: the categorical genes' transformers,
  // then the numeric ones, then those taking both; never the filter.
  const auto& avail = f._feature_transformers_available.as_dict();
  EXPECT_TRUE(avail.contains(Value("FrequentTransformer")));
  EXPECT_TRUE(avail.contains(Value("NumCatTETransformer")));
  EXPECT_FALSE(avail.contains(Value("FilterTransformer")));

  // Top features: D merged over the iterations (0.8, 0.1 and 0.4), the
  // smallest name by code points, originals dropped.
  const Value top = f.get_top_features_iterations(Value());
  // Rows are grouped by description: "D" averages (0.8 + 0.1 + 0.4) / 3 = 0.4333 and takes the
  // name "12_b:c", because "1" sorts before "3" and "9" as text. A null gain becomes nan and its
  // row stays, after the numbers. For display a blank follows each colon, and "internal" becomes
  // "internal parameters".
  EXPECT_EQ(py_str(top.get(Value("tbl_contents"))),
            "[{'cols': ['12_b: c', 'D', 'Transformer Unknown', 0.4333]}, "
            "{'cols': ['1_w: v: u', 'internal parameters Bits', 'Transformer Unknown', nan]}]");
  // A count of zero gives an empty table, while the null count above means no limit.
  EXPECT_EQ(f.get_top_features_iterations(Value(std::int64_t{0})).get(Value("tbl_contents")).size(), 0u);

  // The threshold: the factor times the interpretability's share of T.
  set("varimp_fspermute_factor", Value(2.0));
  EXPECT_DOUBLE_EQ(f.get_scrivel_varimp_threshold(), 2 * 0.01 / 5);
}

TEST_F(ModelSections, TransformersFollowTheColumnTypes) {
  const auto exp = experiment(R"("valid_score": 1, "valid_score_sd": 0, "parameters": {"time_col": "[OFF]"},
      "iteration_data": [{"score_mean": 1, "score_sd": 0}])");
  const auto train = testing::dataset("", 100);
  // Rewrites the column types and builds a new section each time, because the types are read on
  // construction. The keys come back in the order of the map, which is what the comparisons below
  // are about.
  const auto available = [&](const std::string& types) {
    write("experiment_column_types.json", types);
    return FeatureEvolutionInformation(exp, {}, train, tmp(), "md")
        ._feature_transformers_available.as_dict()
        .keys();
  };
  // Both calls name the same kinds with the same columns and differ only in the order of the JSON
  // keys. The transformers follow that order. The empty "numeric" list still counts as a kind:
  // NumCatTETransformer needs both and is found here.
  const auto numeric_first = available(R"({"numeric": [], "categorical": ["c"]})");
  const auto categorical_first = available(R"({"categorical": ["c"], "numeric": []})");
  // Stops the test if the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(numeric_first.empty());
  EXPECT_NE(py_str(numeric_first.front()), py_str(categorical_first.front()));
  EXPECT_EQ(numeric_first.size(), categorical_first.size());
  // Genes taking numeric and categorical columns together come only with both kinds.
  const auto numeric_only = available(R"({"numeric": ["a"]})");
  const auto has = [](const std::vector<Value>& keys, const char* name) {
    return std::find(keys.begin(), keys.end(), Value(name)) != keys.end();
  };
  EXPECT_TRUE(has(numeric_first, "NumCatTETransformer"));
  EXPECT_FALSE(has(numeric_only, "NumCatTETransformer"));
  // With no column types at all there is nothing to offer, and no error either.
  EXPECT_TRUE(available("{}").empty());
}

// Keeps the bare message of each record that reaches it and ignores the second argument of emit.
// It filters no level itself, so a count of one line also shows that the section logged nothing
// else.
class ErrorLines : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

TEST_F(ModelSections, FinalFeaturesTablesCountsAndFigures) {
  logging::UserWarningCollector quiet;
  const auto logger = std::make_shared<logging::Logger>("final_features", nullptr);
  const auto kept = std::make_shared<ErrorLines>();
  logger->add_handler(kept);
  // Neither "a" nor "b" is a column of the data set below, which has only "y". This is what makes
  // the histograms fail.
  write("features_orig.json", R"({"Relative Importance": {"a": 1.0, "b": 0.5}})");
  // One feature of each sort: an original, two with a known transformer, one with a null
  // importance and one with a null description.
  write("ensemble_features.json",
        R"js({"Relative Importance": {"1_a": 0.5, "2_CVTE:b:c": 1.0, "3_Freq:b": null,
      "4_OHE:b": 0.7}, "Description": {"1_a": "a (original)", "2_CVTE:b:c": "internal, internal", "3_Freq:b": "f",
      "4_OHE:b": null}})js");
  const auto train =
      testing::dataset(testing::numeric_column("y", "int", R"("hist_ticks": [0, 1], "hist_counts": [3])"), 3);
  // The target column is present in the data, and total_features feeds the count of surviving
  // features checked below.
  const auto exp =
      experiment(R"("parameters": {"target_col": "y"}, "iteration_data": [{"total_features": 1}])");
  // The constructor catches the failure of the feature histograms, logs it and goes on, so the
  // object is complete apart from the null _feature_hist_info.
  const FinalFeaturesInformation f(exp, train, tmp(), images(), "docx", logger);
  // The features "a" and "b" are no columns of the data: no histograms, the
  // error's traceback logged as it is.
  EXPECT_TRUE(f._feature_hist_info.is_null());
  ASSERT_EQ(kept->lines.size(), 1u);
  EXPECT_TRUE(kept->lines[0].starts_with("Traceback (most recent call last):\n")) << kept->lines[0];
  // The message is compared exactly, including the missing blank after the feature's name.
  EXPECT_TRUE(kept->lines[0].ends_with(
      "\nValueError: adoes not match any names found in the experiment object dataset names"))
      << kept->lines[0];
  // The target's histogram is built on its own and survives the failure of the features'
  // histograms.
  EXPECT_EQ(f._target_hist_info.size(), 1u);
  // Sorted by importance, highest first, with the null importance as nan at the end. An original
  // feature and one without a description both show the transformer 'None', as a text, while the
  // missing description itself stays a real None.
  EXPECT_EQ(
      py_str(f.get_feature_importance_formatted(Value()).get(Value("tbl_contents"))),
      "[{'cols': ['2_CVTE: b: c', 'internal parameters, internal parameters', "
      "'Cross Validation Target Encoding', 1.0]}, {'cols': ['4_OHE: b', None, 'None', 0.7]}, "
      "{'cols': ['1_a', 'a (original)', 'None', 0.5]}, {'cols': ['3_Freq: b', 'f', 'Frequency Encoding', nan]}]");
  EXPECT_EQ(f.get_feature_importance_formatted(Value(std::int64_t{2})).get(Value("tbl_contents")).size(), 2u);
  EXPECT_EQ(f.get_num_original_features_used(), 2);
  EXPECT_EQ(f.get_num_transformed_features_used(), 2);
  // The count is not held at zero: one total feature less the two used gives -1.
  EXPECT_EQ(f.get_num_transformed_features_survived(), -1);
  // Each name appears once, in the order of the sorted table, so the two 'None' rows (0.7 and 0.5)
  // fold into one.
  EXPECT_EQ(py_str(f.get_transformers_used()),
            "['Cross Validation Target Encoding', 'None', 'Frequency Encoding']");
  // The argument is a regular expression searched within the transformer's name. "Encoding" finds
  // two rows, "target encoding" none because case counts, and the result is then null, not an
  // empty table. A lone "(" is no valid pattern and throws.
  EXPECT_EQ(f.get_transformation_category("Encoding").get(Value("tbl_contents")).size(), 2u);
  // Two rows have the transformer 'None'; the second argument limits the result to one.
  EXPECT_EQ(f.get_transformation_category("None", 1).get(Value("tbl_contents")).size(), 1u);
  EXPECT_TRUE(f.get_transformation_category("target encoding").is_null());
  EXPECT_THROW(f.get_transformation_category("("), ValueError);
  // A feature without a description has no label to draw: the figure fails.
  EXPECT_THROW(f.get_feature_importance_plot(Value(std::int64_t{20})), AttributeError);
  // The same features, with the text "N/A" as the missing description, so that the figure has a
  // label to draw.
  write("ensemble_features.json",
        R"js({"Relative Importance": {"1_a": 0.5, "2_CVTE:b:c": 1.0, "3_Freq:b": null,
      "4_OHE:b": 0.7}, "Description": {"1_a": "a (original)", "2_CVTE:b:c": "internal, internal", "3_Freq:b": "f",
      "4_OHE:b": "N/A"}})js");
  // A new section is needed to pick up the rewritten file.
  const FinalFeaturesInformation g(exp, train, tmp(), images(), "docx");
  // Drawn once per count; four rows and a count of 20 draw them all.
  const auto first = g.get_feature_importance_plot(Value(std::int64_t{20})).as_object<InlineImage>();
  const fs::path all = base_ / "exp" / "images" / "final_feature_importance_all.png";
  EXPECT_EQ(first->image_descriptor(), all.string());
  // With the file gone, the second call shows whether the figure is drawn again: the file stays
  // missing, so the result came from _plots.
  fs::remove(all);
  g.get_feature_importance_plot(Value(std::int64_t{20}));
  EXPECT_FALSE(fs::exists(all));
  // The figure of the top two may exist already. If not, the right side asks for it first and then
  // checks again; the comma operator keeps that order.
  EXPECT_TRUE(fs::exists(base_ / "exp" / "images" / "final_feature_importance_top_2.png") ||
              (g.get_feature_importance_plot(Value(std::int64_t{2})),
               fs::exists(base_ / "exp" / "images" / "final_feature_importance_top_2.png")));
  // One entry for the full figure and one for the top two; the repeated call added none.
  EXPECT_EQ(g._plots.size(), 2u);
}

TEST_F(ModelSections, FinalModelTables) {
  // A confusion matrix: outer keys predicted, inner keys actual.
  const Value cm = parse_py_json(R"({"0": {"0": 50, "1": 4}, "1": {"0": 3, "1": 43}})");
  // The table turns the input round: rows are actual classes, so row 0 holds 50 and 3, taken from
  // two outer keys. The last row has one error share for each actual class: 3 of 53 is 6% and 4 of
  // 47 is 9%.
  EXPECT_EQ(
      py_str(format_confusion_matrix(cm, "docx")),
      "{'col_labels': ['', 'Predicted: 0', 'Predicted: 1'], 'tbl_contents': [{'cols': ['Actual: 0', 50, 3]}, "
      "{'cols': ['Actual: 1', 4, 43]}, {'cols': ['Actual: error', '6%', '9%']}]}");
  // Two actual classes but one predicted class: the matrix has to be square.
  EXPECT_THROW(format_confusion_matrix(parse_py_json(R"({"0": {"0": 1, "1": 2}})"), "md"), ValueError);

  // The description runs from the first marker up to the next marker or the end of the line. The
  // second marker on the same line and the \r\n endings check both the cut and that nothing of the
  // other lines leaks in; the blank before the second marker stays.
  write("ensemble.txt",
        "x\r\nPipeline Description: Final StackedEnsemble pipeline a Pipeline Description: b\r\nmore\n");
  // There is no "Num Folds" column here, which is what makes these models count as fitted without
  // folds, although the parameter file lists two folds for each model.
  write("ensemble_model_description.json",
        columns({"index", "Type", "Split Type", "Model Weight", "booster", "max_depth"},
                {{"0", "\"XGBoostModel\"", "\"None\"", "0.5", "\"gbtree\"", "6"},
                 {"1", "\"LightGBMModel\"", "\"None\"", "0.25", "\"lightgbm\"", "3"},
                 {"2", "\"XGBoostModel\"", "\"None\"", "0.25", "\"gbtree\"", "4"}}));
  // One row for each model and fold. The last cell is the text "3" where the other fold has the
  // number 3, for the comparison of folds further down.
  write("ensemble_model_params.json",
        columns({"index", "model_id", "fold_id", "booster", "objective", "max_depth"},
                {{"0", "0", "0", "\"gbtree\"", "\"binary\"", "6"},
                 {"1", "0", "1", "\"gbtree\"", "\"binary\"", "6"},
                 {"2", "1", "0", "\"lightgbm\"", "\"binary\"", "3"},
                 {"3", "1", "1", "\"lightgbm\"", "\"binary\"", "\"3\""}}));
  // GINI has a validation score but "N/A" as its test score, so its row is dropped and only AUC
  // remains in the table.
  write("ensemble_scores.json", R"({"Optimized": {"AUC": "*", "GINI": ""},
      "Final ensemble scores on validation data": {"AUC": "0.9", "GINI": "0.8"},
      "Final test scores": {"AUC": "0.7", "GINI": "N/A"}})");
  // Not a classification, so the actual against predicted figure is drawn and no confusion matrix
  // is made. The validation data has three actual values for two predictions: a surplus of actual
  // values is accepted. The empty test record gives no figure and no "test_filename".
  const auto exp =
      experiment(R"("valid_score": 0.91234, "test_score": 0.87654, "parameters": {"is_classification": false},
      "valid_act_vs_pred": {"actual": [1, 2, 3], "predicted": [1.5, 2.5]},
      "test_act_vs_pred": {"actual": [], "predicted": []})");
  const FinalModelInformation f(exp, tmp(), images(), "docx", nullptr, testing::dataset("", 1));
  EXPECT_EQ(py_str(f._ensemble_json.get(Value("ensemble.txt"))), "Final StackedEnsemble pipeline a ");
  // Models fitted without folds count 0; with folds, one per row (not the folds).
  EXPECT_EQ(f._num_ensemble_models.as_int(), 0);
  // Models are counted by type over the rows of the description, and the plural "s" is added only
  // for more than one.
  EXPECT_EQ(py_str(f._final_model_string), "2 XGBoostModels, 1 LightGBMModel");
  EXPECT_EQ(f._plots.as_dict().keys().size(), 1u);
  EXPECT_FALSE(f._plots.get(Value("actpred")).contains(Value("test_filename")));
  EXPECT_TRUE(fs::exists(base_ / "exp" / "images" / "actual_vs_predicted_validation.png"));
  EXPECT_TRUE(f._confusion_matrix.as_dict().empty());
  EXPECT_EQ(py_str(f._final_model_desc.get(Value("base_learners")).get(Value("1")).get(Value("string"))),
            "Model Index: 1 has a weight of 0.25 in the final ensemble");
  // Not fitted on folds: the parameters are one model's, whatever model and
  // fold numbers they carry.
  const Value& single = f._details.get(Value("detailed_params"));
  EXPECT_EQ(single.size(), 1u);
  EXPECT_TRUE(single.contains(Value("Final Model - Single Model")));
  // Test scores decide the rows kept.
  EXPECT_EQ(f.get_final_model_scores().get(Value("tbl_contents")).size(), 1u);
  // Scores are rounded to three decimals: 0.91234 gives 0.912 and 0.87654 gives 0.877.
  EXPECT_EQ(py_str(f.get_performance_table().get(Value("tbl_contents"))),
            "[{'cols': ['Internal Validation', '0.912']}, {'cols': ['Test Data', '0.877']}]");
  // The same models, now with fold counts, in place of the split type. The parameter file is
  // unchanged, so the differences below come from this file alone.
  write("ensemble_model_description.json",
        columns({"index", "Type", "Num Folds", "Model Weight", "booster", "max_depth"},
                {{"0", "\"XGBoostModel\"", "5", "0.5", "\"gbtree\"", "6"},
                 {"1", "\"LightGBMModel\"", "5", "0.25", "\"lightgbm\"", "3"},
                 {"2", "\"XGBoostModel\"", "3", "0.25", "\"gbtree\"", "4"}}));
  const FinalModelInformation folds(exp, tmp(), images(), "docx", nullptr, testing::dataset("", 1));
  EXPECT_EQ(folds._num_ensemble_models.as_int(), 3);
  // The parameters of one model agree as texts over its folds ("3" and 3).
  const Value& details = folds._details.get(Value("detailed_params"));
  // The last row is the number of parameter rows the model has, 2, and not the 5 folds of the
  // description. The tables are keyed by model_id, and differing folds would matter: here "3" and
  // 3 have to count as equal.
  EXPECT_EQ(py_str(details.get(Value("1")).get(Value("tbl_contents")).at(-1)), "{'cols': ['nfolds', 2]}");
  // One row for each of the two models in the parameter file, not one for each of its four rows.
  EXPECT_EQ(folds._details.get(Value("objective")).get(Value("tbl_contents")).size(), 2u);

  // Fewer actual values than predictions fails the section; the validation
  // image drawn before the test record is met stays.
  fs::remove(base_ / "exp" / "images" / "actual_vs_predicted_validation.png");
  // The validation record has two values on both sides and is drawn. The test record has one
  // actual value for two predictions, so reading the second runs past the end of the list.
  const auto short_actuals =
      experiment(R"("parameters": {"is_classification": false},
      "valid_act_vs_pred": {"actual": [1, 2], "predicted": [1.5, 2.5]},
      "test_act_vs_pred": {"actual": [3], "predicted": [3.5, 4.5]})");
  try {
    const FinalModelInformation broken(short_actuals, tmp(), images(), "docx", nullptr, testing::dataset("", 1));
    FAIL() << "no error";
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "list index out of range");
  }
  EXPECT_TRUE(fs::exists(base_ / "exp" / "images" / "actual_vs_predicted_validation.png"));
  EXPECT_FALSE(fs::exists(base_ / "exp" / "images" / "actual_vs_predicted_test.png"));
}

// The gains figures of the test data alone; a gains cell that does not
// read as a number fails the section, a number written as text is read.
TEST_F(ModelSections, GainsFiguresReadEveryCellAsANumber) {
  write_single_xgboost_model();
  const auto exp = experiment(R"("parameters": {"is_classification": true})");
  // `lift_cell` is raw JSON and goes into the lift value at 0.5; the rest of the file stays valid,
  // so a failure can only come from that cell. The null in the "k-s" column is accepted.
  const auto gains = [&](const std::string& lift_cell) {
    write("ensemble_gains_test.json", R"({"gain": {"0.5": 0.6, "1.0": 1.0}, "lift": {"0.5": )" + lift_cell +
                                          R"(, "1.0": 1.0}, "k-s": {"0.5": 0.2, "1.0": null}})");
  };
  // A number in quotes: it has to be read as 1.2.
  gains("\"1.2\"");
  const FinalModelInformation f(exp, tmp(), images(), "md", nullptr, nullptr);
  for (const char* kind : {"lift", "gains", "k-s"}) {
    EXPECT_EQ(py_str(f._plots.get(Value(kind)).get(Value("test_relative_path"))),
              std::string("./images/") + kind + "_test.png");
    // No gains file exists for the validation data, so its keys are left out, not set to null.
    EXPECT_FALSE(f._plots.get(Value(kind)).contains(Value("validation_filename")));
  }
  EXPECT_EQ(py_str(f._plots.get(Value("k-s")).get(Value("desc"))), "Kolmogorov\u2013Smirnov");
  gains("\"high\"");
  EXPECT_THROW(FinalModelInformation(exp, tmp(), images(), "md", nullptr, nullptr), ValueError);
}

// The ROC and precision-recall figures of both data sets: each entry gains
// the second data set's keys beside the first's; a score cell "N/A" draws
// the figure without a label; a data set without its score column fails
// after the earlier data set's figures are in place.
TEST_F(ModelSections, RocAndPrecisionRecallFiguresPerDataSet) {
  write_single_xgboost_model();
  // The columns are keyed by threshold. One text serves both data sets, because the test looks at
  // which figures and keys arise and not at the curves.
  const std::string roc = R"({"False Positive Rate": {"0.9": 0.0, "0.5": 0.2, "0.1": 1.0},
      "True Positive Rate": {"0.9": 0.3, "0.5": 0.8, "0.1": 1.0},
      "Precision": {"0.9": 1.0, "0.5": 0.8, "0.1": 0.5}, "Recall": {"0.9": 0.3, "0.5": 0.8, "0.1": 1.0}})";
  write("ensemble_roc_with_validation.json", roc);
  write("ensemble_roc_test.json", roc);
  // "0.93417 +/- 0.01" checks that a score cell may carry its spread; "N/A" is the cell that gives
  // no label.
  write("ensemble_scores.json", R"({"Final ensemble scores on validation data": {"AUC": "0.93417 +/- 0.01",
      "AUCPR": "N/A"}, "Final test scores": {"AUC": "0.8", "AUCPR": "0.7"}})");
  const auto exp = experiment(R"("parameters": {"is_classification": true})");
  const FinalModelInformation f(exp, tmp(), images(), "md", nullptr, nullptr);
  for (const char* kind : {"roc", "pr"}) {
    const Value& entry = f._plots.get(Value(kind));
    // Five keys: the description once, and a file name and a relative path for each of the two
    // data sets. A second data set that replaced the entry would leave three.
    EXPECT_EQ(entry.size(), 5u) << py_str(entry);
    for (const char* ds : {"validation", "test"}) {
      const std::string figure = std::string(kind) + "_" + ds;
      EXPECT_EQ(py_str(entry.get(Value(std::string(ds) + "_filename"))), figure);
      EXPECT_EQ(py_str(entry.get(Value(std::string(ds) + "_relative_path"))), "./images/" + figure + ".png");
      EXPECT_TRUE(fs::exists(base_ / "exp" / "images" / (figure + ".png"))) << figure;
    }
  }
  EXPECT_EQ(py_str(f._plots.get(Value("roc")).get(Value("desc"))), "Receiving Operator Curve");
  EXPECT_EQ(py_str(f._plots.get(Value("pr")).get(Value("desc"))), "Precision Recall Curve");
  // The test data's score column is gone while its ROC file stays, so the section still tries to
  // draw its figures.
  write("ensemble_scores.json", R"({"Final ensemble scores on validation data": {"AUC": "0.9", "AUCPR": "0.8"}})");
  // The first section left all four images. They have to go, or the checks on which images exist
  // would say nothing about the second.
  for (const char* figure : {"roc_validation", "pr_validation", "roc_test", "pr_test"})
    fs::remove(base_ / "exp" / "images" / (std::string(figure) + ".png"));
  EXPECT_THROW(FinalModelInformation(exp, tmp(), images(), "md", nullptr, nullptr), ValueError);
  // Both validation figures are drawn before the test data is met, so the last of them exists and
  // the first test figure does not.
  EXPECT_TRUE(fs::exists(base_ / "exp" / "images" / "pr_validation.png"));
  EXPECT_FALSE(fs::exists(base_ / "exp" / "images" / "roc_test.png"));
}

TEST_F(ModelSections, AlgorithmSelectionAndDocumentation) {
  // Each family has its own filled columns: learning_rate for lightgbm and gbtree, nbins for ftrl.
  // An empty text means the job had no such parameter.
  const JsonTable tuning =
      JsonTable::from_columns(parse_py_json(columns({"booster", "scores", "learning_rate", "nbins"},
                                                    {{"\"lightgbm\"", "1", "0.1", "\"\""},
                                                     {"\"gbtree\"", "1", "0.1", "\"\""},
                                                     {"\"ftrl\"", "1", "\"\"", "3"},
                                                     {"\"dart\"", "1", "\"\"", "\"\""},
                                                     {"\"gblinear\"", "1", "\"\"", "\"\""}})),
                              "tuning");
  const auto exp = experiment(R"("iteration_data": [])");
  // The arguments place each family at a different last stage: all five are in the tuning table,
  // lightgbm and gbtree also have fit events, and only lightgbm is in the final ensemble. The
  // event without a booster and the empty booster cell must add no algorithm.
  const AlternativeModels a(
      exp,
      parse_py_json(R"({"Model and feature tuning": {"models": 30}, "Feature evolution": {"models": 45}})"),
      Value(std::int64_t{2}), tuning,
      {event("fit model", R"({"param": {"booster": "lightgbm"}})"),
       event("fit model", R"({"param": {"booster": "gbtree"}})"), event("fit model", R"({"param": {}})")},
      parse_py_json(R"({"ensemble_model_description.json": {"booster": {"0": "lightgbm", "1": ""}}})"),
      Value("binary"), images(), "docx");
  // (30 + 45) / 2 = 37.5; the result is not rounded to a whole number.
  EXPECT_EQ(a._num_alternative_models.as_double(), 37.5);
  // The entry for the iteration graph is present even though the iteration data is empty.
  EXPECT_EQ(py_str(a._plots.get(Value("iteration_scores")).get(Value("relative_path"))),
            "images/iteration_performance_graph.png");
  // The furthest stage an algorithm reached decides its text: ftrl and gblinear stop at tuning,
  // gbtree at feature evolution, lightgbm is in the final model, and rulefit and tensorflow were
  // never tried. The table runs from the algorithms not evaluated to the one selected.
  EXPECT_EQ(py_str(a._algo_selection.get(Value("tbl_contents"))),
            "[{'cols': ['rulefit', 'algorithm not evaluated due to experiment configuration']}, "
            "{'cols': ['tensorflow', 'algorithm not evaluated due to experiment configuration']}, "
            "{'cols': ['gblinear', 'not selected due to low performance during model tuning stage']}, "
            "{'cols': ['ftrl', 'not selected due to low performance during model tuning stage']}, "
            "{'cols': ['gbtree', 'not selected due to low performance during feature evolution stage']}, "
            "{'cols': ['lightgbm', 'selected for final model']}]");
  const Value& args = a._algo_details.get(Value("arguments"));
  const std::string gbtree = py_str(args.get(Value("gbtree")));
  EXPECT_NE(gbtree.find("'learning_rate', 'yes'"), std::string::npos);  // a column of the leaderboard
  // Parameters such as n_jobs and objective are left out of the tables of arguments, and a linear
  // booster lists no tree parameters such as max_depth.
  EXPECT_EQ(gbtree.find("'n_jobs'"), std::string::npos);
  EXPECT_EQ(gbtree.find("'objective'"), std::string::npos);
  EXPECT_EQ(py_str(args.get(Value("gblinear"))).find("'max_depth'"), std::string::npos);
  EXPECT_EQ(args.get(Value("ftrl")).get(Value("tbl_contents")).size(), 7u);
  EXPECT_NE(py_str(args.get(Value("ftrl"))).find("'nbins', 'yes'"), std::string::npos);
  // dart still gets an entry, but with no rows, so a look-up by family does not fail.
  EXPECT_EQ(args.get(Value("dart")).get(Value("tbl_contents")).size(), 0u);
  // lightgbm, gbtree, ftrl and gblinear: one row each (dart has none).
  EXPECT_EQ(a._algo_details.get(Value("package_details")).get(Value("tbl_contents")).size(), 4u);

  // Both stages must count their models, and there must be a validation data set.
  const auto build = [&](const char* stages, std::int64_t datasets) {
    AlternativeModels(exp, parse_py_json(stages), Value(datasets), tuning, {}, Value::dict(), Value("binary"),
                      images(), "md");
  };
  // A missing stage is a KeyError, a count given as the text "None" a TypeError, and zero data
  // sets a ValueError in place of a division by zero.
  EXPECT_THROW(build(R"({"Model and feature tuning": {"models": 1}})", 1), KeyError);
  EXPECT_THROW(
      build(R"({"Model and feature tuning": {"models": 1}, "Feature evolution": {"models": "None"}})", 1),
      TypeError);
  EXPECT_THROW(build(R"({"Model and feature tuning": {"models": 1}, "Feature evolution": {"models": 2}})", 0),
               ValueError);
  // Every iteration drawn needs its score.
  EXPECT_THROW(
      AlternativeModels(
          experiment(R"("iteration_data": [{"iteration": 0, "score_mean": null, "score_sd": 0.1}])"),
          parse_py_json(R"({"Model and feature tuning": {"models": 1}, "Feature evolution": {"models": 2}})"),
          Value(std::int64_t{1}), tuning, {}, Value::dict(), Value("binary"), images(), "md"),
      TypeError);
}

}  // namespace
}  // namespace vennelcore::report
