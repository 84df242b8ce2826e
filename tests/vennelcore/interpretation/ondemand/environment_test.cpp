/*
 * Tests the set-up of the on-demand scoring environment, from generated text up to live answers.
 * Plain tests compare the install script and scorer programs as strings; the OndemandTest ones run
 * those programs under the system interpreter beside a stub module; the OndemandEnvironmentTest
 * ones call generate_ondemand_scripts, mostly on archives built here with libzip. The last test
 * depends on order: the service has to be up and its address set before the set-up runs, because
 * the set-up starts the two processes that the later row queries reuse.
 */
#include "vennelcore/interpretation/ondemand/environment.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>

#include <gtest/gtest.h>

#include "forkwell_service.h"
#include "ondemand_fixture.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"
#include "vennelcore/interpretation/ondemand/scorer_scripts.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/system/command.h"

namespace vennelcore::interpretation::test {
namespace {

namespace fs = std::filesystem;
using framekit::Column;
using framekit::Frame;

// With link set, data is the path the symbolic link points to instead of file contents.
struct Entry {
  std::string name;
  std::string data;
  bool link = false;
};

// Names are passed to libzip as given, so the tests can build archives with names such as
// a/../../x. A failed ASSERT leaves only this helper; the caller goes on with the failure
// recorded.
void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // The last argument 0 leaves the buffer with its entry. libzip reads it in zip_close, not
    // here, so the entries must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0) << e.name;
    // Unix archives keep the file mode in the upper 16 bits of the external attributes, so S_IFLNK
    // shifted there is what makes the member a link.
    if (e.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// A pure-Python wheel holding one module.
std::string wheel(const fs::path& dir, const std::string& module, const std::string& code) {
  // pip expects the metadata directory to match the name and version in the file name: module m
  // gives m-1.0-py3-none-any.whl and m-1.0.dist-info.
  const std::string dist = module + "-1.0.dist-info";
  const fs::path path = dir / (module + "-1.0-py3-none-any.whl");
  // The RECORD rows leave hash and size empty, so the module code can vary without digests being
  // computed for it.
  write_zip(path, {{.name = module + "/__init__.py", .data = code},
                   {.name = dist + "/METADATA", .data = "Metadata-Version: 2.1\nName: " + module + "\nVersion: 1.0\n"},
                   {.name = dist + "/WHEEL",
                    .data = "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"},
                   {.name = dist + "/RECORD",
                    .data = module + "/__init__.py,,\n" + dist + "/METADATA,,\n" + dist + "/WHEEL,,\n" + dist +
                            "/RECORD,,\n"}});
  // The bytes are returned because the wheel becomes a member of scorer.zip.
  return storage::read_file_bytes(path.string());
}

// The interpretation's K-LIME package and the experiment's package, as the
// scorer programs call them: reason codes 0.5 + 0.25 x1 + 0.125 x2 in
// cluster 3; a two-class model predicting [0.3, 0.7], contributions x1, 2 x2
// and bias 0.5.
constexpr const char* kKlimeModule = R"(class KLimeScorer:
    def get_column_names(self):
        return ['x1', 'x2']
    def get_reason_code_column_names(self):
        return ['Intercept', 'x1', 'x2']
    def score_reason_codes(self, row, get_cluster=False):
        if get_cluster:
            return 3
        return [0.5, 0.25 * row[0], 0.125 * row[1]]
)";
// score_batch raises, so the expected values can only come from score. Its print goes to standard
// output, where the scorer programs also write their answers; the exact comparisons in the last
// test would show any of it that got through.
constexpr const char* kExperimentModule = R"(class Scorer:
    def get_column_names(self):
        return ['x1', 'x2']
    def get_target_labels(self):
        return ['no', 'yes']
    def get_transformed_column_names(self):
        return ['x1', 'x2']
    def score_batch(self, rows, pred_contribs=False, fast_approx=False):
        raise NotImplementedError
    def score(self, row, pred_contribs=False, fast_approx=False):
        print('noise that must not reach the answer')
        if pred_contribs:
            return [row[0], 2 * row[1], 0.5]
        return [0.3, 0.7]
)";

// write_package is left for each test to call, since the test of unsafe entries puts its own
// archive at the same path.
class OndemandEnvironmentTest : public OndemandTest {
 protected:
  fs::path scoring_dir() const { return dir_ / "lumex_experiment_k1" / "scoring_pipeline_lumex"; }
  // scorer.zip with both packages' wheels.
  void write_package() {
    // The wheels are built outside the scoring directory, so a wheel found there later was
    // unpacked from scorer.zip.
    const fs::path build = dir_ / "wheels";
    fs::create_directories(build);
    fs::create_directories(scoring_dir());
    // The two directory names inside the archive are the ones the install script's pip lines look
    // in for *.whl.
    write_zip(scoring_dir() / "scorer.zip",
              {{.name = "scoring-pipeline-lumex/scoring_lumex_experiment_k1-1.0-py3-none-any.whl",
                .data = wheel(build, "scoring_lumex_experiment_k1", kKlimeModule)},
               {.name = "scoring-pipeline/scoring_vennel_experiment_e1-1.0-py3-none-any.whl",
                .data = wheel(build, "scoring_vennel_experiment_e1", kExperimentModule)}});
  }
};

// The first flag adds the lumex wheels, ahead of the experiment's; the second drops the
// experiment's. With false and true nothing is left to install, and the script only creates and
// activates the environment.
TEST(OndemandInstallScript, LinesFollowTheFlags) {
  const std::string head =
      "#!/usr/bin/env bash\nset -e\ncd \"$(dirname \"$0\")\"\n"
      "/usr/bin/python3 -m venv --system-site-packages env\nsource env/bin/activate\n";
  // With --no-index and --no-deps pip installs just the named wheels and reaches no package index;
  // anything else they import has to come in through --system-site-packages.
  const std::string pip =
      "python -m pip install --upgrade --upgrade-strategy only-if-needed --no-index --no-deps ";
  const std::string lumex = pip + "scoring_pipeline_lumex/scoring-pipeline-lumex/*.whl\n";
  const std::string exp = pip + "scoring_pipeline_lumex/scoring-pipeline/*.whl\n";
  EXPECT_EQ(install_script_text(true, false), head + lumex + exp);
  EXPECT_EQ(install_script_text(false, false), head + exp);
  EXPECT_EQ(install_script_text(true, true), head + lumex);
  EXPECT_EQ(install_script_text(false, true), head);
}

// pip's progress bars end their lines with a carriage return alone.
TEST(OndemandInstallScript, OutputLinesSplitAtEveryLineBoundary) {
  // A \r\n pair is one boundary, so no empty line follows "Collecting a", while \n\n does give
  // one. The byte \xff is not valid UTF-8 and becomes U+FFFD, and the last piece is kept though no
  // line end follows it.
  EXPECT_EQ(install_output_lines("Collecting a\r\n 10%\r100%\nDone\n\nbad \xff byte"),
            (std::vector<std::string>{"Collecting a", " 10%", "100%", "Done", "", "bad \xEF\xBF\xBD byte"}));
  // No output means no lines, not one empty line.
  EXPECT_TRUE(install_output_lines("").empty());
}

// The key becomes part of a module name in a Python import statement, so a character that cannot
// stand in such a name would break the program or change it. An underscore passes; a hyphen, dot,
// semicolon, line break or empty key throws.
TEST(OndemandScorerScripts, KeysMustNameAModule) {
  EXPECT_NE(shapley_script_text("e_1").find("from scoring_vennel_experiment_e_1 import Scorer\n"), std::string::npos);
  // With true as the last argument an empty first key is accepted, and the program sets
  // vaz_model_pred to 0.
  const std::string standalone = klime_script_text("", "k1", true);
  EXPECT_NE(standalone.find("from scoring_lumex_experiment_k1 import KLimeScorer\n"), std::string::npos);
  EXPECT_NE(standalone.find("vaz_model_pred = 0\n"), std::string::npos);
  EXPECT_EQ(standalone.find("Scorer()\n    vaz"), std::string::npos);
  for (const char* key : {"", "a-b", "x; import os", "a\nb", "k.1"}) {
    EXPECT_THROW(shapley_script_text(key), ValueError) << key;
    EXPECT_THROW(klime_script_text("e1", key, false), ValueError) << key;
  }
}

// The Shapley program's "predict" answers, run by the system interpreter
// with a scoring module beside it: a list of class values is read through
// the target labels (the second value of two, else the label of the
// largest), a single value is answered as it is.
TEST_F(OndemandTest, ShapleyProgramPredictionsFollowTheTargetLabels) {
  struct Case {
    const char* labels;
    const char* pred;
    std::string want;
  };
  // The third case ties at 0.4 and the first of the largest wins, giving a. In the last one the
  // label lookup fails on an empty list: the Python error text becomes the answer and the program
  // still ends normally. Each answer is closed by an empty line, hence the two line ends.
  const Case cases[] = {
      {.labels = "['no', 'yes']", .pred = "[0.2, 0.8]", .want = "0.8\n\n"},
      {.labels = "['a', 'b', 'c']", .pred = "[0.1, 0.7, 0.2]", .want = "b\n\n"},
      {.labels = "['a', 'b', 'c']", .pred = "[0.4, 0.2, 0.4]", .want = "a\n\n"},
      {.labels = "None", .pred = "3.5", .want = "3.5\n\n"},
      {.labels = "[]", .pred = "[4.5]", .want = "list index out of range\n\n"},
  };
  const fs::path dir = dir_ / "program";
  fs::create_directories(dir / "scoring_vennel_experiment_e1");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // interpreter reads it.
  std::ofstream(dir / "lumex_shapley_ondemand.py") << shapley_script_text("e1");
  std::ofstream(dir / "request") << "predict [{\"x1\": 1, \"x2\": 2}]\n";
  for (const auto& c : cases) {
    std::ofstream(dir / "scoring_vennel_experiment_e1" / "__init__.py")
        << "class Scorer:\n    def get_column_names(self):\n        return ['x1', 'x2']\n"
        << "    def get_target_labels(self):\n        return " << c.labels << "\n"
        << "    def score(self, row):\n        return " << c.pred << "\n";
    // The paths are handed to bash as $0 and $1 and quoted there, so spaces in them do no harm.
    // exec replaces the shell, so the result is the interpreter's own.
    const auto r =
        system::run_command({"/usr/bin/bash", "-c", "exec /usr/bin/python3 \"$0\" < \"$1\"",
                             (dir / "lumex_shapley_ondemand.py").string(), (dir / "request").string()});
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, c.want) << c.labels << " " << c.pred;
  }
}

// Both programs score the request's row with the values it sends: texts
// that read as numbers or times stay texts, numbers stay numbers.
TEST_F(OndemandTest, ProgramsScoreTheValuesTheRequestSends) {
  const fs::path dir = dir_ / "rows";
  fs::create_directories(dir / "scoring_vennel_experiment_e1");
  fs::create_directories(dir / "scoring_lumex_experiment_k1");
  const std::string columns = "['code', 'date', 'n', 'x']";
  // With no target labels a single value is answered unchanged, so returning repr(row) shows the
  // Python type of each value: texts come back in quotes, numbers without.
  std::ofstream(dir / "scoring_vennel_experiment_e1" / "__init__.py")
      << "class Scorer:\n    def get_column_names(self):\n        return " << columns << "\n"
      << "    def get_target_labels(self):\n        return None\n"
      << "    def score(self, row):\n        return repr(row)\n";
  // The K-LIME scorer answers the row it was given as its cluster.
  std::ofstream(dir / "scoring_lumex_experiment_k1" / "__init__.py")
      << "class KLimeScorer:\n    def get_column_names(self):\n        return " << columns << "\n"
      << "    def get_reason_code_column_names(self):\n        return ['Intercept', 'n']\n"
      << "    def score_reason_codes(self, row, get_cluster=False):\n"
      << "        return repr(row) if get_cluster else [0.5, 0.25]\n";
  std::ofstream(dir / "shapley.py") << shapley_script_text("e1");
  std::ofstream(dir / "klime.py") << klime_script_text("", "k1", true);
  // Parsing the texts would show at once: "007" would turn into 7 and "1e5" into 100000.0. Only x
  // is sent as a number.
  const std::string record = R"({"code": "007", "date": "2020-01-01", "n": "1e5", "x": 2.5})";
  // The Shapley program reads a command word and a list of records, the K-LIME program a bare
  // record.
  std::ofstream(dir / "predict") << "predict [" << record << "]\n";
  std::ofstream(dir / "klime") << record << "\n";
  const auto answer = [&](const char* program, const char* request) {
    const auto r = system::run_command({"/usr/bin/bash", "-c", "exec /usr/bin/python3 \"$0\" < \"$1\"",
                                        (dir / program).string(), (dir / request).string()});
    // An ASSERT cannot be used here, since it returns nothing and this lambda returns a string.
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
  };
  EXPECT_EQ(answer("shapley.py", "predict"), "['007', '2020-01-01', '1e5', 2.5]\n\n");
  EXPECT_NE(answer("klime.py", "klime").find(R"("['007', '2020-01-01', '1e5', 2.5]")"), std::string::npos);
}

// The set-up is checked first: it returns normally and leaves no environment, script or program
// behind. The extractor is then called directly, where the same kind of entry throws ValueError.
TEST_F(OndemandEnvironmentTest, ArchivesWithUnsafeEntriesInstallNothing) {
  fs::create_directories(scoring_dir());
  // Unpacked in the scoring directory, the three parent steps would climb out of scoring-pipeline,
  // scoring_pipeline_lumex and lumex_experiment_k1, which is why x.whl is looked for directly in
  // dir_ below.
  write_zip(scoring_dir() / "scorer.zip", {{.name = "scoring-pipeline/../../../x.whl", .data = "x"}});
  generate_ondemand_scripts({.tmp_dir = lumex_dir(), .vaz_key = "e1", .lumex_key = "k1"});
  for (const char* name : {"env", "install_lumex_scoring.sh", "lumex_shapley_ondemand.py", "lumex_klime_ondemand.py"})
    EXPECT_FALSE(fs::exists(dir_ / "lumex_experiment_k1" / name)) << name;
  EXPECT_FALSE(fs::exists(dir_ / "x.whl"));

  const fs::path out = dir_ / "out";
  // The four are an absolute path, parent steps that end above the target (a/../../x is ../x), a
  // backslash, which some systems take as a separator, and a symbolic link leading outside.
  for (const Entry& bad : {Entry{.name = "/etc/x", .data = "x"}, Entry{.name = "a/../../x", .data = "x"},
                           Entry{.name = "a\\x", .data = "x"}, Entry{.name = "ln", .data = "/etc/passwd", .link = true}}) {
    write_zip(dir_ / "bad.zip", {{.name = "good.txt", .data = "fine"}, bad});
    try {
      extract_scorer_archive((dir_ / "bad.zip").string(), out.string());
      ADD_FAILURE() << bad.name << " unpacked";
    } catch (const ValueError& e) {
      // The message quotes the name as Python's repr does, so the backslash in a\x appears
      // doubled.
      EXPECT_NE(std::string(e.what()).find(core::py_repr(Value(bad.name))), std::string::npos) << e.what();
    }
    // good.txt comes before the bad entry, so an extractor that wrote members while still checking
    // would have left it here.
    EXPECT_FALSE(fs::exists(out / "good.txt")) << bad.name;
  }
  // An ordinary archive still unpacks into the same directory after the refusals, with its parent
  // directories created.
  write_zip(dir_ / "ok.zip", {{.name = "d/e/f.txt", .data = "fine"}});
  extract_scorer_archive((dir_ / "ok.zip").string(), out.string());
  EXPECT_EQ(storage::read_file_bytes((out / "d/e/f.txt").string()), "fine");
}

// A logger whose first record raises the given stop; it keeps every message.
template <class Stop>
class StoppingHandler : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  // The message is stored before the throw, so the interrupted line counts too. Later records
  // pass, which lets the warning arrive as the second line.
  void emit(const logging::LogRecord& r, const std::string&) override {
    lines.push_back(r.message);
    if (lines.size() == 1) throw Stop();
  }
};

// Returns only if the set-up absorbs the stop; one that escaped would fail the calling test.
template <class Stop>
std::vector<std::string> lines_after_a_stop_at_the_first_line(const std::string& tmp_dir) {
  auto logger = std::make_shared<logging::Logger>("ondemand", nullptr);
  auto handler = std::make_shared<StoppingHandler<Stop>>();
  // The level has to admit the set-up's ordinary messages, or the warning would be the first line
  // and there would be no second.
  logger->set_level(1);
  logger->add_handler(handler);
  generate_ondemand_scripts({.tmp_dir = tmp_dir, .vaz_key = "e1", .lumex_key = "k1", .logger = logger});
  return handler->lines;
}

// A stop (an interruption or an exit request) during the set-up ends it as
// any failure does: the one warning, and the call returns.
TEST_F(OndemandEnvironmentTest, AStopDuringTheSetUpEndsItWithTheInstallWarning) {
  const std::string warning = "LUMEX On-Demand scoring environment install failed.";
  // Both set-ups finish before the loop body starts, so the check after the loop covers the two of
  // them.
  for (const auto& lines : {lines_after_a_stop_at_the_first_line<Interrupted>(lumex_dir()),
                            lines_after_a_stop_at_the_first_line<ExitRequest>(lumex_dir())}) {
    // Exactly two lines also means that nothing was logged after the warning.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], warning);
  }
  EXPECT_FALSE(fs::exists(dir_ / "lumex_experiment_k1" / "install_lumex_scoring.sh"));
}

// The whole road: the environment installed from the archive, both
// programs primed in the service, and rows the sample left out answered by
// the primed processes.
TEST_F(OndemandEnvironmentTest, PrimedScorersAnswerRowsOutsideTheSample) {
  // Using dir_ as the data directory places this test's scorer programs under the service's
  // allow-list.
  ForkwellService service(dir_);
  set("forkwell_ip", Value("127.0.0.1"));
  set("forkwell_port", Value(static_cast<std::int64_t>(service.port())));
  set("forkwell_token", Value(ForkwellService::kToken));
  write_package();
  generate_ondemand_scripts({.tmp_dir = lumex_dir(), .vaz_key = "e1", .lumex_key = "k1"});
  for (const char* name : {"env/bin/python", "install_lumex_scoring.sh", "lumex_shapley_ondemand.py",
                           "lumex_klime_ondemand.py", "scoring_pipeline_lumex/scoring-pipeline/"
                                                      "scoring_vennel_experiment_e1-1.0-py3-none-any.whl"})
    EXPECT_TRUE(fs::exists(dir_ / "lumex_experiment_k1" / name)) << name;
  // One process for each program, started by the set-up. The same count after the queries shows
  // that they started none.
  EXPECT_EQ(service.count("(spawn)"), 2u) << service.log();

  // Row r has x1 = r and x2 = 9 - r. The last y, 16777217, is 2^24 + 1, which a 32-bit float
  // cannot hold, so row 9 reports 16777216.0.
  framekit::write_frame_file(Frame({{"x1", Column::from_vector(std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
                                    {"x2", Column::from_vector(std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0})},
                                    {"y", Column::from_vector(std::vector<std::int64_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 16777217})}}),
                             dir_ / "train.bin");
  add_records({{"use_raw_features", Value(true)}}, "e1", Value::list({Value("no"), Value("yes")}));
  // Only rows 0 and 1 are stored, so a query for a later training row misses and goes to a scorer.
  const Frame stored({{"v", Column::from_vector(std::vector<double>{1, 2})},
                      {"qiroframe_idx", Column::from_vector(std::vector<std::int64_t>{0, 1})}});
  write("klime_frame.bin", stored);
  write("shapley.bin", stored);
  write("multinomial_predactuals.bin", stored);
  // Queries reach the service through the user's proxy, which is set apart from the settings the
  // set-up used.
  user_->proxy.address_ = "http://127.0.0.1:" + std::to_string(service.port());
  user_->proxy.token_ = ForkwellService::kToken;
  // A window of one row is what makes these frames look the row up by qiroframe_idx instead of by
  // position.
  const auto ask = [&](const char* name, std::int64_t row) {
    const auto r = get_lumex_frame_data(*user_, std::string(name), row, 1, std::string("k1"));
    return r ? *r : std::string("<no value>");
  };
  // Row 9: x1 9, x2 0; the reason codes sum to predict_klime.
  EXPECT_EQ(ask("klime_frame.bin", 9),
            R"({"columns":["predict_klime","cluster_klime","rc_x1","rc_x2","model_pred","qiroframe_idx","pred_actual"],)"
            R"("index":[0],"data":[[2.75,3,2.25,0.0,0.7,9,16777216.0]]})");
  // The contributions echo the row: x1 and x2 are float columns, sent and read as floats.
  EXPECT_EQ(ask("shapley.bin", 4), R"({"columns":["x1","x2"],"index":[0],"data":[[4.0,10.0]]})");
  // The model's second value, 0.7, stands beside row 3's y of 1, both as text.
  EXPECT_EQ(ask("multinomial_predactuals.bin", 3), R"({"data": [["0.7", "1"]]})");
  // The training rows end at 9, so row 10 does not exist.
  EXPECT_EQ(ask("shapley.bin", 10), "null");
  // A text label outside the sample is given as text.
  framekit::write_frame_file(
      Frame({{"x1", Column::from_vector(std::vector<double>{0, 1, 2})},
             {"x2", Column::from_vector(std::vector<double>{9, 8, 7})},
             {"y", Column::from_strings(std::vector<std::optional<std::string>>{"malignant", "benign", "malignant"})}}),
      dir_ / "train.bin");
  // Row 2 has x1 2 and x2 7: 0.5 + 0.25 * 2 + 0.125 * 7 = 1.875.
  EXPECT_EQ(ask("klime_frame.bin", 2),
            R"({"columns":["predict_klime","cluster_klime","rc_x1","rc_x2","model_pred","qiroframe_idx","pred_actual"],)"
            R"("index":[0],"data":[[1.875,3,0.5,0.875,0.7,2,"malignant"]]})");
  // The primed processes answered: no child was started for the queries.
  EXPECT_EQ(service.count("(spawn)"), 2u) << service.log();

  // A service over another data directory refuses the scorers: the row
  // fails with the service's reason instead of answering nothing.
  ForkwellService elsewhere(dir_ / "elsewhere");
  // Both services share one token, so the refusal comes from the command check and not from the
  // token.
  user_->proxy.address_ = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  try {
    // Row 2 lies outside the sample and inside the three rows written last.
    ask("shapley.bin", 2);
    ADD_FAILURE() << "a refused scorer gave an answer";
  } catch (const RuntimeError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("lumex_shapley_ondemand.py was not run by the process-spawning service at " +
                        user_->proxy.address_ + ": command not allowed (forkwell runs only"),
              std::string::npos)
        << what;
  }
}

}  // namespace
}  // namespace vennelcore::interpretation::test
