// The report of a fixture experiment directory, end to end: the Markdown
// report and its archive, the DOCX report through pandoc, the entry in the
// summary archive, concurrent builds, a resumed experiment and bad input.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"
#include "vennelcore/system/second_user.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/loaders/experiment_loader.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/render/collect_report.h"
#include "vennelcore/report/render/report_driver.h"
#include "vennelcore/report/render/template_values.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/storage/zip_replace.h"

namespace vennelcore::report::render {
namespace {

namespace fs = std::filesystem;
using core::Value;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Entry {
  std::string name;
  std::uint16_t method;
  std::string data;
};

std::vector<Entry> zip_entries(const fs::path& p) {
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    ADD_FAILURE() << "not a valid archive: " << p << " (" << err << ")";
    return {};
  }
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)) {
      if (st.size) zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    out.push_back({st.name, st.comp_method, data});
  }
  zip_discard(z);
  return out;
}

// The entries of that name.
std::vector<Entry> named(const std::vector<Entry>& entries, const std::string& name) {
  std::vector<Entry> out;
  for (const Entry& e : entries)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.name);
  return out;
}

// Runs `f` in a thread of its own that reads and searches files by their
// modes alone, as a user without root's file-access overrides does; the
// thread's error, if any, is rethrown here.
void without_file_overrides(const std::function<void()>& f) {
  std::exception_ptr failed;
  std::thread t([&] {
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) return;
    caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, caps) != 0) return;
    try {
      f();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  t.join();
  if (failed) std::rethrow_exception(failed);
}

class ReportDriver : public test_support::EngineTest {
 protected:
  ReportDriver() : EngineTest("vz_report_driver_") {}
  void SetUp() override {
    EngineTest::SetUp();
    const fs::path src = fs::path(VENNEL_TEST_DATA_DIR) / "report" / "binary_test";
    fs::copy(src, dir_, fs::copy_options::recursive);
    exp_ = dir_ / "vennel_experiment_bin2";
    summary_ = exp_ / "vennel_experiment_summary_bin2.zip";
    opts_.user_name = "tester";
    opts_.vaz_version = "0.1.0";
    opts_.logger = logging::LoggerArg::discard();
  }
  // The visible entries of the report's images folder.
  std::size_t image_count() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(exp_ / "report" / "images"))
      n += e.path().filename().string()[0] != '.';
    return n;
  }
  // The experiment's file with the first `from` replaced by `to`; false when
  // the file does not hold `from`.
  bool edit(const std::string& file, const std::string& from, const std::string& to) const {
    std::string text = slurp(exp_ / file);
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    std::ofstream(exp_ / file) << text;
    return true;
  }
  fs::path exp_, summary_;
  ReportgenOptions opts_;
};

TEST(ScorerDirection, LowerIsBetterForTheNineErrorScorersByExactName) {
  const struct {
    Value scorer;
    const char* direction;
  } cases[] = {{Value("RMSE"), "least"},  {Value("LOGLOSS"), "least"}, {Value("MER"), "least"},
               {Value("AUC"), "greatest"}, {Value("rmse"), "greatest"}, {Value(), "greatest"}};
  for (const auto& c : cases) EXPECT_EQ(scorer_direction_of(c.scorer), c.direction) << core::py_repr(c.scorer);
}

TEST_F(ReportDriver, MarkdownReportIsArchivedBesideTheSummaryAndReplacesItsEntry) {
  opts_.output_type = "md";
  const std::string path = do_reportgen(exp_.string(), opts_);
  EXPECT_EQ(path, (exp_ / "report.zip").string());
  const std::string md = slurp(exp_ / "report" / "report.md");
  for (const char* heading : {"# Experiment Report", "## Experiment Overview", "## Experiment Settings",
                              "| Experiment | bin2 |", "![The engine's stages](images/vaz_pipeline.png)"})
    EXPECT_NE(md.find(heading), std::string::npos) << heading;
  EXPECT_TRUE(fs::exists(exp_ / "report" / "style" / "report.css"));

  // report.md, then every picture of the report's images folder.
  const auto entries = zip_entries(exp_ / "report.zip");
  ASSERT_EQ(entries.size(), image_count() + 1);
  EXPECT_EQ(entries[0].name, "report.md");
  EXPECT_EQ(entries[0].data, md);
  std::vector<std::string> images;
  for (const Entry& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_STORE) << e.name;
    if (&e != &entries[0]) images.push_back(e.name);
  }
  for (const char* shipped : {"images/cv_schema.png", "images/vaz_pipeline.png"})
    EXPECT_NE(std::find(images.begin(), images.end(), shipped), images.end()) << shipped;

  // A second build, with another template and a figure left by a section:
  // the summary archive still holds one report entry, the new one.
  std::ofstream(exp_ / "report" / "images" / "extra.png") << "x";
  std::ofstream(exp_ / "report" / "images" / ".hidden.png") << "x";
  std::ofstream(dir_ / "mine.md") << "custom {{ experiment_id }}";
  opts_.template_path = (dir_ / "mine.md").string();
  do_reportgen(exp_.string(), opts_);
  EXPECT_FALSE(fs::exists(dir_ / "mine.md")) << "the caller's template is taken by the build";
  const auto summary = named(zip_entries(summary_), "report.zip");
  ASSERT_EQ(summary.size(), 1u);
  const auto inner = zip_entries(exp_ / "report.zip");
  EXPECT_EQ(inner.size(), image_count() + 1);
  EXPECT_EQ(inner[0].data, "custom bin2");
  EXPECT_EQ(summary[0].data, slurp(exp_ / "report.zip"));
}

TEST_F(ReportDriver, TheShippedTemplateShowsEveryFigureTheSectionsDraw) {
  opts_.output_type = "md";
  do_reportgen(exp_.string(), opts_);
  std::vector<std::string> drawn;
  for (const auto& e : fs::directory_iterator(exp_ / "report" / "images"))
    if (e.path().filename().string()[0] != '.') drawn.push_back(e.path().filename().string());
  std::sort(drawn.begin(), drawn.end());
  // The performance figures and the count plots are among them.
  for (const char* f : {"roc_test.png", "gains_test.png", "target_col_hist.png", "hist_plot_1.png",
                        "iteration_performance_graph.png"})
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), f), drawn.end()) << f;
  const std::string md = slurp(exp_ / "report" / "report.md");
  std::vector<std::string> shown;
  const std::regex picture(R"(!\[[^\]]*\]\(images/([^)]+)\))");
  for (auto it = std::sregex_iterator(md.begin(), md.end(), picture); it != std::sregex_iterator(); ++it)
    if (std::find(shown.begin(), shown.end(), (*it)[1].str()) == shown.end()) shown.push_back((*it)[1]);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, drawn) << md;
  for (const char* part : {"The models were trained in ", "The search ran ", "### Training Data",
                           "The first rows of the data", "Categorical columns:", "### Test Data",
                           "alternative models were evaluated"})
    EXPECT_NE(md.find(part), std::string::npos) << part;

  // The DOCX report places each of them once.
  if (!fs::exists("/usr/bin/pandoc")) GTEST_SKIP() << "pandoc is not installed";
  opts_.output_type = "docx";
  const auto entries = zip_entries(do_reportgen(exp_.string(), opts_));
  std::size_t media = 0;
  for (const Entry& e : entries) media += e.name.rfind("word/media/", 0) == 0;
  EXPECT_EQ(media, drawn.size());
}

TEST_F(ReportDriver, ConcurrentBuildsLeaveAValidSummaryArchive) {
  opts_.output_type = "md";
  std::vector<std::thread> builds;
  std::vector<std::string> failures(4);
  for (int i = 0; i < 4; ++i)
    builds.emplace_back([&, i] {
      try {
        do_reportgen(exp_.string(), opts_);
      } catch (const std::exception& e) {
        failures[static_cast<std::size_t>(i)] = e.what();
      }
    });
  for (auto& t : builds) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(named(zip_entries(summary_), "report.zip").size(), 1u);
  EXPECT_EQ(zip_entries(exp_ / "report.zip").size(), image_count() + 1);
}

TEST_F(ReportDriver, DocxReportPlacesPicturesAtTheirWidthsAndKeepsDataTextLiteral) {
  if (!fs::exists("/usr/bin/pandoc")) GTEST_SKIP() << "pandoc is not installed";
  // A caller's template with a data-derived table whose column name would
  // be raw OOXML, and a picture path outside the report; a figure an
  // earlier interpretability report left in the folder is not this one's.
  std::ofstream(dir_ / "docx.md")
      << "# Pictures\n\n{{ images.vaz_pipeline }}\n\n{{ images.cv_schema }}\n\n{{ images.loco_0 }}\n\n"
         "## Data\n\n{{ experiment_overview.get_performance_table() }}\n\n{{ generated_by }}\n\n"
         "{{ {'col_labels': ['`<w:p/>`{=openxml}', 'n'], 'tbl_contents': [{'cols': ['![](/etc/hostname)', 1]}]} }}\n";
  fs::create_directories(exp_ / "report" / "images");
  fs::copy_file(fs::path(VENNEL_SOURCE_DIR) / "templates/vennel_reportgen/images/cv_schema.png",
                exp_ / "report" / "images" / "loco_0.png");
  opts_.output_type = "docx";
  opts_.template_path = (dir_ / "docx.md").string();
  opts_.user_name = "`<w:p/>`{=openxml} ![](/etc/hostname)";
  const std::string path = do_reportgen(exp_.string(), opts_);
  EXPECT_EQ(path, (exp_ / "report" / "report.docx").string());

  const auto entries = zip_entries(path);
  int media = 0;
  std::string document;
  for (const Entry& e : entries) {
    media += e.name.rfind("word/media/", 0) == 0;
    if (e.name == "word/document.xml") document = e.data;
  }
  EXPECT_EQ(media, 2);
  EXPECT_FALSE(fs::exists(exp_ / "report" / "images" / "loco_0.png"));
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(document.c_str()));
  std::vector<long> widths;
  for (const auto& x : xml.select_nodes("//wp:extent")) widths.push_back(x.node().attribute("cx").as_llong());
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_NEAR(widths[0], 150 * 36000, 1);
  EXPECT_NEAR(widths[1], 150 * 36000, 1);
  std::string text;
  for (const auto& t : xml.select_nodes("//w:t")) text += t.node().text().get();
  EXPECT_EQ(xml.select_nodes("//w:tbl").size(), 2u) << "the performance table and the data table";
  EXPECT_EQ(xml.select_nodes("//w:pStyle[@w:val='Heading1']").size(), 1u);
  EXPECT_EQ(xml.select_nodes("//w:pStyle[@w:val='Heading2']").size(), 1u);
  for (const char* part :
       {"Pictures", "Data", "Internal Validation", "`<w:p/>`{=openxml} ![](/etc/hostname)"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(named(zip_entries(summary_), "report.docx").size(), 1u);
}

// The sections of a DOCX report bind the pictures they make while it
// renders to the document being made; a Markdown report binds none.
TEST_F(ReportDriver, DocxReportHandsItsTemplateToTheSections) {
  if (!fs::exists("/usr/bin/pandoc")) GTEST_SKIP() << "pandoc is not installed";
  std::ofstream(dir_ / "bound.md") << "bound to [{{ final_features._template }}]\n";
  opts_.template_path = (dir_ / "bound.md").string();
  opts_.output_type = "docx";
  const auto doc = named(zip_entries(do_reportgen(exp_.string(), opts_)), "word/document.xml");
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_NE(doc[0].data.find("bound to [" + (dir_ / "bound.md").string() + "]"), std::string::npos)
      << doc[0].data;
  opts_.output_type = "md";
  std::ofstream(dir_ / "bound.md") << "bound to [{{ final_features._template }}]\n";
  do_reportgen(exp_.string(), opts_);
  std::ifstream in(exp_ / "report" / "report.md");
  const std::string md((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(md.find("bound to [None]"), std::string::npos) << md;
}

// A configured template named by an absolute path: the DOCX report opens
// it there; the Markdown report looks for that name beneath its templates.
TEST_F(ReportDriver, AnAbsoluteConfiguredTemplateIsOpenedThereForDocxOnly) {
  if (!fs::exists("/usr/bin/pandoc")) GTEST_SKIP() << "pandoc is not installed";
  fs::create_directories(dir_ / "own");
  std::ofstream(dir_ / "own" / "part.md") << "included {{ generated_by }}";
  std::ofstream(dir_ / "own" / "mine.md") << "# Own\n\n{% include 'part.md' %}\n";
  set("scrivel_template", Value((dir_ / "own" / "mine.md").string()));
  opts_.output_type = "docx";
  const auto entries = named(zip_entries(do_reportgen(exp_.string(), opts_)), "word/document.xml");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].data.find("included tester"), std::string::npos);

  opts_.output_type = "md";
  EXPECT_THROW(do_reportgen(exp_.string(), opts_), FileNotFoundError);
}

// A DOCX report offers every picture of its images folder: a folder that
// cannot be listed ends the report with its error, and no document is
// written or added to the summary archive.
TEST_F(ReportDriver, ADocxReportWhoseImagesFolderCannotBeListedFails) {
  if (!fs::exists("/usr/bin/pandoc")) GTEST_SKIP() << "pandoc is not installed";
  const fs::path images = exp_ / "report" / "images";
  fs::create_directories(images);
  fs::permissions(images, fs::perms::owner_write | fs::perms::owner_exec);
  opts_.output_type = "docx";
  std::string error;
  without_file_overrides([&] {
    try {
      do_reportgen(exp_.string(), opts_);
    } catch (const OSError& e) {
      error = e.what();
    }
  });
  fs::permissions(images, fs::perms::owner_all);
  EXPECT_EQ(error, "[Errno 13] Permission denied: '" + images.string() + "'");
  EXPECT_FALSE(fs::exists(exp_ / "report" / "report.docx"));
  EXPECT_TRUE(named(zip_entries(summary_), "report.docx").empty());
}

// The scorer's direction is one, for the template and the overview alike:
// that of the AUC scorer, though the run was started with `maximize` off.
TEST_F(ReportDriver, ContextHoldsTheSectionsAndTheSettingsThatMayBeShown) {
  set("redis_pwd", Value("hunter2"));
  std::ofstream(dir_ / "ctx.md")
      << "{{ config.max_cores is none }};{{ 'redis_pwd' in config }};{{ config.redis_pwd }};"
         "{{ lumex is none }};{{ accuracy_range }};{{ scorer_direction }};{{ experiment_overview._scorer_direction }};"
         "{{ experiment_overview._problem_type }};{{ final_model._num_ensemble_models }}";
  opts_.output_type = "md";
  opts_.template_path = (dir_ / "ctx.md").string();
  do_reportgen(exp_.string(), opts_);
  EXPECT_EQ(slurp(exp_ / "report" / "report.md"), "False;False;;True;1-10;greatest;greatest;binary;0");
}

// The driver's lines, kept in the order they were logged.
class DriverLines : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

// The options' logger made one that keeps every line, a Markdown report asked.
std::shared_ptr<DriverLines> keep_lines(ReportgenOptions& opts, const std::string& name) {
  const auto logger = std::make_shared<logging::Logger>(name, nullptr);
  logger->set_level(1);
  const auto kept = std::make_shared<DriverLines>();
  logger->add_handler(kept);
  opts.logger = logger;
  opts.output_type = "md";
  return kept;
}

TEST_F(ReportDriver, EachSectionsLineFollowsItsOwnLogAndAFailedSectionEndsTheLines) {
  const auto kept = keep_lines(opts_, "report_lines");
  const auto getting = [&] {
    std::vector<std::string> out;
    for (const auto& l : kept->lines)
      if (l.rfind("Getting ", 0) == 0 || l.rfind("Saving train data summary", 0) == 0) out.push_back(l);
    return out;
  };
  do_reportgen(exp_.string(), opts_);
  // The data section saves its summary while it is built: after the
  // overview's line, before its own.
  const std::vector<std::string> full = {"Getting Experiment Overview",
                                         "Saving train data summary to " +
                                             (exp_ / "train_data_summary.csv").string(),
                                         "Getting Data Information",
                                         "Getting Validation Schema",
                                         "Getting Model Tuning Information",
                                         "Getting Feature Evolution Information",
                                         "Getting Final Features",
                                         "Getting Final Model Information",
                                         "Getting Alternative Models",
                                         "Getting Model Interpretability info",
                                         "Getting Internal Parameters"};
  EXPECT_EQ(getting(), full);

  kept->lines.clear();
  fs::remove(exp_ / "tuning_leaderboard.json");
  try {
    do_reportgen(exp_.string(), opts_);
    FAIL() << "a report without its tuning leaderboard was built";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "tuning_leaderboard.json not found");
  }
  EXPECT_EQ(getting(), std::vector<std::string>(full.begin(), full.begin() + 4));
}

// Report templates, pictures and descriptions that another user planted
// in a working directory all can write to are not read: the report is the
// shipped template's and the log names the folder it came from; named by
// the variable, the planted folder is refused before anything is written.
TEST_F(ReportDriver, TemplatesPlantedInTheWorkingDirectoryAreNotRead) {
  const vennel_testing::SecondUser other("vennel_tpl_report");
  if (!other) GTEST_SKIP() << "needs root, to make a second local user with useradd";
  const fs::path shared = fs::temp_directory_path() / ("vz_report_planted_" + std::to_string(::getpid()));
  fs::remove_all(shared);
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(other.run(shared.string(),
                      "mkdir -p vennel_reportgen/templates vennel_reportgen/images vennel_reportgen/css "
                      "vennel_reportgen/descriptions && echo PLANTED >vennel_reportgen/templates/report_template.md && "
                      "echo PLANTED >vennel_reportgen/images/cv_schema.png && "
                      "echo {} >vennel_reportgen/descriptions/transformers.json"),
            0);
  const fs::path cwd = fs::current_path();
  fs::current_path(shared);
  const auto kept = keep_lines(opts_, "report_planted");
  do_reportgen(exp_.string(), opts_);
  EXPECT_EQ(slurp(exp_ / "report" / "report.md").find("PLANTED"), std::string::npos);
  EXPECT_NE(slurp(exp_ / "report" / "images" / "cv_schema.png"), "PLANTED\n");
  const fs::path shipped = fs::canonical("/proc/self/exe").parent_path() / "templates" / "vennel_reportgen" / "templates";
  EXPECT_NE(std::find(kept->lines.begin(), kept->lines.end(), "Report templates from " + shipped.string()),
            kept->lines.end());
  fs::remove_all(exp_ / "report");
  ::setenv("VENNEL_REPORTGEN_TEMPLATE_DIR", (shared / "vennel_reportgen" / "templates").c_str(), 1);
  try {
    do_reportgen(exp_.string(), opts_);
    ADD_FAILURE() << "another user's templates were taken";
  } catch (const OSError& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to user " + std::to_string(other.uid())), std::string::npos)
        << e.what();
  }
  ::unsetenv("VENNEL_REPORTGEN_TEMPLATE_DIR");
  EXPECT_FALSE(fs::exists(exp_ / "report" / "report.md"));
  fs::current_path(cwd);
  fs::remove_all(shared);
}

// A time-series experiment has no interpretability section, whatever
// interpretation is named: none is read and nothing is said about it.
TEST_F(ReportDriver, ATimeSeriesReportLeavesTheInterpretationOutQuietly) {
  fs::copy(fs::path(VENNEL_TEST_DATA_DIR) / "report" / "time_series", dir_ / "ts",
           fs::copy_options::recursive);
  const auto kept = keep_lines(opts_, "report_ts_lines");
  opts_.lumex_key = "nowhere";
  do_reportgen((dir_ / "ts" / "vennel_experiment_ts1").string(), opts_);
  EXPECT_NE(std::find(kept->lines.begin(), kept->lines.end(), "Getting Model Interpretability info"),
            kept->lines.end());
  for (const auto& l : kept->lines) EXPECT_EQ(l.find("nowhere"), std::string::npos) << l;
}

TEST_F(ReportDriver, ResumedExperimentRendersTheFiveKeyContext) {
  ASSERT_TRUE(edit("args_do_rundriver.json", "\"resumed_experiment_id\": \"\"",
                   "\"resumed_experiment_id\": \"parent1\""));
  std::ofstream(dir_ / "keys.md")
      << "{% for k in [experiment_id, generated_by, vaz_version, experiment.key] %}"
         "{{ k }};{% endfor %}{{ experiment_overview|default('no sections') }}";
  opts_.output_type = "md";
  opts_.template_path = (dir_ / "keys.md").string();
  do_reportgen(exp_.string(), opts_);
  EXPECT_EQ(slurp(exp_ / "report" / "report.md"), "bin2;tester;0.1.0;bin2;no sections");
  opts_.template_path.reset();
  do_reportgen(exp_.string(), opts_);
  EXPECT_NE(slurp(exp_ / "report" / "report.md").find("This experiment was resumed"), std::string::npos);
}

// The summary writes a score that is no number as NaN, the trace as null:
// both count as missing, so the trace's result stands in for the summary's.
TEST_F(ReportDriver, ANaNScoreOfTheSummaryIsMissingAndTheTracesResultStandsIn) {
  ASSERT_TRUE(edit("summary.json", "\"valid_sd\": 0.04032064252123676", "\"valid_sd\": NaN"));
  EXPECT_EQ(core::py_repr(load_experiment(exp_.string()).experiment->get("valid_score_sd")),
            "0.04032064252123676");
}

TEST_F(ReportDriver, ARunningExperimentIsRefusedAndItsDirectoryLeftAsItIs) {
  // The run has written its first files and its status says it started;
  // the files the later sections read are not there yet.
  fs::remove(exp_ / "timing.json");
  std::ofstream(exp_ / "STARTED") << "";
  const auto listing = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(exp_)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = listing();
  for (const std::string type : {"md", "docx"}) {
    opts_.output_type = type;
    try {
      do_reportgen(exp_.string(), opts_);
      ADD_FAILURE() << type;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "experiment " + exp_.string() +
                                           " is still running (its directory holds STARTED, and neither FINISHED "
                                           "nor FAILED): its report can be made once it has ended");
    }
    EXPECT_EQ(listing(), before) << type;
  }
  // A run that holds the directory is running; once no run holds it, the
  // STARTED it left says it was killed.
  {
    const auto hold = experiment::ExperimentDirLock::take(exp_.string(), "exp1");
    EXPECT_THROW(
        try { do_reportgen(exp_.string(), opts_); } catch (const ValueError& e) {
          EXPECT_NE(std::string(e.what()).find("is still running"), std::string::npos) << e.what();
          throw;
        },
        ValueError);
  }
  try {
    do_reportgen(exp_.string(), opts_);
    ADD_FAILURE() << "a killed run's report";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "experiment " + exp_.string() +
                                         " did not finish: its run ended without FINISHED or FAILED (it was "
                                         "killed), so it has no report");
  }
  fs::remove(exp_ / "experiment.lock");
  // Once it has ended, either way, the status no longer stops the report:
  // what is missing is named instead.
  for (const char* status : {"FINISHED", "FAILED"}) {
    fs::remove(exp_ / "STARTED");
    std::ofstream(exp_ / status) << "";
    try {
      do_reportgen(exp_.string(), opts_);
      ADD_FAILURE() << status;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "timing.json not found") << status;
    }
    fs::remove(exp_ / status);
  }
}

TEST_F(ReportDriver, BadInputIsRefusedBeforeAnyReportFileIsWritten) {
  opts_.output_type = "md";
  struct Case {
    const char* what;
    std::function<void(ReportgenOptions&)> set;
    const char* message;
  };
  std::ofstream(dir_ / "bad.md") << "ok\n{{ a|upper }}";
  std::ofstream(dir_ / "tpl.docx") << "PK\x03\x04 not really";
  const fs::path outside = fs::temp_directory_path() / ("vz_outside_" + std::to_string(::getpid()) + ".md");
  std::ofstream(outside) << "x";
  const Case cases[] = {
      {.what = "report name with a separator",
       .set = [](ReportgenOptions& o) { o.report_name = "../report"; },
       .message = "report_name '../report' is refused"},
      {.what = "template outside the upload folder",
       .set = [&](ReportgenOptions& o) { o.template_path = outside.string(); },
       .message = "a supplied template must lie inside the upload folder"},
      {.what = "DOCX template",
       .set = [&](ReportgenOptions& o) { o.template_path = (dir_ / "tpl.docx").string(); },
       .message = "is a DOCX document"},
      {.what = "unlisted construct",
       .set = [&](ReportgenOptions& o) { o.template_path = (dir_ / "bad.md").string(); },
       .message =
           "template construct the filter 'upper' is not supported (template \x01supplied/bad.md, line 2)"},
  };
  for (const Case& c : cases) {
    ReportgenOptions o = opts_;
    c.set(o);
    try {
      do_reportgen(exp_.string(), o);
      ADD_FAILURE() << c.what;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(exp_ / "report" / "report.md")) << c.what;
    EXPECT_FALSE(fs::exists(exp_ / "report.zip")) << c.what;
    EXPECT_FALSE(fs::exists(summary_)) << c.what;
  }
  fs::remove(outside);
  EXPECT_TRUE(fs::exists(dir_ / "tpl.docx"));

  // An output type the renderer lacks, given to collect_report directly.
  core::ValueMap ctx;
  const auto experiment = build_record(
      "Model", core::parse_py_json(R"({"key": "e", "summary_path": "vennel_experiment_bin2/s.zip"})"));
  try {
    collect_report(ctx, dir_.string(), logging::LoggerArg::discard(), experiment, "pdf", "report");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "template format type not supported");
  }
  EXPECT_TRUE(fs::exists(exp_ / "report" / "images" / "cv_schema.png")) << "assets are copied first";

  fs::remove(exp_ / "args_do_rundriver.json");
  EXPECT_THROW(do_reportgen(exp_.string(), opts_), ValueError);
}

// A report file gone before the archive step: the summary archive is made,
// empty, where there was none, the caller's template goes, and the build
// fails; a summary folder that is missing fails first and keeps the template.
TEST_F(ReportDriver, NoReportFileLeavesAnEmptySummaryArchiveAndTheTemplateGone) {
  const fs::path zip = dir_ / "fresh" / "summary.zip";
  fs::create_directories(zip.parent_path());
  const fs::path tpl = dir_ / "supplied.md";
  std::ofstream(tpl) << "# t\n";
  const std::vector<std::optional<fs::path>> gone{std::nullopt, dir_ / "fresh" / "report.docx"};
  try {
    add_report_to_summary(zip, gone, "report.docx", tpl.string());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Reportgen generation failed");
  }
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_TRUE(storage::zip_entry_names(zip).empty());
  EXPECT_FALSE(fs::exists(tpl));

  std::ofstream(tpl) << "# t\n";
  EXPECT_THROW(add_report_to_summary(dir_ / "no_folder" / "summary.zip", gone, "report.docx", tpl.string()), OSError);
  EXPECT_TRUE(fs::exists(tpl));
}

// An empty or relative template-folder setting is refused, naming the
// variable, even where the working directory holds such a folder: whoever
// controls the folder the report starts in would write the report.
TEST(ReportTemplateDir, AnEmptyOrRelativeSettingIsRefused) {
  const fs::path dir = fs::temp_directory_path() / ("vz_tpl_rel_" + std::to_string(::getpid()));
  fs::create_directories(dir / "tpl");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  for (const std::string value : {"", "tpl", "./tpl"}) {
    try {
      resolve_template_dir(value, {dir / "tpl"});
      ADD_FAILURE() << value;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The report template folder (VENNEL_REPORTGEN_TEMPLATE_DIR) must be an absolute path, not '" + value +
                    "'");
    }
  }
  ::setenv("VENNEL_REPORTGEN_TEMPLATE_DIR", "tpl", 1);
  EXPECT_THROW(read_descriptions(kTransformersFile), ValueError);
  ::unsetenv("VENNEL_REPORTGEN_TEMPLATE_DIR");
  fs::current_path(cwd);
  EXPECT_EQ(resolve_template_dir((dir / "tpl").string(), {}), dir / "tpl");
  fs::remove_all(dir);
}

// A setting that names no folder is refused naming the setting and the
// folder; without one the first default folder there is is taken, and the
// program's own default lies beside it, not in the tree it was built from.
TEST(ReportTemplateDir, ASettingOfNoFolderIsRefusedNamingBoth) {
  const fs::path dir = fs::temp_directory_path() / ("vz_tpl_dir_" + std::to_string(::getpid()));
  fs::create_directories(dir / "there");
  std::ofstream(dir / "file") << "x";
  for (const fs::path& bad : {dir / "missing", dir / "file"}) {
    try {
      resolve_template_dir(bad.string(), {dir / "there"});
      ADD_FAILURE() << bad;
    } catch (const FileNotFoundError& e) {
      EXPECT_NE(std::string(e.what()).find("VENNEL_REPORTGEN_TEMPLATE_DIR is '" + bad.string() + "'"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(resolve_template_dir(std::nullopt, {dir / "missing", dir / "there"}), dir / "there");
  try {
    resolve_template_dir(std::nullopt, {dir / "missing", dir / "file"});
    ADD_FAILURE();
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find("(looked in " + (dir / "missing").string() + ", " +
                                         (dir / "file").string() + "): set VENNEL_REPORTGEN_TEMPLATE_DIR"),
              std::string::npos)
        << e.what();
  }
  fs::remove_all(dir);
  ASSERT_EQ(std::getenv("VENNEL_REPORTGEN_TEMPLATE_DIR"), nullptr);
  ASSERT_FALSE(fs::exists(fs::current_path() / "vennel_reportgen"));
  EXPECT_EQ(report_template_dir(),
            fs::canonical("/proc/self/exe").parent_path() / "templates" / "vennel_reportgen" / "templates");
  EXPECT_TRUE(fs::is_regular_file(report_assets_dir() / "images" / "cv_schema.png"));
  // The folder is looked up at each call: a setting made later holds.
  fs::create_directories(dir / "later");
  ::setenv("VENNEL_REPORTGEN_TEMPLATE_DIR", (dir / "later").c_str(), 1);
  EXPECT_EQ(report_template_dir(), dir / "later");
  ::unsetenv("VENNEL_REPORTGEN_TEMPLATE_DIR");
  fs::remove_all(dir);
}

TEST(ZipReplace, KeepsOtherEntriesInOrderAndReplacesTheNamedOne) {
  const fs::path dir = fs::temp_directory_path() / ("vz_zip_replace_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a") << "A";
  std::ofstream(dir / "b") << "B1";
  std::ofstream(dir / "b2") << "B2";
  storage::zip_replace_entry(dir / "s.zip", dir / "a", "a.txt");
  storage::zip_replace_entry(dir / "s.zip", dir / "b", "b.txt");
  storage::zip_replace_entry(dir / "s.zip", dir / "a", "c.txt");
  storage::zip_replace_entry(dir / "s.zip", dir / "b2", "b.txt");
  const auto entries = zip_entries(dir / "s.zip");
  EXPECT_EQ(names(entries), (std::vector<std::string>{"a.txt", "c.txt", "b.txt"}));
  EXPECT_EQ(entries[2].data, "B2");
  EXPECT_EQ(storage::zip_entry_names(dir / "s.zip"), names(entries));
  std::ofstream(dir / "bad.zip") << "not a zip";
  EXPECT_THROW(storage::zip_replace_entry(dir / "bad.zip", dir / "a", "a.txt"), OSError);
  EXPECT_EQ(slurp(dir / "bad.zip"), "not a zip");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::report::render
