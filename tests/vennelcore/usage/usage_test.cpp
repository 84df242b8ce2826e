// Usage statistics: the text helpers, what the tracker logs and what it
// posts to a collector on 127.0.0.1, and the events' pages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/usage/events.h"
#include "vennelcore/usage/test_driver.h"
#include "vennelcore/usage/text.h"
#include "vennelcore/usage/tracker.h"

namespace vennelcore::usage {
namespace {

using namespace std::chrono_literals;

TEST(UsageText, EncodingsShorteningAndNumbers) {
  EXPECT_EQ(urlencode("/a b~\xc3\xa9/x_y.z-1"), "/a%20b%7E%C3%A9/x_y.z-1");
  EXPECT_EQ(urlencode(""), "");
  EXPECT_EQ(form_encode({{"dp", "/a b"}, {"dt", "50%"}}), "dp=%2Fa+b&dt=50%25");

  const std::string a3000(3000, 'a');
  EXPECT_EQ(limited_size_front(a3000), a3000);
  EXPECT_EQ(limited_size_front(a3000 + "b"), a3000);
  EXPECT_EQ(limited_size_front(""), "");
  EXPECT_EQ(limited_size_front_back(a3000), a3000);
  const std::string long_text = std::string(1500, 'x') + "M" + std::string(1500, 'y');
  EXPECT_EQ(limited_size_front_back(long_text), std::string(1500, 'x') + "......" + std::string(1500, 'y'));
  // Characters, not bytes: 3001 two-byte characters.
  std::string wide;
  for (int i = 0; i < 3001; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(limited_size_front(wide).size(), 6000u);
  EXPECT_EQ(limited_size_front_back(wide).size(), 6000u + 6u);
  EXPECT_EQ(one_line("a\nb\n"), "a @@@ b @@@ ");

  // Whole seconds, truncated toward zero; each start is half a second from
  // a boundary, so a slow host's delay between the two clock reads is kept.
  const std::int64_t now = current_time_millis();
  EXPECT_EQ(calc_delta_seconds(now - 1500), 1);
  EXPECT_EQ(calc_delta_seconds(now + 1500), -1);

  const std::pair<double, std::string_view> scores[] = {{5, "5.000"},
                                                        {-0.25, "-0.250"},
                                                        {1234.5678, "1234.568"},
                                                        {0.0625, "0.062"},
                                                        {1e20, "100000000000000000000.000"},
                                                        {-0.0, "-0.000"},
                                                        {std::nan(""), "nan"}};
  for (const auto& [v, text] : scores) EXPECT_EQ(score_text(v), text) << v;
  EXPECT_EQ(number_text(2.0), "2.0");
  EXPECT_EQ(number_text(2.5), "2.5");
  EXPECT_EQ(number_text(1e-05), "1e-05");
  EXPECT_EQ(number_text(std::int64_t{24000}), "24000");
}

// A collection endpoint on 127.0.0.1 that keeps every body it is sent.
class Collector {
 public:
  Collector() {
    server_.Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(m_);
      bodies_.push_back(req.body);
      res.status = 500;  // an error status counts as delivered all the same
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Collector() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/collect"; }
  std::vector<std::string> bodies() {
    const std::lock_guard lock(m_);
    return bodies_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> bodies_;
};

class UsageTest : public test_support::EngineTest {
 protected:
  UsageTest() : test_support::EngineTest("vz_usage_") {}
  void SetUp() override {
    EngineTest::SetUp();
    reset_tracker_for_tests();
    started_with_ = config::load_time();
  }
  void TearDown() override {
    reset_tracker_for_tests();
    config::set_load_time(started_with_);
    EngineTest::TearDown();
  }
  // The address and version property as start-up would have fixed them.
  void fix_at_start_up(const std::string& url) {
    config::LoadTimeSnapshot snap = config::load_time();
    snap.usage_collect_url = url;
    snap.usage_version_property_id = "UA-version";
    config::set_load_time(snap);
  }
  // Builds the tracker with these settings and an experiment log of its
  // own. The settings changed since start-up do not move the address.
  void start(bool opted_in, const std::string& url) {
    set("usage_stats_opt_in", Value(opted_in));
    fix_at_start_up(url);
    set("usage_stats_collect_url", Value("http://127.0.0.1:1/not_at_start_up"));
    set("usage_stats_version_property_id", Value("UA-not-at-start-up"));
    logging::ExperimentLoggerOptions o;
    o.experiment_id = "usage";
    o.tmp_dir = dir_;
    init(logging::LoggerArg(logging::make_experiment_logger(o)));
  }
  std::string log() const {
    return storage::read_file_bytes((dir_ / "vennel_experiment_usage.log").string());
  }
  std::string anonymized_log() const {
    return storage::read_file_bytes((dir_ / "vennel_experiment_usage_anonymized.log").string());
  }

 private:
  config::LoadTimeSnapshot started_with_;
};

TEST_F(UsageTest, OptedInPageViewsAreLoggedAndOnlyTheVersionIsPosted) {
  Collector collector;
  start(true, collector.url());
  track_rundriver_start(RundriverStart{
      .classification = true, .num_dropped_cols = 2, .accuracy = 7, .ttime = 2, .interpretability = 10});
  track_version_only();
  track_rundriver_score(37, std::string("AUC"), 0.91234, 0.5);
  track_rundriver_success(current_time_millis() - 42'000);  // waits for the version hit
  const std::string text = log();
  for (const char* line :
       {"[usage] |/rundriver/start|Rundriver start|",
        "[usage] |/rundriver/params/classification/true|Rundriver classification parameter|",
        "[usage] |/rundriver/params/num_dropped_cols/2|Rundriver number of dropped cols parameter|",
        "[usage] |/rundriver/params/disable_gpus/false|Rundriver disable GPUs parameter|",
        "[usage] |/rundriver/params/accuracy/7|", "[usage] |/rundriver/params/time/2|",
        "[usage] |/rundriver/params/interpretability/10|", "[usage] |/version/0.1.0|Software version|",
        "[usage] |/rundriver/stats/iter_num/37|Rundriver number of evaluated iterations|",
        "[usage] |/rundriver/results/valid/auc/0.912|Rundriver valid result AUC|",
        "[usage] |/rundriver/results/test/auc/0.500|Rundriver test result AUC|",
        "[usage] |/rundriver/stats/time_in_s/42|Rundriver time in seconds|",
        "[usage] |/rundriver/success|Rundriver success|"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  const auto bodies = collector.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string& b = bodies[0];
  EXPECT_EQ(b.rfind("t=pageview&dp=%2Fversion%2F0.1.0&dt=Software+version&v=1&tid=UA-version&cid=0&dh=", 0),
            0u)
      << b;
  std::size_t at = 0;
  for (const char* field : {"&dh=", "&cd1=0.1.0", "&cd2=", "&cd8=", "&cd9=", "&cd10="}) {
    const std::size_t next = b.find(field, at);
    EXPECT_NE(next, std::string::npos) << field << " in " << b;
    at = next;
  }
}

TEST_F(UsageTest, OptedOutOnlyTheVersionIsLoggedAndSent) {
  Collector collector;
  start(false, collector.url());
  track_rundriver_start(RundriverStart{});
  track_version_only();
  track_system_info(SystemInfo{.host_memory_in_gb = 64, .num_cpus = 10});
  gt().track_pageview(std::nullopt);  // opted out, a missing page goes unreported
  track_parse_success(ParseStats{});  // waits for the version hit
  const std::string text = log();
  EXPECT_EQ(text.find("[usage] |"), text.rfind("[usage] |")) << text;
  EXPECT_NE(text.find("[usage] |/version/0.1.0|Software version|"), std::string::npos) << text;
  EXPECT_EQ(text.find("page must be specified"), std::string::npos) << text;
  const auto bodies = collector.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(
      bodies[0].rfind("t=pageview&dp=%2Fversion%2F0.1.0&dt=Software+version&v=1&tid=UA-version&cid=0&dh=", 0),
      0u)
      << bodies[0];
}

TEST_F(UsageTest, FailuresAreReportedMaskedAndNeverRaised) {
  start(true, "");
  const ExceptionInfo e = capture_exception_info(InvalidDataError("bad column\nsecond line"));
  EXPECT_EQ(e.type_name, "InvalidDataError");
  const std::string one = format_exception_info(e);
  EXPECT_EQ(one.find('\n'), std::string::npos);
  EXPECT_EQ(one.substr(one.size() - 5), " @@@ ");
  track_parse_failed(e, std::nullopt);
  track_rundriver_failed(std::nullopt, 0);      // nothing to report: one warning
  track_rundriver_score(1, std::nullopt, 0.5);  // a score without its scorer's name
  track_subsystem_event(std::string("My Part"), std::string("Went Well"));
  const std::string text = log();
  EXPECT_NE(text.find("[usage] |/exception/parse/type/InvalidDataError|Parse failure type|"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|Parse failure message|"), std::string::npos);
  EXPECT_NE(text.find("|Parse failure traceback|"), std::string::npos);
  EXPECT_EQ(text.find("/parse/stats/time_in_s/"), std::string::npos);
  EXPECT_NE(text.find("[usage] [exception] no exception is being reported"), std::string::npos);
  EXPECT_NE(text.find("[usage] |/rundriver/stats/iter_num/1|"), std::string::npos);
  EXPECT_NE(text.find("[usage] [exception] a score needs the scorer's name"), std::string::npos);
  EXPECT_EQ(text.find("/rundriver/results/valid/"), std::string::npos);
  EXPECT_NE(text.find("[usage] |/my part/event/Went Well|My Part event Went Well|"), std::string::npos);
  // Free texts stay out of the anonymised log.
  EXPECT_EQ(anonymized_log().find("Parse failure message"), std::string::npos);
  EXPECT_EQ(anonymized_log().find("bad column"), std::string::npos);
}

// The experiment texts are ordinary page views: info lines in both logs, as
// the driver's own lines of the same preview and masked summary are.
TEST_F(UsageTest, ExperimentTextsAreInfoPageViewsInBothLogs) {
  start(true, "");
  track_rundriver_preview("Experiment: x\n\nACCURACY [1/10]:");
  track_rundriver_summary("Summary\n- target: [XXXXX]\n");
  track_rundriver_features("12", "f\ng");
  for (const std::string& text : {log(), anonymized_log()})
    for (const char* line :
         {"INFO   : [usage] |/rundriver/results/experiment_preview/Experiment: x @@@  @@@ ACCURACY [1/10]:|"
          "Rundriver experiment preview|",
          "INFO   : [usage] |/rundriver/results/experiment_summary/Summary @@@ - target: [XXXXX] @@@ |"
          "Rundriver experiment summary|",
          "INFO   : [usage] |/rundriver/results/genes_summary12/f @@@ g|Rundriver features summary 12|"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Statistics keep the kind their caller counts them in (2 is "2", 2.0 is
// "2.0"), and names are lowered character by character, not only A to Z.
TEST_F(UsageTest, PagesKeepWholeAndFractionalNumbersAndLowerEveryLetter) {
  start(true, "");
  track_parse_success(ParseStats{.start_time_millis = std::nullopt});
  track_parse_success(
      ParseStats{.disk_size_in_mb = 2, .memory_size_in_mb = 2.0, .start_time_millis = std::nullopt});
  track_parse_success(ParseStats{.memory_size_in_mb = 2.5, .start_time_millis = std::nullopt});
  track_system_info(
      SystemInfo{.host_memory_in_gb = 16.0, .num_cpus = 4, .num_gpus = -1, .gpu_memory_in_gb = 15.5});
  track_subsystem_event(std::string("\xc3\x84rger Teil"), std::string("Ging Gut"));
  track_rundriver_score(3, std::string("\xc3\x84UC"), 0.5);
  track_rundriver_features("a\nb");
  track_lumex_failed();  // nothing to report: one warning, no page view
  const std::string text = log();
  EXPECT_NE(text.find("[usage] |/rundriver/results/genes_summary0/a @@@ b|Rundriver features summary 0|"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[usage] [exception] "), std::string::npos);
  EXPECT_EQ(text.find("/exception/lumex/"), std::string::npos);
  for (const char* line :
       {"|/parse/stats/disk_size_in_mb/0|", "|/parse/stats/memory_size_in_mb/0|",
        "|/parse/stats/disk_size_in_mb/2|", "|/parse/stats/memory_size_in_mb/2.0|",
        "|/parse/stats/memory_size_in_mb/2.5|", "|/system/host/memory_in_gb/16.0|",
        "|/system/gpu/present/false|", "|/system/gpu/num_gpus/-1|", "|/system/gpu/memory_in_gb/15.5|",
        "|/\xc3\xa4rger teil/event/Ging Gut|\xc3\x84rger Teil event Ging Gut|",
        "|/rundriver/results/valid/\xc3\xa4uc/0.500|Rundriver valid result \xc3\x84UC|"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("_in_mb/0.0|"), std::string::npos) << text;
  // The time page view is left out when there is no start time.
  EXPECT_EQ(text.find("/parse/stats/time_in_s/"), std::string::npos);
}

TEST(UsageFailureCapture, TheFailureBeingHandledOrNone) {
  EXPECT_FALSE(capture_exception_info().has_value());
  std::optional<ExceptionInfo> caught;
  try {
    throw ValueError("two\nlines");
  } catch (...) {
    caught = capture_exception_info();
  }
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->type_name, "ValueError");
  EXPECT_EQ(caught->message, "two\nlines");
  const std::string one = format_exception_info(*caught);
  EXPECT_EQ(one.find('\n'), std::string::npos);
  EXPECT_NE(one.find("two @@@ lines"), std::string::npos) << one;
  try {
    throw 7;
  } catch (...) {
    caught = capture_exception_info();
  }
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->type_name, "RuntimeError");
}

TEST_F(UsageTest, AnUnreachableCollectorNeitherBlocksNorFails) {
  start(true, "http://127.0.0.1:1/collect");
  track_version_only();
  const auto t0 = std::chrono::steady_clock::now();
  join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_EQ(log().find("[usage] [exception]"), std::string::npos);
}

// Without a logger the tracker takes the process's main logger; a given none is kept.
TEST_F(UsageTest, WithoutALoggerTheMainLoggerIsTaken) {
  fix_at_start_up("");
  const auto main = logging::root_logger();
  UsageTracker& t = gt();
  EXPECT_EQ(t.logger.logger(), main);
  reinit_in_subprocess(logging::LoggerArg());
  EXPECT_EQ(t.logger.logger(), nullptr);
  reinit_in_subprocess();
  EXPECT_EQ(t.logger.logger(), main);
  join();
}

// A forked child inherits the tracker but not its sending thread: after
// reinit_in_subprocess its own hits are sent by its own thread.
TEST_F(UsageTest, AForkedChildSendsItsHitsAfterReinit) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer ends a child of a multi-threaded fork that starts a thread.
  GTEST_SKIP() << "a forked child may not start threads under ThreadSanitizer";
#endif
  Collector collector;
  start(false, collector.url());
  track_version_only();
  join();
  ASSERT_EQ(collector.bodies().size(), 1u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    reinit_in_subprocess(gt().logger);
    track_version_only();
    join();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(collector.bodies().size(), 2u);
}

}  // namespace
// The hand check prints both timing lines whether or not usage statistics
// are opted in, and logs its sample page views only when they are.
TEST_F(UsageTest, TestDriverLogsItsSamplesAndPrintsBothTimings) {
  for (const bool opted_in : {true, false}) {
    SCOPED_TRACE(opted_in);
    reset_tracker_for_tests();
    Collector collector;
    start(opted_in, collector.url());
    const std::size_t logged_before = log().size();
    std::ostringstream out;
    run_usage_test_driver(out);
    const std::string printed = out.str();
    EXPECT_TRUE(
        std::regex_match(printed, std::regex("Startup took [0-9]+ millis\nQueue join took [0-9]+ millis\n")))
        << printed;
    const std::string text = log().substr(logged_before);
    const char* lines[] = {"|/system/gpu/present/false|",
                           "|/system/gpu/present/true|",
                           "|/system/gpu/gpu_type/NA|",
                           "|/system/gpu/gpu_type/Test GPU Type|",
                           "|/system/gpu/memory_in_gb/0|",
                           "|/parse/start|",
                           "|/exception/parse/type/TestExceptionType|",
                           "|/parse/stats/num_rows/24000|",
                           "|/parse/stats/num_bool_cols/4|",
                           "|/parse/success|"};
    for (const char* line : lines)
      EXPECT_EQ(text.find(line) != std::string::npos, opted_in) << line << "\n" << text;
    EXPECT_TRUE(collector.bodies().empty());
  }
}

}  // namespace vennelcore::usage
