/*
 * Exercises the experiment and server loggers on real files in a fresh directory, reading back
 * what was written. An experiment logger writes a full log and an anonymised twin, each starting
 * with a header; the helpers check and strip that header, then split a line into its fields. The
 * fixture puts temporary logging settings in force and clears the process-wide root logger around
 * each test. Other tests cover append and remake rules, refused log names, progress messages and
 * the header text.
 */
#include "vennelcore/logging/experiment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/header.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/logging_test_util.h"

namespace vennelcore::logging {
namespace {

namespace fs = std::filesystem;

// A final line feed adds no empty line: "a\nb\n" and "a\nb" both give two. When no line feed is
// left, nl - pos is a huge count, which substr cuts to the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

// The log lines after the header.
std::vector<std::string> records_of(const fs::path& file, bool anonymized) {
  std::string text = testing::slurp(file);
  std::string header = logger_header(false, anonymized);
  EXPECT_EQ(text.substr(0, header.size()), header) << file;
  // The header check above does not stop the test, so the start is capped: substr throws when it
  // begins past the end of a file shorter than the header.
  return lines_of(text.substr(std::min(header.size(), text.size())));
}

// Owned copies of the regex groups, so they outlive the line they were cut from.
struct Fields {
  std::string cpu, disk, memory, pid, level, message;
};

// The expression is compiled once and must cover the whole line. A line of another shape fails the
// test and gives empty fields, so later comparisons fail too rather than read groups that are not
// there.
Fields parse_line(const std::string& line) {
  static const std::regex re(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} C:(.+) D:(\S+) *M:(\S+) *(\d+) +(\S+) *: (.*)$)");
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line, m, re)) << line;
  if (m.empty()) return {};
  return {m[1], m[2], m[3], m[4], m[5], m[6]};
}

class ExperimentLoggerTest : public ::testing::Test {
 protected:
  // The directory comes first because the settings point into it. The root logger is shared by the
  // whole process, so handlers left by an earlier test would receive this test's lines as well.
  void SetUp() override {
    dir_ = testing::fresh_dir("exp");
    scope_ = std::make_unique<ScopedLoggingSettings>(testing::settings_in(dir_));
    root_logger()->clear_handlers();
  }
  // Runs before the fixture's members are destroyed, so the handlers go while the settings are
  // still in force.
  void TearDown() override { root_logger()->clear_handlers(); }
  // The process id and a counter give names such as exp4711_0 and exp4711_1, so neither a later
  // test nor a test process running beside this one reuses an id.
  static std::string next_id() {
    static int n = 0;
    return "exp" + std::to_string(::getpid()) + "_" + std::to_string(n++);
  }
  fs::path dir_;
  std::unique_ptr<ScopedLoggingSettings> scope_;
};

TEST_F(ExperimentLoggerTest, UserDataWholeAtDataInFullLogMaskedInBoth) {
  const std::string id = next_id();
  auto logger = make_experiment_logger(id);
  // One handler for the full log, one for the twin.
  EXPECT_EQ(logger->handlers().size(), 2u);
  EXPECT_EQ(logger->level(), DATA_LEVEL_NUM);

  const std::string msg = "Column <<<Price 2019>>> is constant";
  // The same text is sent twice: raw at DATA level, where the marks must survive in the full log,
  // and already masked as a warning. That leaves two lines in the full log and one in the twin;
  // the debug line reaches neither.
  loggerdata(logger, msg);
  loggerwarning(logger, anonymize_message(msg));
  loggerdebug(logger, "debug is off at log_level 1");

  auto full = records_of(dir_ / ("vennel_experiment_" + id + ".log"), false);
  auto anon = records_of(dir_ / ("vennel_experiment_" + id + "_anonymized.log"), true);
  ASSERT_EQ(full.size(), 2u);
  ASSERT_EQ(anon.size(), 1u);
  Fields d = parse_line(full[0]);
  EXPECT_EQ(d.level, "DATA");
  EXPECT_EQ(d.message, msg);
  EXPECT_EQ(d.pid, std::to_string(::getpid()));
  Fields w = parse_line(full[1]);
  EXPECT_EQ(w.level, "WARNING");
  EXPECT_EQ(w.message, "Column <anonymized>Xxxxx 5055</> is constant");
  EXPECT_EQ(parse_line(anon[0]).message, w.message);
  EXPECT_EQ(anon[0].find("Price"), std::string::npos);
  // Rows of the user's data are the owner's only, whatever the umask.
  for (const char* twin : {".log", "_anonymized.log"})
    EXPECT_EQ(fs::status(dir_ / ("vennel_experiment_" + id + twin)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << twin;
}

TEST_F(ExperimentLoggerTest, LineLayoutColumns) {
  const std::string id = next_id();
  auto logger = make_experiment_logger(id);
  loggerinfo(logger, "hello");
  auto full = records_of(dir_ / exp_log(id), false);
  ASSERT_EQ(full.size(), 1u);
  const std::string& line = full[0];
  // "YYYY-MM-DD HH:MM:SS,mmm C:<1 bar> D:<5+> M:<5+> <pid 5+> INFO   : hello"
  EXPECT_EQ(line[23], ' ');
  // The timestamp takes 23 characters (10 for the date, a blank, 12 for the time with
  // milliseconds), so index 23 is the blank and the fields start at 24.
  EXPECT_EQ(line.substr(24, 2), "C:");
  Fields f = parse_line(line);
  EXPECT_EQ(f.level, "INFO");
  EXPECT_EQ(f.message, "hello");
  EXPECT_NE(f.disk, "0B");  // the data directory is measurable
  // The level is padded to seven characters, the length of WARNING: INFO gets three blanks, ERROR
  // two.
  EXPECT_NE(line.find(" INFO   : hello"), std::string::npos);
}

TEST_F(ExperimentLoggerTest, ExceptionTracebackMaskedInTwin) {
  const std::string id = next_id();
  auto logger = make_experiment_logger(id);
  try {
    throw ValueError("bad value <<<Alice>>>");
  } catch (...) {
    // No exception is passed, so the call has to be made inside the handler, where the current
    // exception can still be found.
    loggerexception(logger, "fit failed");
  }
  std::string full = testing::slurp(dir_ / exp_log(id));
  std::string anon = testing::slurp(dir_ / exp_log_anonymized(id));
  EXPECT_NE(full.find("ERROR  : fit failed\n"), std::string::npos);
  EXPECT_NE(full.find("ValueError: bad value <<<Alice>>>"), std::string::npos);
  // The caller masked nothing here: the marked name is masked on the way into the twin, while the
  // full log keeps it with its marks.
  EXPECT_NE(anon.find("ValueError: bad value <anonymized>Xxxxx</>"), std::string::npos);
  EXPECT_EQ(anon.find("Alice"), std::string::npos);
}

TEST_F(ExperimentLoggerTest, AppendKeepsOneHeaderAndWritesEachLineOnce) {
  const std::string id = next_id();
  loggerinfo(make_experiment_logger(id), "first");
  auto logger = make_experiment_logger(id);
  // A second call for the same id must not add to the first call's handlers; with four, "second"
  // would be written twice. A repeated header would show up as extra records.
  EXPECT_EQ(logger->handlers().size(), 2u);
  loggerinfo(logger, "second");
  auto full = records_of(dir_ / exp_log(id), false);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(parse_line(full[1]).message, "second");
  // Only the twin missing: the log is continued, the twin started.
  fs::remove(dir_ / exp_log_anonymized(id));
  loggerwarning(make_experiment_logger(id), "third");
  EXPECT_EQ(records_of(dir_ / exp_log(id), false).size(), 3u);
  // The new twin holds "third" alone, while the full log has kept all three lines.
  EXPECT_EQ(records_of(dir_ / exp_log_anonymized(id), true).size(), 1u);
  // append off: both restarted.
  ExperimentLoggerOptions o;
  o.experiment_id = id;
  o.append = false;
  make_experiment_logger(o);
  // Equality with the bare header shows that the three earlier lines are gone.
  EXPECT_EQ(testing::slurp(dir_ / exp_log(id)), logger_header(false, false));
}

// What another user leaves in the data directory under a log's name is
// refused, and what it leads to is left as it was: a link of theirs to a
// file of the writer's, the writer's link to a file of theirs, a disk.
TEST_F(ExperimentLoggerTest, ALogNameHeldByAnotherUsersLinkOrADiskIsRefused) {
  // The planted objects need another owner or a device node, which an ordinary user cannot create.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link away or make a disk node";
  const fs::path mine = dir_ / "mine.txt";
  std::ofstream(mine) << "precious";
  const fs::path theirs = dir_ / "theirs.txt";
  std::ofstream(theirs) << "kept";
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  // Sets the mode explicitly, whatever the umask, because it is compared again after each case.
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  // plant puts the obstacle at the log's path before the logger is made.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {.what = "their link",
       .plant =
           [&](const fs::path& log) {
             fs::create_symlink(mine, log);
             // lchown changes the owner of the link itself; chown would follow it and give away
             // mine.txt.
             ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
           }},
      {.what = "a link to their file", .plant = [&](const fs::path& log) { fs::create_symlink(theirs, log); }},
      // A node number no driver serves: a writer that opened it would get
      // ENXIO rather than write a real disk.
      {.what = "a disk",
       .plant = [](const fs::path& log) { ASSERT_EQ(::mknod(log.c_str(), S_IFBLK | 0600, ::makedev(240, 0)), 0); }},
  };
  for (const Case& c : cases) {
    const std::string id = next_id();
    const fs::path log = dir_ / exp_log(id);
    c.plant(log);
    try {
      // Making the logger and writing a line are both inside the try, so a refusal at either step
      // is accepted.
      loggerinfo(make_experiment_logger(id), "a line of the run");
      ADD_FAILURE() << c.what << ": the logger was made";
    } catch (const OSError& e) {
      // The two links are refused with the text of EACCES, the device node with that of EPERM.
      // Building a std::string makes this a comparison of contents, not of pointers.
      const std::string why = c.what == std::string("a disk") ? "Operation not permitted" : "Permission denied";
      EXPECT_NE(e.message().find(why + ": '" + log.string() + "'"), std::string::npos) << c.what << ": " << e.message();
    }
    EXPECT_EQ(testing::slurp(mine), "precious") << c.what;
    EXPECT_EQ(testing::slurp(theirs), "kept") << c.what;
    // Contents alone would not show a changed owner or mode. Logs are set to owner-only access, so
    // a writer that followed the link could have turned 0644 into 0600.
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
  }
}

TEST_F(ExperimentLoggerTest, LevelRulesFromSettingsAndMarker) {
  auto s = testing::settings_in(dir_);
  s.log_level = 0;
  {
    // Holds for this block only; the marker check further down runs under the fixture's settings
    // again.
    ScopedLoggingSettings scope(s);
    const std::string id = next_id();
    auto logger = make_experiment_logger(id);
    loggerinfo_at(1, logger, "info dropped by the sinks");
    loggerdata(logger, "data dropped");
    loggerwarning(logger, "kept");
    auto full = records_of(dir_ / exp_log(id), false);
    // At level 0 the info and data lines are dropped and the warning still gets through.
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(parse_line(full[0]).message, "kept");
  }
  const std::string id = next_id();
  ExperimentLoggerOptions o;
  o.experiment_id = id;
  o.experiment_tmp_dir = dir_ / ("work_" + id);
  fs::create_directories(*o.experiment_tmp_dir);
  // An empty file is enough, since its name is the signal. It has to be there before the logger is
  // made, and its folder is therefore created by hand.
  std::ofstream(*o.experiment_tmp_dir / "DEBUG").close();
  auto logger = make_experiment_logger(o);
  loggerdebug(logger, "debug via marker");
  EXPECT_EQ(records_of(dir_ / exp_log(id), false).size(), 1u);
  // Debug lines switched on by the marker go to the twin as well.
  EXPECT_EQ(records_of(dir_ / exp_log_anonymized(id), true).size(), 1u);
}

// A logger asked for again is kept as it is while nothing it was made from
// has changed, and made again as soon as anything has.
TEST_F(ExperimentLoggerTest, KeptWhileUnchangedRemadeOnChange) {
  const std::string id = next_id();
  ExperimentLoggerOptions o;
  o.experiment_id = id;
  // The folder is not created here, yet the marker is later written into it, so making the logger
  // has to create it.
  o.experiment_tmp_dir = dir_ / ("work_" + id);
  auto logger = make_experiment_logger(o);
  // auto takes a copy, so later lists are compared with the handlers as first made.
  const auto first = logger->handlers();
  loggerinfo(logger, "one");
  EXPECT_EQ(make_experiment_logger(o)->handlers(), first);
  loggerinfo(make_experiment_logger(o), "two");
  EXPECT_EQ(records_of(dir_ / exp_log(id), false).size(), 2u);

  // A setting changed: level 0 drops info lines from the next logger on.
  {
    auto s = testing::settings_in(dir_);
    s.log_level = 0;
    ScopedLoggingSettings scope(s);
    auto quiet = make_experiment_logger(o);
    // A different handler list shows that the changed setting led to new handlers rather than the
    // kept ones.
    EXPECT_NE(quiet->handlers(), first);
    loggerinfo_at(1, quiet, "dropped");
    loggerwarning(quiet, "three");
  }
  // Back at the old settings, info lines are written again.
  loggerinfo(make_experiment_logger(o), "four");
  // A debug marker put in the job's folder turns debug lines on.
  std::ofstream(*o.experiment_tmp_dir / "DEBUG").close();
  loggerdebug(make_experiment_logger(o), "five");
  std::vector<std::string> messages;
  for (const auto& line : records_of(dir_ / exp_log(id), false)) messages.push_back(parse_line(line).message);
  // The logger was remade several times in between, yet the file was continued each time: all five
  // lines are there in order and "dropped" is not.
  EXPECT_EQ(messages, (std::vector<std::string>{"one", "two", "three", "four", "five"}));

  // Both files moved away (a log rotated or archived): started again at
  // their names.
  fs::rename(dir_ / exp_log(id), dir_ / "moved.log");
  fs::rename(dir_ / exp_log_anonymized(id), dir_ / "moved_anonymized.log");
  loggerwarning(make_experiment_logger(o), "six");
  EXPECT_EQ(records_of(dir_ / exp_log(id), false).size(), 1u);
  EXPECT_EQ(records_of(dir_ / exp_log_anonymized(id), true).size(), 1u);
  // The moved log still has its five lines, so "six" did not go through a handle left open on the
  // renamed file.
  EXPECT_EQ(records_of(dir_ / "moved.log", false).size(), 5u);

  // Handlers taken off by someone else are put back.
  logger->clear_handlers();
  // The settings and files are unchanged here, so the missing handlers alone must cause the
  // remake.
  EXPECT_EQ(make_experiment_logger(o)->handlers().size(), 2u);
}

TEST_F(ExperimentLoggerTest, LockFileInExperimentDirectory) {
  auto s = testing::settings_in(dir_);
  s.lock_logs = true;
  ScopedLoggingSettings scope(s);
  const std::string id = next_id();
  ExperimentLoggerOptions o;
  o.experiment_id = id;
  o.experiment_tmp_dir = dir_ / ("work_" + id);
  auto logger = make_experiment_logger(o);
  // Each argument becomes a line of its own, hence two records.
  loggerinfo(logger, "a", "b");
  EXPECT_TRUE(fs::exists(*o.experiment_tmp_dir / "logger.lock"));
  // With a work folder given, the lock belongs there and not in the shared data directory.
  EXPECT_FALSE(fs::exists(dir_ / "logger.lock"));
  EXPECT_EQ(records_of(dir_ / exp_log(id), false).size(), 2u);
}

TEST_F(ExperimentLoggerTest, NamesAndIdChecks) {
  EXPECT_EQ(exp_log("abc"), "vennel_experiment_abc.log");
  EXPECT_EQ(exp_log_anonymized("abc"), "vennel_experiment_abc_anonymized.log");
  // Building a name accepts an empty id; the checks below concern ids that would lead out of the
  // data directory or into a subfolder.
  EXPECT_EQ(exp_log(""), "vennel_experiment_.log");
  EXPECT_EQ(exp_dir("abc"), dir_ / "vennel_experiment_abc");
  for (const char* bad : {"../x", "a/b", ".."}) {
    EXPECT_THROW(exp_dir(bad), ValueError) << bad;
    // The logger must refuse these as well, since the id becomes part of its file names.
    EXPECT_THROW(make_experiment_logger(std::string(bad)), ValueError) << bad;
  }
}

TEST_F(ExperimentLoggerTest, ExpDirJoinsWithOneSeparator) {
  struct Case {
    const char* base;
    const char* want;
  };
  for (const Case c : {Case{.base = "/data", .want = "/data/vennel_experiment_abc"},
                       Case{.base = "/data/", .want = "/data/vennel_experiment_abc"},
                       Case{.base = "", .want = "vennel_experiment_abc"}}) {
    auto s = testing::settings_in(dir_);
    // An empty base has to give a relative name, without a leading slash that would place it at
    // the root.
    s.data_directory = c.base;
    ScopedLoggingSettings scope(s);
    EXPECT_EQ(exp_dir("abc").string(), c.want) << c.base;
  }
  try {
    exp_dir("a\nb");
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    // The line feed in the id appears as a backslash and an n, which keeps the error message on
    // one line.
    EXPECT_EQ(e.message(), "Invalid experiment id 'a\\nb': it must be a single path component");
  }
}

TEST_F(ExperimentLoggerTest, ServerLoggerAppendsUnlessStartedAsServer) {
  // Written before any logger exists, this line shows later whether the file was continued or
  // restarted.
  std::ofstream(dir_ / "vennel_server.log") << "old line\n";
  {
    auto s = testing::settings_in(dir_);
    s.server_role = false;
    ScopedLoggingSettings scope(s);
    auto main = make_main_logger();
    // One more than an experiment logger has: besides the two files, lines are printed, as the
    // captured output below confirms.
    EXPECT_EQ(main->handlers().size(), 3u);
    // The main logger is the root itself, which is how lines of job loggers arrive at its
    // handlers.
    EXPECT_EQ(main, root_logger());
    EXPECT_EQ(testing::slurp(dir_ / "vennel_server.log"), "old line\n");
    // A job logger's lines also reach the server's sinks.
    const std::string id = next_id();
    auto out = testing::capture_output(dir_, [&] { loggerinfo(make_experiment_logger(id), "job line"); });
    EXPECT_NE(out.first.find("INFO   : job line"), std::string::npos);
    EXPECT_NE(testing::slurp(dir_ / "vennel_server.log").find("job line"), std::string::npos);
  }
  // Takes off the handlers of the first half, so the server start below begins without them.
  root_logger()->clear_handlers();
  auto s = testing::settings_in(dir_);
  s.server_role = true;
  ScopedLoggingSettings scope(s);
  make_main_logger();
  // In the server role the file is started again: just the header, with "old line" gone.
  EXPECT_EQ(testing::slurp(dir_ / "vennel_server.log"), logger_header(true, false));
  EXPECT_EQ(testing::slurp(dir_ / "vennel_server_anonymized.log"), logger_header(true, true));
}

// Stands in for the task and records calls. Progress is kept as its Python text, so a test can
// compare keys, order and number format in one string.
struct RecordingTask : TaskHandle {
  std::vector<std::pair<std::string, std::string>> synced;
  int flushes = 0;
  void sync(const std::string& key, const Value& progress) override {
    synced.emplace_back(key, py_repr(progress));
  }
  void flush() override { ++flushes; }
};

TEST_F(ExperimentLoggerTest, UpdateProgress) {
  RecordingTask task;
  // Without a logger the progress is still sent. 3 of 10 models gives 0.3; the 20 is the feature
  // count and enters the message only.
  update_progress(nullptr, task, "abc", 3, 20, 10);
  ASSERT_EQ(task.synced.size(), 1u);
  EXPECT_EQ(task.synced[0].first, "abc");
  EXPECT_EQ(task.synced[0].second,
            "{'type': 'update', 'message': 'Scored 3/10 models on 20 features', 'progress': 0.3}");
  EXPECT_EQ(task.flushes, 1);
  // 12 of 10 would be 1.2: the progress is capped at 1.0 while the message keeps the real counts.
  update_progress(nullptr, task, "abc", 12, 5, 10);
  EXPECT_NE(task.synced[1].second.find("'Scored 12/10 models on 5 features', 'progress': 1.0"),
            std::string::npos);
  // A zero total: the line is logged, then the division fails; nothing is
  // sent or flushed.
  const std::string id = next_id();
  EXPECT_THROW(update_progress(make_experiment_logger(id), task, id, 0, 5, 0), ZeroDivisionError);
  // Still the two entries and flushes of the calls above.
  EXPECT_EQ(task.synced.size(), 2u);
  EXPECT_EQ(task.flushes, 2);
  EXPECT_NE(testing::slurp(dir_ / exp_log(id)).find("Scored 0/0 models on 5 features"), std::string::npos);
}

TEST(LoggerHeader, BannerLinesAndLicence) {
  std::string h = logger_header(false, false);
  auto lines = lines_of(h);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(h.back(), '\n');
  EXPECT_EQ(lines[2], std::string(79, '-'));
  EXPECT_EQ(lines[14], std::string(79, '-'));
  // The title ends in a blank, the place where "(ANONYMIZED)" follows in a twin's header.
  EXPECT_EQ(lines[4], std::string(16, ' ') + "QIRO TORVANE EXPERIMENT LOGFILE ");
  EXPECT_EQ(lines_of(logger_header(true, true))[4],
            std::string(16, ' ') + "QIRO TORVANE SERVER LOGFILE (ANONYMIZED)");
  EXPECT_EQ(lines_of(logger_header(true, false))[4], std::string(16, ' ') + "QIRO TORVANE SERVER LOGFILE ");

  auto dir = testing::fresh_dir("licence");
  // The header picks up a LICENSE file from the current directory. That directory belongs to the
  // whole process, so it is restored before the comparison.
  auto old = fs::current_path();
  fs::current_path(dir);
  std::ofstream("LICENSE") << "Licence %s text\nsecond line";
  std::string with = logger_header(false, false);
  fs::current_path(old);
  // The text is appended as it stands: "%s" is not treated as a format and no line feed is added
  // at the end.
  EXPECT_EQ(with, h + "Licence %s text\nsecond line");
}

}  // namespace
}  // namespace vennelcore::logging
