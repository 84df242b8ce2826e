// The interpretability section over a small interpretation folder: its
// figures, tables and per-row records, the report that shows them, and the
// folder's refusals (missing K-LIME data, unsafe names, multinomial runs).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/render/report_driver.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/report/sections/section_helpers.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;
using core::Value;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* kKlime = R"({"isMultinomial": false, "global_parms": ["a", "b", "c", "d", "e"],
  "global_coeff": [0.5, -0.2, 0, 1.2, -1.0], "clusterNames": ["c0", "c1"], "cluster_rmse_train": [0.5, 0.25],
  "cluster_r2s_train": [0.9, 0.75], "kmeans_centers": [[35.123, 52000.456], [61, 0.005]],
  "kmeans_variables": ["age", "income"]})";

const char* kPdp = R"({"partial_dependence_data": [
  {"columns": [{"name": "age"}, {"name": "mean_response"}, {"name": "stddev_response"}],
   "data": [[20, 40, 60], [0.2, 0.4, 0.5], [0.01, 0.02, 0.03]]},
  {"columns": [{"name": "a b"}, {"name": "mean_response"}, {"name": "stddev_response"}],
   "data": [["x", "y"], [0.1, 0.3], [0.0, 0.1]]},
  {"columns": [{"name": "a_b"}, {"name": "mean_response"}, {"name": "stddev_response"}],
   "data": [["x", "y"], [0.1, 0.3], [0.0, 0.1]]},
  {"columns": [{"name": "../up"}, {"name": "mean_response"}, {"name": "stddev_response"}],
   "data": [[1, 2], [0.1, 0.3], [0.0, 0.1]]}]})";

const char* kTree = R"({"name": "age < 40", "children": [
  {"value": 0.2, "edgeweight": 3, "edgein": "yes", "children": [null, null]},
  {"value": 0.7, "edgeweight": 1, "edgein": "no", "children": [null, null]}]})";

class Interpretability : public test_support::EngineTest {
 protected:
  Interpretability() : EngineTest("vz_report_lumex_") {}
  void SetUp() override {
    EngineTest::SetUp();
    fs::copy(fs::path(VENNEL_TEST_DATA_DIR) / "report" / "binary_test", dir_, fs::copy_options::recursive);
    exp_ = dir_ / "vennel_experiment_bin2";
    lumex_ = dir_ / "lumex_experiment_k1";
    fs::create_directories(lumex_);
    images_ = dir_ / "images";
    fs::create_directories(images_);
    write("klimeData.json", kKlime);
    write("pdp.json", kPdp);
    write("dtSurrogate.json", kTree);
    write("lumex-k1.csv",
          "Status,Seniority,Home,Time,Age,Marital,Records,Job,Expenses,Income,Assets,Debt,Amount,Price\n"
          "good,9,rent,60,30,married,no,freelance,73,129,0,0,800,846\n");
    using framekit::Column;
    framekit::write_frame_file(
        framekit::Frame({{"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{1, 0, 2})},
                         {"model_pred", Column::from_vector(std::vector<double>{0.1, 0.5, 0.9})},
                         {"predict_klime", Column::from_vector(std::vector<double>{0.2, 0.4, 0.8})},
                         {"pred_actual", Column::from_vector(std::vector<double>{0, 1, 1})},
                         {"rc_age", Column::from_vector(std::vector<double>{0.3, -0.1, 0.2})},
                         {"rc_src_port", Column::from_vector(std::vector<double>{0.5, 0.4, std::nan("")})}}),
        lumex_ / "agg_frame.bin");
    framekit::write_frame_file(
        framekit::Frame({{"age", Column::from_vector(std::vector<double>{0.1, 0.3, 0.2})},
                         {"income", Column::from_vector(std::vector<double>{0.05, 0.0, 0.1})},
                         {"bias", Column::from_vector(std::vector<double>{1.0, 1.0, 1.0})}}),
        lumex_ / "loco_frame.bin");
    experiment_ =
        build_record("Model", core::parse_py_json(R"({"key": "bin2", "parameters": {"target_col": "y"},
        "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(lumex_ / name) << text; }
  std::unique_ptr<ModelInterpretabilityInformation> make(const std::string& output_type, Value rows = Value(),
                                                         records::RecordPtr train = nullptr) {
    return std::make_unique<ModelInterpretabilityInformation>(
        "k1", experiment_, std::move(train), nullptr, nullptr, dir_.string(), images_.string(), output_type,
        rows, 3, logging::LoggerArg::discard());
  }
  fs::path exp_, lumex_, images_;
  records::RecordPtr experiment_;
};

TEST_F(Interpretability, FiguresAndTablesOfTheInterpretationFolder) {
  auto s = make("md");
  EXPECT_TRUE(fs::exists(images_ / "klime_global.png"));
  EXPECT_EQ(
      core::py_json_dumps(s->_plots.get(Value("klime_global"))),
      R"({"desc": "KLIME Global Plot", "filename": "klime_global.png", "relative_path": "./images/klime_global.png"})");
  // Drawn once: a second call only sets the record's path again.
  fs::remove(images_ / "klime_global.png");
  Value held = s->_plots.get(Value("klime_global"));  // shares the section's record
  held.set(Value("relative_path"), Value("elsewhere"));
  s->set_klime_global_plot();
  EXPECT_FALSE(fs::exists(images_ / "klime_global.png"));
  EXPECT_EQ(s->_plots.get(Value("klime_global")).get(Value("relative_path")),
            Value("./images/klime_global.png"));
  // The K-LIME files are read once.
  fs::rename(lumex_ / "klimeData.json", lumex_ / "klimeData.json.away");
  s->set_klime_json();
  s->set_klime_bin();
  fs::rename(lumex_ / "klimeData.json.away", lumex_ / "klimeData.json");
  EXPECT_EQ(core::py_str(s->_individual_rows), "[0, 1]");

  // The surrogate partial dependence as tables, for templates too, read once.
  const Value tables = s->get_pdp_dataframes();
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(core::py_repr(tables.get(Value("age"))),
            "{'age': [20, 40, 60], 'mean_response': [0.2, 0.4, 0.5], 'stddev_response': [0.01, 0.02, 0.03]}");
  fs::rename(lumex_ / "pdp.json", lumex_ / "pdp.json.away");
  EXPECT_EQ(core::py_repr(s->call("get_pdp_dataframes", {})), core::py_repr(tables));
  fs::rename(lumex_ / "pdp.json.away", lumex_ / "pdp.json");

  const Value pdp = s->get_surrogate_pdp_plots();
  ASSERT_EQ(pdp.size(), 4u);
  EXPECT_EQ(pdp.get(Value("age")).as_string(), "images/pdp_surrogate_age.png");
  // Names unfit for a file, or that would clash, keep figures of their own inside the folder.
  const std::string ab = pdp.get(Value("a b")).as_string(), ab2 = pdp.get(Value("a_b")).as_string();
  const std::string up = pdp.get(Value("../up")).as_string();
  EXPECT_NE(ab, ab2);
  EXPECT_EQ(ab2, "images/pdp_surrogate_a_b.png") << "a name in its own file-safe form keeps it";
  EXPECT_EQ(up.find('/', 7), std::string::npos) << up;
  for (const auto& [k, v] : pdp.as_dict())
    EXPECT_TRUE(fs::exists(images_.parent_path() / v.as_string())) << v.as_string();

  EXPECT_EQ(s->get_decision_tree_plot().as_string(), "images/dtSurrogate_k1.png");
  EXPECT_TRUE(fs::exists(images_ / "dtSurrogate_k1.png"));

  const Value loco = s->get_loco_plots();
  ASSERT_EQ(loco.size(), 2u);
  EXPECT_EQ(loco.get(Value(1)).get(Value("desc")).as_string(), "Loco plot of the final model for row 1");
  EXPECT_TRUE(fs::exists(images_ / "loco_0.png"));
  EXPECT_TRUE(fs::exists(images_ / "loco_1.png"));

  const Value codes = s->top_reason_codes(10);
  EXPECT_EQ(codes.at(0).as_string(),
            "| Positive Attributes   |   Reason Codes |\n|:----------------------|---------------:|\n"
            "| a                     |          0.500 |\n| d                     |          1.200 |");
  EXPECT_NE(codes.at(1).as_string().find("| e                     |         -1.000 |\n| b"),
            std::string::npos)
      << codes.at(1).as_string();
  const Value clusters = s->cluster_descriptions();
  EXPECT_NE(clusters.at(0).as_string().find("[35.12, 52000.46]"), std::string::npos)
      << clusters.at(0).as_string();
  EXPECT_NE(clusters.at(0).as_string().find("[61.0, 0.01]"), std::string::npos);
  EXPECT_NE(clusters.at(0).as_string().find("Cluster Centers with Features: ['age', 'income']"),
            std::string::npos);

  const Value rc = s->record_reason_code_df(10);
  ASSERT_EQ(rc.size(), 2u);
  // Row 0 is the frame's second row; "rc_src_port" shows as "sport".
  EXPECT_NE(rc.get(Value(0)).as_string().find("| sport      |                   0.400 |"), std::string::npos)
      << rc.get(Value(0)).as_string();
}

TEST_F(Interpretability, SetTemplateBindsTheFiguresToTheTemplateAndRendersThemAgain) {
  auto s = make("docx");
  EXPECT_TRUE(s->attribute("_template").is_null());
  EXPECT_EQ(s->attribute("_loco_key"), Value("loco"));
  // Straight after construction no entry names a file: nothing is rendered.
  s->call("set_template", {Value("first")});
  EXPECT_EQ(s->attribute("_template"), Value("first"));
  EXPECT_FALSE(s->_plots.get(Value("klime_global")).contains(Value("rendered_image")));
  const auto bound_to = [](const Value& v) { return dynamic_cast<const InlineImage&>(*v.as_object()).tpl(); };
  const Value loco = s->get_loco_plots();
  EXPECT_EQ(bound_to(loco.get(Value(0)).get(Value("rendered_image"))), Value("first"));
  EXPECT_EQ(bound_to(s->get_decision_tree_plot()), Value("first"));
  // A second template renders the entries that name a file again.
  s->set_template(Value("second"));
  EXPECT_EQ(bound_to(loco.get(Value(1)).get(Value("rendered_image"))), Value("second"));
  // The tree picture is drawn once: later calls give the stored value, still
  // bound to the template of its first call, and read no tree file.
  fs::remove(lumex_ / "dtSurrogate.json");
  fs::remove(images_ / "dtSurrogate_k1.png");
  EXPECT_EQ(bound_to(s->get_decision_tree_plot()), Value("first"));
  EXPECT_FALSE(fs::exists(images_ / "dtSurrogate_k1.png"));

  auto html = make("html");
  html->set_template(Value("t"));                // nothing names a file yet
  Value held = html->_plots.get(Value("loco"));  // shares the section's map
  held.set(Value(0), Value::dict({{"absolute_path", "images/loco_0.png"}}));
  try {
    html->set_template(Value("t2"));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "template format type not supported");
  }
  EXPECT_EQ(html->attribute("_template"), Value("t2"));
}

// The training record of the fixture's train.csv with "Time" typed as a date.
records::RecordPtr train_record(const fs::path& base);

TEST_F(Interpretability, IndividualRowsCarryTheirFallbacks) {
  // Row 70 lies beyond the 60 training rows; no fitted model, so no ICE figure.
  auto s = make("md", Value::list({1, 70}), train_record(dir_));
  ::testing::internal::CaptureStdout();
  const Value info = s->get_individual_info(Value(), Value(10), Value(true));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(info.size(), 2u);
  const Value& r1 = info.get(Value(1));
  EXPECT_EQ(r1.get(Value("loco")).get(Value("rendered_image")).as_string(), "images/loco_1.png");
  EXPECT_TRUE(r1.get(Value("ice")).contains(Value("ice plot failed")));
  EXPECT_NE(r1.get(Value("formatted")).as_string().find("| Income "), std::string::npos);
  const Value& r70 = info.get(Value(70));
  EXPECT_EQ(r70.get(Value("loco")).get(Value("rendered_image")).as_string(), "Image was not generated.");
  EXPECT_EQ(r70.get(Value("klime")).as_string(),
            "The row id does not exist in the aggregated lumex frame and will not be shown");
  EXPECT_EQ(r70.get(Value("formatted")).as_string(), "| Row not found   |\n|-----------------|");
}

records::RecordPtr train_record(const fs::path& base) {
  const auto summary = summarise_frame_file((base / "train.csv").string(), base.string(), "train.csv");
  Value columns = Value::list();
  for (const Value& c : summary->get("columns").as_sequence()) {
    const auto col = records::as_record(c);
    Value m = Value::dict(
        {{"name", col->get("name")},
         {"data_type", core::py_str(col->get("name")) == "Time" ? Value("datetime") : col->get("data_type")},
         {"stats", col->get("stats")}});
    columns.append(m);
  }
  return build_record(
      "Dataset",
      Value::dict({{"key", "t"}, {"bin_file_path", (base / "train.csv").string()}, {"columns", columns}}));
}

std::vector<std::string> texts(const framekit::Column& c) {
  std::vector<std::string> out;
  for (const auto& s : c.to_scalars()) out.push_back(s.to_string());
  return out;
}

TEST_F(Interpretability, RowsMissingFromTheAggregatedFrameAreUserWarnings) {
  // The frame holds the rows 1, 0 and 2.
  const auto warnings = [&](Value rows) {
    logging::UserWarningCollector collected;
    const Value codes = make("md", rows)->record_reason_code_df(10);
    std::string keys;
    for (const auto& [k, v] : codes.as_dict()) keys += core::py_str(k) + " ";
    return std::make_pair(collected.texts(), keys);
  };
  const auto some = warnings(Value::list({2, 99, 0}));
  EXPECT_EQ(some.first,
            std::vector<std::string>{
                "The following row ids do not exist in the aggregated frame and will not be shown: [99]"});
  EXPECT_EQ(some.second, "2 0 ");
  const auto none = warnings(Value::list({98, 99}));
  EXPECT_EQ(none.first,
            (std::vector<std::string>{
                "The following row ids do not exist in the aggregated frame and will not be shown: [98, 99]",
                "None of the following row ids exist in the aggregated frame: [98, 99]"}));
  EXPECT_EQ(none.second, "");
  EXPECT_EQ(warnings(Value::list()).first,
            std::vector<std::string>{"None of the following row ids exist in the aggregated frame: []"});
}

TEST_F(Interpretability, TemplateCallsTakeTheirDefaults) {
  // Three features (the target is "y"); the figures of Age are there
  // already, the others cannot be drawn (no fitted model).
  write("lumex-k1.csv", "Age,Income,Status\n30,129,good\n");
  for (const char* f : {"pdp_vaz_Age.png", "pdp_vaz_oor_Age.png", "pdp_vaz_residual_Age.png", "ice_Age_0.png",
                        "ice_Age_1.png", "ice_oor_Age_0.png", "ice_oor_Age_1.png"})
    std::ofstream(images_ / f) << "png";
  auto s = make("md", Value(), train_record(dir_));
  EXPECT_EQ(core::py_repr(s->call("top_reason_codes", {})), core::py_repr(s->top_reason_codes(10)));
  EXPECT_EQ(core::py_repr(s->call("record_reason_code_df", {})), core::py_repr(s->record_reason_code_df(10)));
  ::testing::internal::CaptureStdout();
  std::map<std::string, Value> got;
  for (const char* m : {"get_vaz_pdp_plots", "get_vaz_pdp_out_of_range_plots", "get_vaz_pdp_residual_plots",
                        "get_vaz_ice_plots", "get_vaz_ice_out_of_range_plots", "get_formatted_individuals",
                        "get_individual_info"})
    got[m] = s->call(m, {});
  const Value explicit_none = s->get_vaz_pdp_plots(Value());
  ::testing::internal::GetCapturedStdout();
  // Every feature, none cut by importance.
  EXPECT_EQ(core::py_repr(got["get_vaz_pdp_plots"]), core::py_repr(explicit_none));
  for (const char* m : {"get_vaz_pdp_plots", "get_vaz_pdp_out_of_range_plots", "get_vaz_pdp_residual_plots"})
    EXPECT_EQ(core::py_repr(got[m].as_dict().keys()), "['Age']") << m;
  for (const char* m : {"get_vaz_ice_plots", "get_vaz_ice_out_of_range_plots"})
    EXPECT_EQ(got[m].size(), 2u) << m << ": rows 0 and 1";
  EXPECT_EQ(
      got["get_formatted_individuals"].get(Value(0)).as_string(),
      "| Name   | Value   |\n|:-------|:--------|\n| Status | good    |\n| Age    | 30      |\n| Income | 129     |");
  const Value& info = got["get_individual_info"];
  EXPECT_EQ(info.size(), 2u);
  EXPECT_EQ(info.get(Value(0)).get(Value("loco")).get(Value("rendered_image")).as_string(),
            "images/loco_0.png");
  // Without a training record there is no dataset: the call fails.
  auto bare = make("md");
  for (const char* m : {"get_vaz_pdp_plots", "get_vaz_ice_plots", "get_formatted_individuals"})
    EXPECT_THROW(bare->call(m, {}), TypeError) << m;
}

TEST_F(Interpretability, TemplatesReadTheKlimeFrameAndTheInterpretationColumns) {
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  write("lumex-k1.csv", "Age,Status\n30,good\n");
  ModelInterpretabilityInformation s("k1", experiment, train_record(dir_), nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value(), 3, logging::LoggerArg::discard());
  const Value agg = s.attribute("_klime_agg_bin");
  const auto& table = dynamic_cast<const ReportTable&>(*agg.as_object());
  EXPECT_EQ(table.names(), (std::vector<std::string>{"qiroframe_idx", "model_pred", "predict_klime",
                                                     "pred_actual", "rc_age", "rc_src_port"}));
  EXPECT_EQ(table.num_rows(), 3u);
  EXPECT_TRUE(s.attribute("_lumex_columns").is_null()) << "read with the data file, not before";
  s._get_dataset();
  EXPECT_EQ(core::py_repr(s.attribute("_lumex_columns")), "['Age', 'Status']");
}

TEST_F(Interpretability, RowTablesShowTheMostImportantFeaturesAndTheTargetLast) {
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  ModelInterpretabilityInformation s("k1", experiment, train_record(dir_), nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value::list({1, 100000}), 3,
                                     logging::LoggerArg::discard());
  const Value top = s.get_formatted_individuals(Value(2));
  ASSERT_EQ(top.size(), 1u) << "a row beyond the data gets no table";
  EXPECT_EQ(
      top.get(Value(1)).as_string(),
      "| Name   | Value   |\n|:-------|:--------|\n| Income | 131     |\n| Assets | 0       |\n| Status | good    |");
  const std::string all = s.get_formatted_individuals(Value()).get(Value(1)).as_string();
  EXPECT_NE(all.find("| Seniority |"), std::string::npos) << all;
  EXPECT_EQ(all.rfind("| Status "), all.find("| Status ")) << "the target once, last";
  EXPECT_GT(all.find("| Status "), all.find("| Price "));
  // A training file outside the experiment base is refused.
  const auto outside =
      build_record("Dataset", core::parse_py_json(R"({"key": "t", "bin_file_path": "/etc/passwd"})"));
  ModelInterpretabilityInformation o("k1", experiment, outside, nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value(), 3, logging::LoggerArg::discard());
  EXPECT_THROW(o.get_formatted_individuals(Value()), ValueError);
  // The features are the columns the training record lists: a record
  // without its column list shows the target alone.
  const auto unlisted =
      build_record("Dataset", core::parse_py_json(R"({"key": "t", "bin_file_path": "train.csv"})"));
  ModelInterpretabilityInformation u("k1", experiment, unlisted, nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value(), 3, logging::LoggerArg::discard());
  EXPECT_TRUE(u._get_top_n_features(Value()).empty());
  EXPECT_EQ(u.get_formatted_individuals(Value()).get(Value(0)).as_string(),
            "| Name   | Value   |\n|:-------|:--------|\n| Status | good    |");
  // Interpretation data without the target column: the rows are shown
  // without it, the report does not fail.
  write("lumex-k1.csv", "Income,Assets\n1,2\n");
  ModelInterpretabilityInformation no_target("k1", experiment, train_record(dir_), nullptr, nullptr,
                                             dir_.string(), images_.string(), "md", Value::list({1}), 3,
                                             logging::LoggerArg::discard());
  EXPECT_EQ(no_target.get_formatted_individuals(Value(2)).get(Value(1)).as_string(),
            "| Name   |   Value |\n|:-------|--------:|\n| Income |     131 |\n| Assets |       0 |");
}

TEST_F(Interpretability, InterpretationDataIsTheSampleAndTheIndividualRowsBeyondIt) {
  set("lumex_sample_size", Value(50));
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  // The sample file is read, not the whole one; "zz" is no training column.
  write("lumex-k1-sample.csv", "Income,zz,Time,Seniority,Status,Age,Assets\n1,2,3,4,good,5,6\n");
  write("lumex-k1.csv", "Price\n1\n");
  ModelInterpretabilityInformation s("k1", experiment, train_record(dir_), nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value::list({3, 57, 50}), 3,
                                     logging::LoggerArg::discard());
  const framekit::Frame train = framekit::read_csv((dir_ / "train.csv").string());
  const framekit::Frame sample = s._get_train_dataset();
  // Rows 0-49, then 57 and 50; 3 is among the first rows.
  ASSERT_EQ(sample.nrows(), 52u);
  EXPECT_EQ(core::py_str(s._individual_row_map), "{57: 50, 50: 51}");
  for (const auto& [pos, row] : std::vector<std::pair<std::size_t, std::size_t>>{{3, 3}, {50, 57}, {51, 50}})
    EXPECT_EQ(sample.column("Income").get(pos).to_string(), train.column("Income").get(row).to_string())
        << pos;
  const framekit::Frame data = s._get_dataset();
  EXPECT_EQ(data.names(),
            (std::vector<std::string>{"Income", "Time", "Seniority", "Status", "Age", "Assets"}));
  const framekit::Frame labels = s._get_lables();
  EXPECT_EQ(labels.names(), std::vector<std::string>{"Status"});
  EXPECT_EQ(texts(labels.column(0)), texts(data.column("Status")));

  // Top features: training order without the target and the date column,
  // cut by relative importance only below their count.
  const std::vector<std::string> all = {"Seniority", "Age", "Income", "Assets"};
  for (const Value& n : {Value(), Value(0), Value(-3), Value(4), Value(9)})
    EXPECT_EQ(s._get_top_n_features(n), all) << core::py_repr(n);
  EXPECT_EQ(s._get_top_n_features(Value(3)), (std::vector<std::string>{"Income", "Assets", "Seniority"}));
  EXPECT_EQ(s._select_top_n_features({"Age", "Seniority", "Debt"}, Value(2)),
            (std::vector<std::string>{"Seniority", "Age"}));
  // No cut, no importance file needed.
  fs::remove(exp_ / "features_orig.json");
  EXPECT_EQ(s._get_top_n_features(Value(4)), all);
  EXPECT_THROW(s._get_top_n_features(Value(1)), ValueError);

  // A chosen row beyond the 60 training rows fails the selection; the rows
  // mapped before it keep their entries.
  ModelInterpretabilityInformation beyond("k1", experiment, train_record(dir_), nullptr, nullptr,
                                          dir_.string(), images_.string(), "md", Value::list({57, 90}), 3,
                                          logging::LoggerArg::discard());
  EXPECT_THROW(beyond._get_dataset(), framekit::IndexError);
  EXPECT_EQ(core::py_str(beyond._individual_row_map), "{57: 50, 90: 51}");
}

TEST_F(Interpretability, DataFileUnderTheModelsSanitisedNamesStandsForTheTrainingColumns) {
  // An experiment's interpretation writes its data files under the names the
  // model was trained with; the report reads the training file's own names.
  std::ofstream(dir_ / "named.csv") << "c.d,Status,Other\n1,good,5\n3,bad,6\n";
  write("lumex-k1.csv", "c_d,Status,zz\n1,good,0\n");
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  const auto train =
      build_record("Dataset", core::parse_py_json(R"({"key": "t", "bin_file_path": "named.csv"})"));
  ModelInterpretabilityInformation s("k1", experiment, train, nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value(), 3, logging::LoggerArg::discard());
  EXPECT_EQ(s._get_dataset().names(), (std::vector<std::string>{"c.d", "Status"}));
}

TEST_F(Interpretability, FigureSetsListTheFiguresThereAndDrawAFailedFeatureAgainAtEachTry) {
  write("lumex-k1.csv", "Seniority,Age,Income,Status\n1,2,3,good\n");
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  // No fitted model: drawing any feature fails.
  ModelInterpretabilityInformation s("k1", experiment, train_record(dir_), nullptr, nullptr, dir_.string(),
                                     images_.string(), "md", Value(), 3, logging::LoggerArg::discard());
  std::ofstream(images_ / "pdp_vaz_oor_Income.png") << "png";
  std::ofstream(images_ / "pdp_vaz_oor_Age.png") << "png";
  std::ofstream(images_ / "ice_Age_1.png") << "png";
  ::testing::internal::CaptureStdout();
  const Value oor = s.get_vaz_pdp_out_of_range_plots(Value());
  const Value plain = s.get_vaz_pdp_plots(Value());
  const Value ice = s.get_vaz_ice_plots(Value());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Training-column order, whatever the ranking.
  EXPECT_EQ(
      core::py_repr(oor),
      "{'Age': {'desc': 'PDP oor_for feature Age', 'absolute_path': '" +
          (images_ / "pdp_vaz_oor_Age.png").string() +
          "', 'rendered_image': 'images/pdp_vaz_oor_Age.png'}, 'Income': {'desc': 'PDP oor_for feature Income', "
          "'absolute_path': '" +
          (images_ / "pdp_vaz_oor_Income.png").string() +
          "', 'rendered_image': 'images/pdp_vaz_oor_Income.png'}}");
  EXPECT_TRUE(plain.empty());
  // Row 0 has no figure and is left out; row keys stay integers.
  ASSERT_EQ(ice.size(), 1u);
  EXPECT_EQ(ice.get(Value(1)).get(Value("Age")).get(Value("desc")).as_string(), "ICE for row 1 feature Age");
  EXPECT_NE(out.find("('FEATURES: ', ['Seniority', 'Age', 'Income'])"), std::string::npos) << out;
  // Nothing is remembered of a failure: every lookup that misses its file
  // draws the feature again and reports it again (out-of-range set: only
  // Seniority; plain set: all three; ICE rows 0 and 1: all three, then
  // Seniority and Income).
  const auto reports = [&](const std::string& f) {
    const std::string line = "Feature PDP ICE computation failed " + f + "\n";
    int n = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(reports("Seniority"), 4) << out;
  EXPECT_EQ(reports("Age"), 2) << out;
  EXPECT_EQ(reports("Income"), 3) << out;
}

TEST_F(Interpretability, RefusesWhatTheFolderCannotGive) {
  // Partial dependence columns of different lengths make no table; nothing
  // is cached, so the mended file is read by the next call.
  write("pdp.json", R"({"partial_dependence_data": [{"columns": [{"name": "age"}, {"name": "mean_response"},
      {"name": "stddev_response"}], "data": [[20, 40, 60], [0.2, 0.4], [0.01, 0.02, 0.03]]}]})");
  auto short_pdp = make("md");
  try {
    short_pdp->get_pdp_dataframes();
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "All arrays must be of the same length");
  }
  EXPECT_FALSE(fs::exists(images_ / "pdp_surrogate_age.png"));
  write("pdp.json", kPdp);
  EXPECT_EQ(short_pdp->get_pdp_dataframes().size(), 4u);

  // Without the interpretation's data file the interpretation data cannot
  // be narrowed; the next call looks for the file again.
  fs::remove(lumex_ / "lumex-k1.csv");
  const auto experiment = build_record("Model", core::parse_py_json(R"({"key": "bin2",
      "parameters": {"target_col": "Status"},
      "summary_path": "vennel_experiment_bin2/vennel_experiment_summary_bin2.zip"})"));
  ModelInterpretabilityInformation no_data("k1", experiment, train_record(dir_), nullptr, nullptr,
                                           dir_.string(), images_.string(), "md", Value(), 3,
                                           logging::LoggerArg::discard());
  try {
    no_data._get_dataset();
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "lumex dataset lumex-k1.csv not found");
  }
  EXPECT_THROW(no_data.get_vaz_pdp_plots(Value()), ValueError) << "not a drawing failure: not caught";
  write("lumex-k1.csv", "Age,Status\n30,good\n");
  EXPECT_EQ(no_data._get_dataset().names(), (std::vector<std::string>{"Age", "Status"}));
  fs::remove(images_ / "klime_global.png");

  fs::remove(lumex_ / "klimeData.json");
  try {
    make("md");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "file " + (lumex_ / "klimeData.json").string() + " was not found for lumex_experiment_k1");
  }
  EXPECT_THROW(std::make_unique<ModelInterpretabilityInformation>(
                   "../k1", experiment_, nullptr, nullptr, nullptr, dir_.string(), images_.string(), "md",
                   Value(), 3, logging::LoggerArg::discard()),
               ValueError);
  // A summary that does not say whether the run is multinomial.
  write("klimeData.json", R"({"global_parms": []})");
  EXPECT_THROW(make("md"), KeyError);
  EXPECT_FALSE(fs::exists(images_ / "klime_global.png"));
  // A multinomial run: no aggregated frame is read and no figure drawn.
  write("klimeData.json", R"({"isMultinomial": true})");
  fs::remove(lumex_ / "agg_frame.bin");
  auto s = make("md");
  EXPECT_FALSE(fs::exists(images_ / "klime_global.png"));
  EXPECT_TRUE(s->top_reason_codes(10).is_null());
  EXPECT_TRUE(s->record_reason_code_df(10).is_null());
}

TEST_F(Interpretability, ReportShowsTheSectionInBothForms) {
  render::ReportgenOptions o;
  o.user_name = "tester";
  o.vaz_version = "0.1.0";
  o.logger = logging::LoggerArg::discard();
  o.lumex_key = "k1";
  o.output_type = "md";
  render::do_reportgen(exp_.string(), o);
  const std::string md = read_text(exp_ / "report" / "report.md");
  for (const char* part :
       {"## Interpretability", "![K-LIME predictions per row](images/klime_global.png)",
        "![Surrogate decision tree of the model](images/dtSurrogate_k1.png)",
        "![age](images/pdp_surrogate_age.png)", "images/loco_0.png", "#### Row 1", "Row #0's Reason Codes"})
    EXPECT_NE(md.find(part), std::string::npos) << part;
  for (const char* f :
       {"klime_global.png", "dtSurrogate_k1.png", "pdp_surrogate_age.png", "loco_0.png", "loco_1.png"})
    EXPECT_TRUE(fs::exists(exp_ / "report" / "images" / f)) << f;
  if (fs::exists("/usr/bin/pandoc")) {
    o.output_type = "docx";
    EXPECT_NO_THROW(render::do_reportgen(exp_.string(), o));
  }

  // A time-series experiment has no interpretability section.
  std::string args = read_text(exp_ / "args_do_rundriver.json");
  const std::string off = "\"time_column\": null";
  ASSERT_NE(args.find(off), std::string::npos);
  args.replace(args.find(off), off.size(), "\"time_column\": \"Time\"");
  std::ofstream(exp_ / "args_do_rundriver.json") << args;
  fs::remove_all(exp_ / "report");
  o.output_type = "md";
  render::do_reportgen(exp_.string(), o);
  EXPECT_EQ(read_text(exp_ / "report" / "report.md").find("## Interpretability"), std::string::npos);
  EXPECT_FALSE(fs::exists(exp_ / "report" / "images" / "klime_global.png"));
}

// A row whose reason codes are all missing still has a numeric column of
// codes: its cells read "nan", aligned as numbers.
TEST_F(Interpretability, ARowWithoutAnyReasonCodeShowsTheMissingValues) {
  using framekit::Column;
  const double nan = std::nan("");
  framekit::write_frame_file(
      framekit::Frame({{"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{5, 7})},
                       {"model_pred", Column::from_vector(std::vector<double>{0.1, 0.5})},
                       {"predict_klime", Column::from_vector(std::vector<double>{0.2, 0.4})},
                       {"pred_actual", Column::from_vector(std::vector<double>{0, 1})},
                       {"rc_x", Column::from_vector(std::vector<double>{nan, 0.5})},
                       {"rc_y", Column::from_vector(std::vector<double>{nan, nan})}}),
      lumex_ / "agg_frame.bin");
  const Value codes = make("md", Value::list({5, 7}))->record_reason_code_df(10);
  EXPECT_EQ(codes.get(Value(5)).as_string(),
            "| Features   |   Row #5's Reason Codes |\n"
            "|:-----------|------------------------:|\n"
            "| x          |                     nan |\n"
            "| y          |                     nan |");
  EXPECT_EQ(codes.get(Value(7)).as_string(),
            "| Features   |   Row #7's Reason Codes |\n"
            "|:-----------|------------------------:|\n"
            "| x          |                   0.500 |\n"
            "| y          |                 nan     |");
}

}  // namespace
}  // namespace vennelcore::report
