// The test run of a scoring package around a small package of the test's
// own: its run scripts make stand-in environments whose "python" does what a
// case asks (print, fail, serve nothing), so the installation trials, the
// reuse of environments, the server's start and stop and the classification
// of the script's output are seen without real environments.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/scoring/output_text.h"
#include "vennelcore/scoring/port_turn.h"
#include "vennelcore/scoring/scoring_test_files.h"
#include "vennelcore/scoring/staging.h"
#include "vennelcore/scoring/test_run.h"
#include "vennelcore/scoring/test_scripts.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;
using testing::PortTurn;
using testing::put;
using testing::slurp;

// A stand-in environment: "activate" puts the package's fakebin first on the
// path; fakebin/python sources "behaviour.sh" from the working folder, so
// each case says what the example, the servers and make_preds.py do.
constexpr const char* kRunScript = R"SH(#!/usr/bin/env bash
set -e
cd "$(dirname "$0")"
[ -f ../install_fails ] && { echo "install output"; exit 3; }
[ -f ../install_extra.sh ] && source ../install_extra.sh
mkdir -p ENV/bin
cp fake_activate ENV/bin/activate
echo "made ENV"
source ENV/bin/activate
python RUN
)SH";
constexpr const char* kActivate = R"SH(_here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PATH="$_here/fakebin:$PATH"
deactivate() { :; }
)SH";
constexpr const char* kFakePython = R"SH(#!/usr/bin/env bash
for f in ./behaviour.sh ../behaviour.sh; do
  if [ -f "$f" ]; then source "$f"; fi
done
)SH";

class KeptLines : public logging::Handler {
 public:
  std::vector<std::string> lines;
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
  // Lines that begin with `start`.
  std::size_t count(const std::string& start) const {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
  }

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

class ScoringTestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    models::testing::load_settings();
    base_ = models::testing::scratch_dir() / ("test_run_" + std::to_string(counter_++));
    fs::remove_all(base_);
    score_dir_ = base_ / "vennel_experiment_t" / "scoring_pipeline";
    const fs::path pkg = base_ / "pkg" / "scoring-pipeline";
    for (const auto& [script, env, run] : {std::tuple{"run_example.sh", "env", "example.py"},
                                           {"run_http_server.sh", "http_server_env", "http_server.py"},
                                           {"run_tcp_server.sh", "tcp_server_env", "tcp_server.py"},
                                           {"run_tcp_client.sh", "tcp_client_env", "example_client.py"}}) {
      std::string text = kRunScript;
      for (std::size_t at = text.find("ENV"); at != std::string::npos; at = text.find("ENV"))
        text.replace(at, 3, env);
      text.replace(text.find("RUN"), 3, run);
      put(pkg / script, text);
    }
    put(pkg / "fake_activate", kActivate);
    put(pkg / "fakebin" / "python", kFakePython);
    fs::permissions(pkg / "fakebin" / "python", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(score_dir_);
    const std::string zip = "cd '" + (base_ / "pkg").string() + "' && zip -q -r '" +
                            (score_dir_ / "scorer.zip").string() + "' scoring-pipeline";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    args_ = {.scoring_pipeline_path = (score_dir_ / "scorer.zip").string(),
             .abs_test_set_path = (base_ / "test.csv").string(),
             .abs_preds_path = (base_ / "preds.csv").string(),
             .model_key = "t",
             .port_timeout = 1.5,
             .port_sleep = 0.2,
             .install_timeout = 60,
             .run_timeout = 60,
             .data_directory = base_.string()};
    logger_->set_level(1);
    logger_->add_handler(logs_);
    args_.logger = logger_;
  }
  void TearDown() override { fs::remove_all(base_); }

  void behave(const std::string& shell) { put(score_dir_ / "behaviour.sh", shell); }

  fs::path base_, score_dir_;
  TestRunArgs args_;
  std::shared_ptr<logging::Logger> logger_ = std::make_shared<logging::Logger>("test_run", nullptr);
  std::shared_ptr<KeptLines> logs_ = std::make_shared<KeptLines>();
  static inline int counter_ = 0;
};

// What the test script's output and status make of the run, whatever the method.
TEST_F(ScoringTestRun, ClassifiesTheScriptsErrorOutputBeforeItsStatus) {
  struct Case {
    const char* behaviour;
    const char* kind;  // "" for a run that passes
    const char* message_start;
  };
  const Case cases[] = {
      {.behaviour = "echo scored", .kind = "", .message_start = ""},
      {.behaviour = "echo 'warning: an Error' >&2",
       .kind = "Exception",
       .message_start =
           "warning: an Error\n\nUnsupported deprecated version of the scoring pipeline for preds: stdout: b''."},
      {.behaviour = "echo out; echo 'NotImplementedError: no' >&2; exit 1",
       .kind = "NotImplementedError",
       .message_start =
           "NotImplementedError: no\n\nUnsupported feature in the scoring pipeline: stdout: b'out\\n'."},
      {.behaviour = "echo 'an Exception in raise_exception_on_not_ok_status' >&2",
       .kind = "",
       .message_start = ""},
      {.behaviour = "echo 'an Exception in raise_exception_on_not_ok_status' >&2; exit 1",
       .kind = "Exception",
       .message_start = "an Exception in raise_exception_on_not_ok_status\n"},
      {.behaviour = "exit 2", .kind = "Exception", .message_start = ""},
      {.behaviour = "echo 'lower-case error only' >&2", .kind = "", .message_start = ""},
      // Output must decode as UTF-8, error output as ASCII, whatever the
      // status: the output is decoded first.
      {.behaviour = "printf 'caf\\xe9\\r\\n'; printf 'bad \\xff byte' >&2; exit 1",
       .kind = "UnicodeDecodeError",
       .message_start = "'utf-8' codec can't decode byte 0xe9 in position 3: invalid continuation byte"},
      {.behaviour = "printf 'ok \\xe2\\x82'",
       .kind = "UnicodeDecodeError",
       .message_start = "'utf-8' codec can't decode bytes in position 3-4: unexpected end of data"},
      {.behaviour = "printf 'caf\\xc3\\xa9\\n'; printf 'caf\\xc3\\xa9' >&2",
       .kind = "UnicodeDecodeError",
       .message_start = "'ascii' codec can't decode byte 0xc3 in position 3: ordinal not in range(128)"},
      {.behaviour = "printf '\\x80'", .kind = "UnicodeDecodeError",
       .message_start = "'utf-8' codec can't decode byte 0x80 in position 0: invalid start byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    behave(std::string("[ \"$1\" = make_preds.py ] && { ") + c.behaviour + "; }\ntrue");
    args_.use_old_env = true;
    if (!*c.kind) {
      EXPECT_NO_THROW(score_test_set_scoring_pipeline(args_));
      continue;
    }
    try {
      score_test_set_scoring_pipeline(args_);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0U) << e.what();
      if (!*c.message_start) {
        EXPECT_STREQ(e.what(), "");
      }
    }
  }
  // The wrapper runs the script in the client environment from the package's folder.
  EXPECT_EQ(slurp(score_dir_ / "make_preds.sh"),
            "#!/usr/bin/env bash\nset -eo pipefail\nsource scoring-pipeline/env/bin/activate\n"
            "PYTHONPATH=\".:./scoring-pipeline/gen-py/vennel_scoring\"  python make_preds.py\ndeactivate\n");
}

// The debug output walks through the server start for every method, the
// in-process one included, before the script is written.
TEST_F(ScoringTestRun, DebugOutputShowsTheServerStartThenTheScript) {
  behave("true");
  auto s = logging::testing::settings_in(base_);
  s.debug_print = true;
  const logging::ScopedLoggingSettings scope(s);
  const std::string said =
      logging::testing::capture_output(base_, [&] { score_test_set_scoring_pipeline(args_); }).first;
  std::size_t at = 0;
  for (const std::string& line :
       {std::string("PDEBUG : (('Attempting to start scoring server',),)"),
        std::string("PDEBUG : (('cd -- \"$1\" ; cd scoring-pipeline ; ',),)"),
        std::string("PDEBUG : (('attempting to start scoring server',),)"),
        std::string("PDEBUG : (('make predictions',),)"),
        "PDEBUG : (('" + fs::absolute(score_dir_ / "make_preds.py").string() + "',),)"}) {
    at = said.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << said;
  }
}

TEST_F(ScoringTestRun, InstallsFromAFreshUnpackReusesEnvironmentsAndRetries) {
  // An installation command may take as long as it takes: no limit unless
  // the caller sets one.
  EXPECT_TRUE(std::isinf(TestRunArgs{}.install_timeout));
  behave("true");
  KeptLines& logs = *logs_;
  score_test_set_scoring_pipeline(args_);
  const fs::path unpacked = score_dir_ / "scoring-pipeline";
  EXPECT_TRUE(fs::is_directory(unpacked / "env"));
  EXPECT_EQ(slurp(unpacked / "run_server_install.output.log"), "made env\n");
  EXPECT_FALSE(fs::exists(unpacked / "run_server_install.sh"));

  // Reuse: nothing is unpacked again.
  put(unpacked / "marker", "");
  args_.use_old_env = true;
  score_test_set_scoring_pipeline(args_);
  EXPECT_TRUE(fs::exists(unpacked / "marker"));
  // Without reuse the unpack is fresh; tcp makes both its environments.
  args_.use_old_env = false;
  args_.scoring_method = "tcp";
  args_.port_timeout = 0.3;
  {
    const PortTurn turn;
    EXPECT_THROW(score_test_set_scoring_pipeline(args_), Exception);
  }
  EXPECT_FALSE(fs::exists(unpacked / "marker"));
  EXPECT_TRUE(fs::is_directory(unpacked / "tcp_server_env"));
  EXPECT_TRUE(fs::is_directory(unpacked / "tcp_client_env"));

  // A failing install script fails every trial; the fifth failure leaves.
  args_.scoring_method = "python";
  args_.ntrials = 3;
  // The marker is outside the archive, so the fresh unpack keeps failing.
  put(score_dir_ / "install_fails", "");
  logs.lines.clear();
  try {
    score_test_set_scoring_pipeline(args_);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_EQ(logs.count("Scoring Pipeline Trial: 2"), 1U) << logs.text();
  EXPECT_EQ(logs.count("Scoring Pipeline Trial: 3"), 1U);
  EXPECT_EQ(logs.count("Trial: 1 with exception: "), 1U);
  EXPECT_EQ(logs.count("Trial: 3 with exception"), 0U);
  // The failed line stops before its log is shown; log and derived script stay.
  EXPECT_EQ(slurp(unpacked / "run_server_install.output.log"), "install output\n");
  EXPECT_TRUE(fs::exists(unpacked / "run_server_install.sh"));
}

// The install script's output (its standard output and error) is read as
// UTF-8; what the shell around it writes to standard error must be ASCII.
// Either decoding failing fails the trial, whatever the return code.
TEST_F(ScoringTestRun, InstallOutputThatDoesNotDecodeFailsTheTrial) {
  behave("true");
  args_.ntrials = 1;
  const struct {
    const char* script;
    const char* error;  // start of the failure, or "" for a passed run
  } cases[] = {
      {.script = "printf 'caf\\xc3\\xa9\\n'; printf 'caf\\xc3\\xa9\\n' >&2", .error = ""},
      {.script = "printf '\\xff\\n'", .error = "'utf-8' codec can't decode byte 0xff in position "},
      // The shell's own standard error: its pipe that is not the script's.
      {.script = "mine=$(readlink /proc/$$/fd/2); for f in /proc/$PPID/fd/*; do t=$(readlink $f); "
                 "case $t in pipe:*) [ $t != $mine ] && printf 'caf\\xc3\\xa9\\n' > $f;; esac; done; true",
       .error = "'ascii' codec can't decode byte 0xc3 in position 3"},
  };
  for (const auto& c : cases) {
    put(score_dir_ / "install_extra.sh", c.script);
    try {
      score_test_set_scoring_pipeline(args_);
      EXPECT_STREQ(c.error, "") << c.script;
    } catch (const UnicodeDecodeError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0U) << c.script << ": " << e.what();
      EXPECT_STRNE(c.error, "");
    }
  }
}

TEST_F(ScoringTestRun, RefusesBadRequestsBeforeRunningAnything) {
  struct Case {
    std::function<void(TestRunArgs&)> change;
    const char* kind;
    std::string message;
  };
  const std::string zip = args_.scoring_pipeline_path;
  const Case cases[] = {
      {[](TestRunArgs& a) {
         a.output_margin = a.pred_contribs = true;
         a.scoring_pipeline_path = "/nowhere/scorer.zip";
       },
       "RuntimeError", "cannot have both pred_contribs and output_margin set to True"},
      {[&](TestRunArgs& a) { a.scoring_pipeline_path = (base_ / "none.zip").string(); }, "Exception",
       "No scoring pipeline found at " + (base_ / "none.zip").string() +
           " - cannot make test set predictions for this model."},
      {[](TestRunArgs& a) { a.scoring_method = "HTTP"; }, "AssertionError",
       "unsupported scoring_method: HTTP, but must be python, tcp or http."},
      {[&](TestRunArgs& a) { a.data_directory = (base_ / "vennel_experiment_t" / "elsewhere").string(); },
       "ValueError",
       zip + " lies outside the data directory " + (base_ / "vennel_experiment_t" / "elsewhere").string()},
  };
  for (const Case& c : cases) {
    TestRunArgs a = args_;
    c.change(a);
    try {
      score_test_set_scoring_pipeline(a);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(score_dir_ / "scoring-pipeline"));
}

// Runs take turns under the lock of the start-up data directory: a run
// waits, saying so, while another holds it, though the run's own data
// directory (and the setting now) is another; a lock there holds nothing up.
TEST_F(ScoringTestRun, WaitsForTheRunHoldingTheLock) {
  behave("true");
  const models::testing::Settings moved{{"data_directory", base_.string()}};
  const fs::path start_up = fs::path(config::load_time().server_lockfile);
  ASSERT_EQ(start_up.filename(), "scoring_server.lock");
  ASSERT_NE(start_up.parent_path(), base_);
  {
    const BuildLock elsewhere(base_ / "scoring_server.lock", logging::LoggerArg(), "%s");
    score_test_set_scoring_pipeline(args_);
  }
  EXPECT_EQ(logs_->count("Waiting for another scoring-package test run"), 0U) << logs_->text();
  std::optional<BuildLock> other;
  other.emplace(start_up, logging::LoggerArg(), "%s");
  std::atomic<bool> ended{false};
  std::thread run([&] {
    score_test_set_scoring_pipeline(args_);
    ended = true;
  });
  ::usleep(500000);
  EXPECT_FALSE(ended);
  other.reset();
  run.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(logs_->count("Waiting for another scoring-package test run in " +
                         start_up.parent_path().string() + "..."),
            1U)
      << logs_->text();
}

// A server that never listens: the short wait fails, and nothing of its
// process group is left; a port taken before the start fails at once.
TEST_F(ScoringTestRun, ServerThatNeverListensIsKilledWithItsGroup) {
  behave("[ \"$1\" = http_server.py ] && { echo $$ >../server.pid; exec sleep 300; }\ntrue");
  args_.scoring_method = "http";
  const PortTurn turn;
  try {
    score_test_set_scoring_pipeline(args_);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot connect to scoring server!");
  }
  EXPECT_FALSE(fs::exists(score_dir_ / "make_preds.sh"));
  const std::string pid = slurp(score_dir_ / "server.pid");
  ASSERT_FALSE(pid.empty());
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone =
        ::kill(std::stoi(pid), 0) != 0 || slurp("/proc/" + pid + "/stat").find(") Z ") != std::string::npos;
    if (!gone) ::usleep(20000);
  }
  EXPECT_TRUE(gone) << "the server outlived the run";

  // Something else answering on the port is never taken for the package's server.
  const std::string listen =
      "/usr/bin/python3 -c \"import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, "
      "socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1', 9090)); s.listen(); open('" +
      (base_ / "up").string() + "','w').close(); time.sleep(30)\" & echo $! >'" +
      (base_ / "listener.pid").string() + "'";
  ASSERT_EQ(std::system(listen.c_str()), 0);
  for (int i = 0; i < 100 && !fs::exists(base_ / "up"); ++i) ::usleep(50000);
  args_.use_old_env = true;
  try {
    score_test_set_scoring_pipeline(args_);
    ADD_FAILURE() << "no failure";
  } catch (const OSError& e) {
    EXPECT_NE(std::string(e.what()).find("in use before the scoring server started"), std::string::npos);
  }
  ::kill(std::stoi(slurp(base_ / "listener.pid")), SIGKILL);
}

// The generated scripts write a path inside the line's own quotes (a
// backslash before a backslash or that quote, a line break as its escape)
// and every other value as a Python literal.
TEST(ScoringTestScripts, ValuesAreLiteralsAndLinesFollowTheFlags) {
  PredsScriptInputs in{.abs_test_set_path = "/d/a\"b\nc'.csv",
                       .abs_preds_path = "/d/p.csv",
                       .model_key = "k",
                       .output_margin = true};
  const std::string plain = make_inproc_preds_script(in);
  EXPECT_NE(plain.find("    df = dt.open(\"/d/a\\\"b\\nc'.csv\").to_pandas()\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("dt.FrameKit(preds).to_csv(\"/d/p.csv\")"), std::string::npos) << plain;
  EXPECT_NE(plain.find("preds = scorer.score_batch(df, output_margin=True, pred_contribs=False)\n"),
            std::string::npos);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 21);
  in.first_row_test = true;
  const std::string checked = make_inproc_preds_script(in);
  EXPECT_EQ(std::count(checked.begin(), checked.end(), '\n'), 46);
  EXPECT_NE(checked.find("preds_one = scorer.score(first_row, output_margin=True, pred_contribs=False)\n"),
            std::string::npos);

  in.cols_to_drop = std::vector<std::string>{"a", "b"};
  in.missing_values = {"", "NA"};
  in.target_labels_path = "/d/it's/target_labels_http.txt";
  const std::string http = make_http_preds_script(in);
  EXPECT_NE(http.find("with open('/d/it\\'s/target_labels_http.txt','w') as filehandle:\n"),
            std::string::npos)
      << http;
  EXPECT_NE(http.find("df = df.drop(['a', 'b'], axis=1)\n"), std::string::npos);
  EXPECT_NE(http.find("na_strings=['', 'NA']).to_pandas()"), std::string::npos);
  in.cols_to_drop = std::nullopt;
  const std::string tcp = make_tcp_preds_script(in);
  EXPECT_EQ(tcp.find("df.drop"), std::string::npos);
  // A matched field is set by an exec'd assignment of the row's cell.
  EXPECT_NE(tcp.find("\t\t\t\t\tdynamic_script =\"row.{} = str(df_row['{}'])\".format(thrift_column_name, "
                     "column)\n\t\t\t\telse:\n\t\t\t\t\tdynamic_script =\"row.{} = "
                     "df_row['{}']\".format(thrift_column_name, column)\n\t\t\t\texec(dynamic_script)\n\trows.append("
                     "row)\n"),
            std::string::npos)
      << tcp;
  EXPECT_EQ(tcp.find("col_file"), std::string::npos);
  EXPECT_EQ(tcp.substr(tcp.size() - 18), "\ntransport.close()");
  EXPECT_EQ(target_labels_path("/d/out/../preds/p.csv", "tcp"), "/d/preds/target_labels_tcp.txt");

  // All three compile as Python.
  const fs::path dir = models::testing::scratch_dir() / "test_scripts";
  fs::create_directories(dir);
  put(dir / "inproc.py", checked);
  put(dir / "http.py", http);
  put(dir / "tcp.py", tcp);
  const std::string cmd =
      "cd '" + dir.string() + "' && /usr/bin/python3 -m py_compile inproc.py http.py tcp.py";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace vennelcore::scoring
