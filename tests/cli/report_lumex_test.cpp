// `vennel report --lumex-key` over an experiment and the interpretation the
// stand-in backend wrote for its final model: every figure of the
// interpretability section, partial dependence and ICE of the final model
// cached in the experiment folder and read back by the next build without
// the model, and individual rows beyond the interpretation sample.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using vennel::cli_test::slurp;

// The row counts of the final model's "('Prediction shape:', (n,))" lines.
std::vector<std::size_t> shape_lines(const std::string& out) {
  std::vector<std::size_t> rows;
  const std::regex line(R"(\('Prediction shape:', \((\d+),\)\))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    rows.push_back(std::stoul((*it)[1]));
  return rows;
}

// How many grid values a stored partial-dependence frame holds.
std::size_t grid_values(const fs::path& pd) {
  const std::string text = slurp(pd);
  const std::size_t from = text.find("\"mean\": {");
  const std::string mean = text.substr(from, text.find('}', from) - from);
  return static_cast<std::size_t>(std::count(mean.begin(), mean.end(), ':')) - 1;
}

class CliReportLumex : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vz_cli_report_lumex_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs `text` in the data directory; its standard output goes to `log`.
  int run(const std::string& text, const std::string& log) const {
    const std::string cmd = "cd '" + (root_ / "data").string() +
                            "' && V='" VENNEL_BINARY_DIR
                            "/vennel' && export TORVANE_DATA_DIRECTORY=$PWD TORVANE_DISK_LIMIT_GB=0 "
                            "TORVANE_OMP_NUM_THREADS=2 TORVANE_LUMEX_DRF_NUM_TREES=10 && (" +
                            text + ") >'" + (root_ / log).string() + "' 2>>'" + (root_ / "err.txt").string() +
                            "'";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  fs::path exp() const { return root_ / "data" / "vennel_experiment_rep"; }
  fs::path images() const { return exp() / "report" / "images"; }

  fs::path root_;
};

TEST_F(CliReportLumex, InterpretabilitySectionIsWholeAndItsPartialDependenceCached) {
  // "age" drives the target; "b c" names a column a file name cannot hold as it stands.
  ASSERT_EQ(
      run("echo 'age,b c,y' >train.csv && for i in $(seq 1 200); do"
          " echo $((20 + i % 50)),c$((i % 3)),$(( (i % 50 + i % 3 * 7) > 30 )) >>train.csv; done"
          " && $V experiment --train train.csv -y y --classification --seed 1 --accuracy 1 --time 1"
          " --interpretability 10 --experiment-id rep"
          " && $V lumex --id k1 --seed 1 --train train.csv --model vennel_experiment_rep/fitted_model.pickle"
          " --target y --labels 0,1",
          "setup.txt"),
      0)
      << slurp(root_ / "err.txt");
  const std::string report = "$V report vennel_experiment_rep --output md --lumex-key k1";
  const std::string docx_report = "$V report vennel_experiment_rep --output docx --lumex-key k1";
  ASSERT_EQ(run(report, "first.txt"), 0) << slurp(root_ / "err.txt");
  const std::string first = slurp(root_ / "first.txt");
  // The seven figures of "age" with the rows [0, 1], and those of "b c".
  for (const char* f :
       {"pdp_vaz_age.png", "pdp_vaz_oor_age.png", "pdp_vaz_residual_age.png", "ice_age_0.png",
        "ice_oor_age_0.png", "ice_age_1.png", "ice_oor_age_1.png", "pdp_vaz_b_c.png", "ice_oor_b_c_1.png"})
    EXPECT_TRUE(fs::exists(images() / f)) << f;
  EXPECT_TRUE(fs::exists(exp() / "pdp_vaz_age.json"));
  EXPECT_TRUE(fs::exists(exp() / "pdp_vaz_b_c.json"));
  EXPECT_NE(first.find("Trying to save " + (exp() / "pdp_vaz_age.json").string()), std::string::npos)
      << first;
  // One scoring call per feature: its grid values' frames together.
  EXPECT_EQ(shape_lines(first), (std::vector<std::size_t>{200 * grid_values(exp() / "pdp_vaz_age.json"),
                                                          200 * grid_values(exp() / "pdp_vaz_b_c.json")}))
      << first;
  const std::string md = slurp(exp() / "report" / "report.md");
  for (const char* part :
       {"](images/klime_global.png)", "](images/dtSurrogate_k1.png)", "](images/pdp_surrogate_age.png)",
        "](images/loco_0.png)", "![PDP for feature age](images/pdp_vaz_age.png)",
        "![PDP residual_for feature b c](images/pdp_vaz_residual_b_c.png)",
        "![ICE oor_for row 1 feature age](images/ice_oor_age_1.png)", "Row #0's Reason Codes",
        "The model's predictions here are probabilities of the class 1:"})
    EXPECT_NE(md.find(part), std::string::npos) << part;
  EXPECT_EQ(md.find("Image was not generated"), std::string::npos);
  EXPECT_EQ(md.find("Row not found"), std::string::npos);
  EXPECT_EQ(first.find("Feature PDP ICE computation failed"), std::string::npos) << first;

  // A report without the interpretation keeps none of its figures.
  ASSERT_EQ(run("$V report vennel_experiment_rep --output md", "plain.txt"), 0) << slurp(root_ / "err.txt");
  EXPECT_FALSE(fs::exists(images() / "klime_global.png"));
  EXPECT_FALSE(fs::exists(images() / "pdp_vaz_age.png"));

  // A second build finds the cache: with the figures gone and the model moved
  // away, every figure comes back without a prediction.
  fs::remove_all(exp() / "report");
  fs::rename(exp() / "fitted_model.pickle", root_ / "fitted_model.pickle");
  ASSERT_EQ(run(report, "second.txt"), 0) << slurp(root_ / "err.txt");
  const std::string second = slurp(root_ / "second.txt");
  EXPECT_NE(second.find("Trying to load " + (exp() / "pdp_vaz_age.json").string()), std::string::npos);
  EXPECT_EQ(second.find("Trying to save"), std::string::npos);
  EXPECT_EQ(second.find("Prediction shape"), std::string::npos);
  for (const char* f : {"pdp_vaz_age.png", "ice_oor_age_1.png", "pdp_vaz_residual_b_c.png"})
    EXPECT_TRUE(fs::exists(images() / f)) << f;

  // Other rows, one past a sample of 150: the stored frames do not fit them,
  // so the model runs again, and row 170 is explained from its own values.
  fs::rename(root_ / "fitted_model.pickle", exp() / "fitted_model.pickle");
  ASSERT_EQ(run("TORVANE_LUMEX_SAMPLE_SIZE=150 " + report + " --individual-rows 3 170", "third.txt"), 0)
      << slurp(root_ / "err.txt");
  const std::string third = slurp(root_ / "third.txt");
  EXPECT_NE(third.find("Trying to save"), std::string::npos);
  // The first 150 rows and row 170.
  EXPECT_EQ(shape_lines(third), (std::vector<std::size_t>{151 * grid_values(exp() / "pdp_vaz_age.json"),
                                                          151 * grid_values(exp() / "pdp_vaz_b_c.json")}))
      << third;
  for (const char* f : {"ice_age_3.png", "ice_oor_age_170.png", "ice_b_c_170.png"})
    EXPECT_TRUE(fs::exists(images() / f)) << f;
  const std::string md3 = slurp(exp() / "report" / "report.md");
  // Training row 170 is the file's line i = 171: age 20 + 171 % 50, level c0.
  const std::size_t row170 = md3.find("#### Row 170");
  ASSERT_NE(row170, std::string::npos);
  EXPECT_NE(md3.find("| age    | 41      |", row170), std::string::npos) << md3.substr(row170, 300);
  EXPECT_NE(md3.find("| b c    | c0      |", row170), std::string::npos);

  // The DOCX form embeds the same figures from the cache.
  if (fs::exists("/usr/bin/pandoc")) {
    ASSERT_EQ(run("TORVANE_LUMEX_SAMPLE_SIZE=150 " + docx_report +
                      " --individual-rows 3 170 && unzip -l"
                      " vennel_experiment_rep/report/report.docx | grep -c 'word/media/'",
                  "docx.txt"),
              0)
        << slurp(root_ / "err.txt");
    const std::string docx = slurp(root_ / "docx.txt");
    EXPECT_EQ(docx.find("Trying to save"), std::string::npos) << docx;
    // K-LIME, tree, two surrogate PDPs, two LOCO, four PDP, four ICE, and the other sections'.
    EXPECT_GE(std::stoi(docx.substr(docx.rfind('\n', docx.size() - 2) + 1)), 16) << docx;
  }

  // The interpretation names the model it explains; one of another model
  // is refused, one that names none is shown with a warning.
  const fs::path link = root_ / "data" / "lumex_experiment_k1" / "lumex_model.json";
  const std::string own = slurp(link);
  EXPECT_NE(own.find((exp() / "fitted_model.pickle").string()), std::string::npos) << own;
  std::ofstream(link) << R"({"fitted_model_path": ")" << (root_ / "other" / "fitted_model.pickle").string() << R"("})";
  EXPECT_EQ(run(report, "other.txt"), 1);
  EXPECT_NE(slurp(root_ / "err.txt").find("The interpretation k1 explains the model " +
                                          (root_ / "other" / "fitted_model.pickle").string() +
                                          ", not this experiment's model"),
            std::string::npos)
      << slurp(root_ / "err.txt");
  std::ofstream(link) << R"({"fitted_model_path": null})";
  ASSERT_EQ(run(report, "none.txt"), 0) << slurp(root_ / "err.txt");
  EXPECT_NE((slurp(root_ / "none.txt") + slurp(root_ / "err.txt")).find("The interpretation k1 names no experiment model"),
            std::string::npos);
  std::ofstream(link) << own;
  // An interpretation run with --no-loco has no LOCO frame: the rows' LOCO
  // figures are left out, and the report says so.
  const fs::path loco = root_ / "data" / "lumex_experiment_k1" / "loco_frame.bin";
  fs::rename(loco, root_ / "loco_frame.bin");
  ASSERT_EQ(run(report, "noloco.txt"), 0) << slurp(root_ / "err.txt");
  EXPECT_NE((slurp(root_ / "noloco.txt") + slurp(root_ / "err.txt")).find("The interpretation k1 ran without LOCO"),
            std::string::npos);
  fs::rename(root_ / "loco_frame.bin", loco);

}

// A model of a target coded as two texts, interpreted without LOCO, and its
// report typed from the folder above the data directory (as from the project
// root): the residuals are of the response coded by the experiment's
// classes, the section says nothing of LOCO, every figure it draws is in the
// report, and the command leaves nothing where it was typed.
TEST_F(CliReportLumex, TextLabelledModelWithoutLocoHasResidualsAndShowsEveryFigure) {
  ASSERT_EQ(
      run("echo 'age,b c,y' >train.csv && for i in $(seq 1 200); do"
          " echo $((20 + i % 50)),c$((i % 3)),$( [ $(( (i % 50 + i % 3 * 7) > 30 )) = 1 ] && echo pos || echo neg)"
          " >>train.csv; done"
          " && $V experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 10"
          " --experiment-id rep && $V lumex --id t1 --seed 1 --train train.csv --no-loco"
          " --model vennel_experiment_rep/fitted_model.pickle --target y",
          "setup.txt"),
      0)
      << slurp(root_ / "err.txt");
  ASSERT_EQ(run("cd .. && unset TORVANE_DATA_DIRECTORY && $V report data/vennel_experiment_rep --output md"
                " --lumex-key t1",
                "report.txt"),
            0)
      << slurp(root_ / "err.txt");
  EXPECT_FALSE(fs::exists(root_ / "tmp"));
  // Every residual of every grid value is a number.
  for (const char* f : {"pdp_vaz_age.json", "pdp_vaz_b_c.json"}) {
    const std::string pd = slurp(exp() / f);
    const std::size_t from = pd.find("\"residuals_mean\": {");
    ASSERT_NE(from, std::string::npos) << f;
    const std::string residuals = pd.substr(from, pd.find('}', from) - from);
    EXPECT_EQ(residuals.find("null"), std::string::npos) << f << ": " << residuals;
    EXPECT_EQ(residuals.find("NaN"), std::string::npos) << f << ": " << residuals;
  }
  const std::string md = slurp(exp() / "report" / "report.md");
  EXPECT_NE(md.find("The model's predictions here are probabilities of the class pos:"), std::string::npos);
  EXPECT_NE(md.find("ran without\nleave-one-covariate-out (LOCO) importance"), std::string::npos);
  EXPECT_EQ(md.find("their leave-one-covariate-out"), std::string::npos);
  EXPECT_EQ(md.find("Image was not generated"), std::string::npos);
  int figures = 0;
  for (const auto& e : fs::directory_iterator(images())) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("pdp_vaz_") && !name.starts_with("ice_")) continue;
    ++figures;
    EXPECT_NE(md.find("](images/" + name + ")"), std::string::npos) << name << " is not in the report";
  }
  // Per feature three PDP figures and two ICE figures per row (0 and 1).
  EXPECT_EQ(figures, 2 * 7);
}

}  // namespace
