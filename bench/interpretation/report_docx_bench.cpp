// Wall time of a full DOCX report of one experiment directory, split into
// its stretches: the sections (with the figures their constructors draw),
// the interpretability section's figures for N features (K-LIME, surrogate
// tree, surrogate partial dependence, LOCO), the rendering of the template
// and the pandoc conversion; then the whole `do_reportgen` once more.
//
//   report_docx_bench EXPERIMENT_DIR [FEATURES=10]
//
// EXPERIMENT_DIR is copied into a scratch directory first (the report
// writes into it); an interpretation folder with FEATURES features is
// synthesised beside the copy.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/init.h"
#include "vennelcore/report/render/report_driver.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/report/sections/report_sections.h"

namespace fs = std::filesystem;
using vennelcore::Value;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how long the parts of a DOCX report take, working on a scratch copy of an experiment
// with a synthetic interpretation folder next to it. The engine is initialised on that scratch
// directory before anything is built. Sections and interpretability figures are then timed on
// their own, and a complete report run follows, which also fills in the rendering and pandoc
// times. The whole-report time is thus a separate run, not the sum of the lines above it.
double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Writes the three JSON files and two frame files of an interpretation. The names "feature_0",
// "feature_1" and so on tie them together, so a change to the naming has to reach every file.
void write_lumex(const fs::path& dir, int features) {
  fs::create_directories(dir);
  std::vector<std::string> names;
  for (int f = 0; f < features; ++f) names.push_back("feature_" + std::to_string(f));
  std::string parms, coeff, pdp;
  for (int f = 0; f < features; ++f) {
    parms += (f ? ", \"" : "\"") + names[f] + "\"";
    // Signs alternate and sizes grow: features 0, 1 and 2 get 0.1, -0.2 and 0.3. The separator
    // goes before each item but the first, which keeps the JSON lists valid, and the coefficients
    // stay in step with the names in parms.
    coeff += (f ? ", " : "") + std::to_string((f % 2 ? -1.0 : 1.0) * (f + 1) / 10.0);
    // Each table is stored by column: "data" holds one list per entry of "columns", here five grid
    // values, their mean responses and their deviations.
    pdp +=
        std::string(f ? ", " : "") + "{\"columns\": [{\"name\": \"" + names[f] +
        "\"}, {\"name\": \"mean_response\"}, {\"name\": \"stddev_response\"}], \"data\": [[1, 2, 3, 4, 5], "
        "[0.1, 0.2, 0.35, 0.4, 0.6], [0.01, 0.02, 0.02, 0.03, 0.05]]}";
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(dir / "klimeData.json")
      << "{\"isMultinomial\": false, \"global_parms\": [" << parms << "], \"global_coeff\": [" << coeff
      << "], \"clusterNames\": [\"c0\"], \"cluster_rmse_train\": [0.3], "
         "\"cluster_r2s_train\": [0.8], \"kmeans_centers\": [[1.5]], "
         "\"kmeans_variables\": [\"feature_0\"]}";
  std::ofstream(dir / "pdp.json") << "{\"partial_dependence_data\": [" << pdp << "]}";
  // The smallest useful tree: one split with two leaves, weighted 3 to 1, whose own children are
  // null.
  std::ofstream(dir / "dtSurrogate.json")
      << R"({"name": "feature_0 < 3", "children": [{"value": 0.2, "edgeweight": 3, "children": [null, null]},
            {"value": 0.7, "edgeweight": 1, "children": [null, null]}]})";
  using framekit::Column;
  const int rows = 200;
  std::vector<std::int64_t> idx(rows);
  std::vector<double> pred(rows), klime(rows), actual(rows);
  // Predictions climb evenly from 0 to 0.995, the K-LIME column strays from them by at most 0.05,
  // and the actual values alternate between 0 and 1.
  for (int i = 0; i < rows; ++i) {
    idx[i] = i;
    pred[i] = i / double(rows);
    klime[i] = pred[i] + 0.05 * std::sin(i);
    actual[i] = i % 2;
  }
  framekit::Frame agg({{"qiroframe_idx", Column::from_vector(idx)},
                       {"model_pred", Column::from_vector(pred)},
                       {"predict_klime", Column::from_vector(klime)},
                       {"pred_actual", Column::from_vector(actual)}});
  framekit::Frame loco({{"bias", Column::from_vector(std::vector<double>(rows, 0.5))}});
  for (int f = 0; f < features; ++f) {
    std::vector<double> rc(rows);
    // Dividing by f + 1 makes later features matter less: the amplitude is 1 for feature 0 and 0.1
    // for feature 9. The same values go into both frames, with the prefix "rc_" only in the
    // aggregate one.
    for (int i = 0; i < rows; ++i) rc[i] = std::cos(i + f) / (f + 1);
    agg.set_column("rc_" + names[f], Column::from_vector(rc));
    loco.set_column(names[f], Column::from_vector(rc));
  }
  framekit::write_frame_file(agg, dir / "agg_frame.bin");
  framekit::write_frame_file(loco, dir / "loco_frame.bin");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: report_docx_bench EXPERIMENT_DIR [FEATURES]\n";
    return 2;
  }
  const int features = argc > 2 ? std::stoi(argv[2]) : 10;
  const fs::path scratch = fs::temp_directory_path() / "vz_report_docx_bench";
  // Leftovers of an earlier run are removed first, so that old report files cannot mix with the
  // new copy.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // Made absolute so that a bare directory name still has a parent path to list.
  const fs::path src = fs::absolute(argv[1]);
  // Everything beside the experiment is copied too, not just the experiment itself, so files it
  // refers to in sibling folders come along.
  for (const auto& e : fs::directory_iterator(src.parent_path()))
    fs::copy(e.path(), scratch / e.path().filename(), fs::copy_options::recursive);
  const fs::path exp = scratch / src.filename();
  // The folder name ends in "bench", the key given below both to the figures object and to the
  // report options; the three have to stay the same.
  write_lumex(scratch / "lumex_experiment_bench", features);
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", scratch.string()}};
  o.use_redis = false;
  vennelcore::init(o);
  namespace report = vennelcore::report;
  namespace render = vennelcore::report::render;

  auto t0 = Clock::now();
  report::ReportSections s = report::build_sections(exp.string(), "docx");
  const double t_sections = since(t0);

  t0 = Clock::now();
  const fs::path images = exp / "report" / "images";
  // Built from the inputs the sections loaded, so build_sections has to come first. The clock is
  // already running, which counts whatever the constructor draws.
  report::ModelInterpretabilityInformation lumex(
      "bench", s.inputs.experiment, s.inputs.train_data, nullptr, nullptr, s.inputs.tmp_dir, images.string(),
      "docx", Value::list({0, 1}), 3, vennelcore::logging::LoggerArg::discard());
  lumex.get_decision_tree_plot();
  lumex.get_surrogate_pdp_plots();
  lumex.get_loco_plots();
  const double t_figures = since(t0);

  render::ReportgenOptions ro;
  ro.user_name = "bench";
  ro.vaz_version = "bench";
  ro.logger = vennelcore::logging::LoggerArg::discard();
  ro.lumex_key = "bench";
  ro.output_type = "docx";
  // The options hold only a pointer to this struct, so it must outlive the do_reportgen call,
  // after which its render and pandoc fields are printed.
  render::ReportTimings timings;
  ro.timings = &timings;
  t0 = Clock::now();
  const std::string docx = render::do_reportgen(exp.string(), ro);
  const double t_total = since(t0);

  std::printf("sections (with their figures)       %8.3f s\n", t_sections);
  std::printf("interpretability figures, %2d feat.  %8.3f s\n", features, t_figures);
  std::printf("template rendering                  %8.3f s\n", timings.render);
  std::printf("pandoc                              %8.3f s\n", timings.pandoc);
  std::printf("do_reportgen, whole DOCX report     %8.3f s  -> %s\n", t_total, docx.c_str());
  return 0;
}
