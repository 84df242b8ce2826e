/*
 * Exercises the logging helpers against the targets they accept: a logger object, a null logger
 * that stands for the console, and -1, which discards. Records sent to the logger end up in a
 * collecting handler and are compared by message and level, while console text is captured from
 * the standard streams and compared as a string. The fixture gives each test a fresh folder,
 * scoped settings and its own logger. Tests that need other gates put a second settings scope on
 * top before calling the helpers, and some look for marker files in that folder.
 */
#include "vennelcore/logging/helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/config_link.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/system/console_fd.h"

namespace vennelcore::logging {
namespace {

namespace fs = std::filesystem;

// A logger that keeps its records, to see what the helpers hand over.
struct Collect : Handler {
  std::vector<LogRecord> records;
  // Keeps a copy of the record and ignores the formatted text, so tests check what was handed over
  // and not its layout.
  void emit(const LogRecord& r, const std::string&) override { records.push_back(r); }
};

class HelpersTest : public ::testing::Test {
 protected:
  // The running number gives each test a logger name the fixture has not used before, so handlers
  // and levels do not carry over. The level is set to the data level because a logger at DEBUG
  // drops data records.
  void SetUp() override {
    dir_ = testing::fresh_dir("helpers");
    scope_ = std::make_unique<ScopedLoggingSettings>(testing::settings_in(dir_));
    static int n = 0;
    logger_ = get_logger("helpers_test_" + std::to_string(n++));
    logger_->set_level(DATA_LEVEL_NUM);
    logger_->propagate = false;
    sink_ = std::make_shared<Collect>();
    logger_->add_handler(sink_);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (auto& r : sink_->records) m.push_back(r.message);
    return m;
  }
  // Returns standard output only; what the function writes to standard error is captured too but
  // dropped here.
  std::string console(const std::function<void()>& f) { return testing::capture_output(dir_, f).first; }
  // Resumes one character after the start of a match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }
  fs::path dir_;
  std::unique_ptr<ScopedLoggingSettings> scope_;
  std::shared_ptr<Logger> logger_;
  std::shared_ptr<Collect> sink_;
};

TEST_F(HelpersTest, DiscardWritesNothingAnywhere) {
  auto s = testing::settings_in(dir_);
  // A high log level and the lock setting are switched on so that the silence checked below comes
  // from the -1 target alone.
  s.log_level = 5;
  s.lock_logs_server = true;
  ScopedLoggingSettings scope(s);
  std::string out = console([] {
    loggerinfo(-1, "x");
    loggerdebug(-1, "x");
    loggerwarning(-1, "x");
    loggererror(-1, "x");
    loggerexception(-1, "x");
    loggerdata(-1, "x");
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(dir_ / "logger.lock"));
  // Among integers, 3 is refused as a target instead of being treated like -1.
  EXPECT_THROW(loggerinfo(3, "x"), TypeError);
}

TEST_F(HelpersTest, ListsExpandTwoLevels) {
  // The outer list gives "a" and the inner one "b" and "c"; the tuple is not expanded and stays
  // one message.
  loggerwarning(logger_, Value::list({"a", Value::list({"b", "c"})}), Value::tuple({"d", "e"}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b", "c", "('d', 'e')"}));
  sink_->records.clear();
  // Two of the three nested lists are unpacked, which leaves "[1]". The empty list adds no record.
  loggerwarning(logger_, Value::list({Value::list({Value::list({1})})}), Value::list());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[1]"}));
}

TEST_F(HelpersTest, LevelsOnALogger) {
  loggerdata(logger_, "d");
  loggergeneral("INFO", logger_, {Value("other word")});
  EXPECT_EQ(sink_->records.at(0).levelno, DATA_LEVEL_NUM);
  EXPECT_EQ(sink_->records.at(1).levelno, log_levels::INFO);
  // From here a data record is below the logger's level, so the count stays at 2.
  logger_->set_level(log_levels::DEBUG);
  loggerdata(logger_, "dropped");
  EXPECT_EQ(sink_->records.size(), 2u);
  try {
    throw RuntimeError("boom");
  } catch (...) {
    // Must be called inside the catch block, while the exception is still being handled, because
    // its text is taken from there.
    loggerexception(logger_, "failed");
  }
  EXPECT_EQ(sink_->records.back().levelno, log_levels::ERROR);
  EXPECT_NE(sink_->records.back().exc_text.find("RuntimeError: boom"), std::string::npos);
}

TEST_F(HelpersTest, ConsoleGates) {
  auto s = testing::settings_in(dir_);
  s.log_level = 1;
  ScopedLoggingSettings scope(s);
  EXPECT_EQ(console([] { loggerdebug(nullptr, "hidden"); }), "");
  // With log_level at 1 the debug line is hidden until a file named DEBUG exists in the folder. It
  // is removed again so that the later checks depend on log_level.
  std::ofstream(dir_ / "DEBUG").close();
  EXPECT_NE(console([] { loggerdebug(nullptr, "shown"); }).find("DEBUG  : ('shown',)"), std::string::npos);
  fs::remove(dir_ / "DEBUG");

  std::string two = console([] { loggerinfo(nullptr, "a", 1); });
  EXPECT_EQ(count(two, "\n"), 1);
  EXPECT_NE(two.find(" INFO   : ('a', 1)\n"), std::string::npos);

  s.log_level = 2;
  ScopedLoggingSettings debug_on(s);
  // Debug prints one line per argument, hence 2 line ends, whereas info above put both arguments
  // on one line.
  EXPECT_EQ(count(console([] { loggerdebug(nullptr, "a", "b"); }), "\n"), 2);
  EXPECT_EQ(console([] { loggergeneral("other", nullptr, {Value("x")}); }), "");
  std::string exc = console([] { loggerexception(nullptr, "oops"); });
  EXPECT_NE(exc.find("EXCEPTION: ('oops',)"), std::string::npos);
}

TEST_F(HelpersTest, LoggerinfoUsesTheLoadTimeGate) {
  auto s = testing::settings_in(dir_);
  // A load-time level of 0 silences loggerinfo for logger and console alike, even with log_level
  // at 2. loggerinfo_at takes its level as an argument and so gets past, and warnings are not held
  // back either.
  s.load_log_level = 0;
  s.log_level = 2;
  ScopedLoggingSettings scope(s);
  EXPECT_EQ(console([&] {
              loggerinfo(logger_, "x");
              loggerinfo(nullptr, "y");
            }),
            "");
  EXPECT_TRUE(sink_->records.empty());
  loggerinfo_at(1, logger_, "passed");
  loggerwarning(logger_, "w");
  EXPECT_EQ(messages(), (std::vector<std::string>{"passed", "w"}));
}

TEST_F(HelpersTest, ConsoleLineShape) {
  std::string line = console([] { printflush_pdebug("done"); });
  // "YYYY-MM-DD HH:MM:SS,mmm C:   D:      M:        <pid> PDEBUG : ('done',)"
  ASSERT_GE(line.size(), 24u);
  // The first 23 characters are the timestamp, which changes from run to run, so the comparison
  // starts behind it. The process id is padded to 5 places.
  EXPECT_EQ(line.substr(23), fmt::format(" C:   D:      M:        {:<5} PDEBUG : ('done',)\n", ::getpid()));
  EXPECT_EQ(console([] {
              printflush_info(Value::list());
              printflush({});
            }),
            "");
  // An empty list prints nothing when it is the sole argument, but is shown once another argument
  // stands beside it.
  EXPECT_NE(console([] { printflush_info(Value::list(), 1); }).find("([], 1)"), std::string::npos);
  EXPECT_NE(console([] { printflush_info("a\nb"); }).find("('a\\nb',)"), std::string::npos);

  auto s = testing::settings_in(dir_);
  s.debug_print = true;
  ScopedLoggingSettings scope(s);
  // The arguments arrive as one tuple inside the printed tuple, so no argument at all shows as
  // ((),).
  EXPECT_NE(console([] { print_debug(); }).find("PDEBUG : ((),)"), std::string::npos);
  EXPECT_NE(console([] { print_debug("a"); }).find("PDEBUG : (('a',),)"), std::string::npos);
  // The text after the last line end counts as a line too: "a", "b" and an empty one.
  EXPECT_EQ(console([] { print_splitbyline_debug("a\nb\n"); }), "a\nb\n\n");
}

TEST_F(HelpersTest, Stdout2StderrMovesTheTaggedLinesAndLeavesTheBareOnes) {
  auto s = testing::settings_in(dir_);
  s.debug_print = true;
  ScopedLoggingSettings scope(s);
  const auto both = [&] {
    return testing::capture_output(dir_, [] {
      printflush_pdebug("tagged");
      print_splitbyline_debug("a\nb");
    });
  };
  ::setenv("STDOUT2STDERR", "1", 1);
  // With only the environment variable set, the tagged line moves to standard error and the split
  // lines stay on standard output.
  const auto [out, err] = both();
  // A program whose standard output holds its answer keeps both off it.
  system::set_standard_output_reserved(true);
  const auto [answer_out, answer_err] = both();
  // The reservation outlives the call that set it, so it is taken back before the checks and
  // before other tests run.
  system::set_standard_output_reserved(false);
  ::unsetenv("STDOUT2STDERR");
  EXPECT_EQ(out, "a\nb\n");
  EXPECT_NE(err.find("PDEBUG : ('tagged',)"), std::string::npos);
  EXPECT_EQ(answer_out, "");
  EXPECT_NE(answer_err.find("PDEBUG : ('tagged',)\na\nb\n"), std::string::npos);
}

TEST_F(HelpersTest, ConsoleFailureLeavesMarker) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // writes now fail with EPIPE
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored the write returns an error instead of ending the process. printflush does
  // not throw it but leaves the BADPRINTFLUSH file behind.
  printflush({Value("lost")}, "INFO", fds[1]);
  ::close(fds[1]);
  EXPECT_TRUE(fs::exists(dir_ / "BADPRINTFLUSH"));
  // The unsafe variant passes the failure on to its caller; 12345 serves as a descriptor that is
  // not open.
  EXPECT_THROW(printflush_unsafe({Value("x")}, ConsoleOptions{"INFO", 12345, "\n"}), OSError);
}

TEST_F(HelpersTest, AnonymizedLoggerWritesAtData) {
  AnonymizedLogger a(logger_);
  a.info("reading <<<file>>>");
  a.warning("w");
  // Both the info and the warning call must arrive at the data level, whatever the method's name.
  for (auto& r : sink_->records) EXPECT_EQ(r.levelno, DATA_LEVEL_NUM);
  EXPECT_EQ(sink_->records.size(), 2u);
}

TEST_F(HelpersTest, ConfigurationListsReachTheConsoleAsOneLineAndALoggerAsRecords) {
  connect_config_logging();
  std::string out = console([] {
    config::config_loggerinfo_list(nullptr, {"a = 1 (was 0)\n", "b"}, 1);
    config::config_loggerinfo_list(nullptr, {}, 1);
  });
  // The whole list is one console line: the line end inside its first item is printed escaped, and
  // the empty list prints nothing.
  EXPECT_EQ(count(out, "\n"), 1);
  EXPECT_NE(out.find(" INFO   : (['a = 1 (was 0)\\n', 'b'],)\n"), std::string::npos) << out;
  const config::ConfigLogFn to_logger = config_log_fn_for(logger_);
  // Given a logger function instead of null, the same call makes one record per item.
  config::config_loggerinfo_list(&to_logger, {"a", "b"}, 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"a", "b"}));
  // Undoes the connection made at the start, which would otherwise stay in place for later tests.
  config::reset_config_console_sink();
}

}  // namespace
}  // namespace vennelcore::logging
