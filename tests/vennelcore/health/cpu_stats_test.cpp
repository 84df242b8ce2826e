/*
 * Checks the parsing of kernel counters and settings, from single integer tokens to CPU shares.
 * Literal text goes through parse_proc_stat into stat_table, so expected numbers stay fixed, while
 * calls without an argument depend on the running host and get only loose checks. The settings
 * readers take a path, so their fixture writes each text to a fresh file.
 */
#include "vennelcore/health/cpu_stats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "health_test_util.h"

namespace vennelcore::health {
namespace {

namespace fs = std::filesystem;

TEST(TryInt, TokensAndNonIntegers) {
  const struct {
    const char* token;
    std::int64_t value;
  } cases[] = {{.token = "17", .value = 17}, {.token = "-3", .value = -3},  {.token = "+5", .value = 5},
               {.token = "007", .value = 7}, {.token = " 9 ", .value = 9},  {.token = "1.5", .value = 0},
               {.token = "abc", .value = 0}, {.token = "0x10", .value = 0}, {.token = "", .value = 0},
               {.token = "+-1", .value = 0}};
  // A bad token yields 0, not an error, and a fraction is not truncated: "1.5" gives 0, not 1.
  for (const auto& c : cases) EXPECT_EQ(try_int(c.token), c.value) << c.token;
}

TEST(StatTable, RowsInFileOrderAndOnlyWithTheAggregateLine) {
  const auto map = parse_proc_stat(
      "cpu  10 1 5 100 2 0 1 0 0 0\ncpu0 5 abc 3 50 1 0 0 0 0 0\ncpu2 5 1 2 50 1 0 1 0 0 0\n"
      "intr 99 1\nctxt 1234\n");
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[3].first, "intr");
  const auto t = stat_table(map);
  // Five lines parse, but intr and ctxt are no CPU rows; the gap at cpu1 is not filled, so index 2
  // holds cpu2.
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].label, "cpu");
  EXPECT_EQ(t.rows[2].label, "cpu2");
  EXPECT_EQ(t.rows[1].values[1], 0);  // "abc"
  EXPECT_EQ(t.rows[1].values[3], 50);
  EXPECT_EQ(t.row("intr"), nullptr);

  // Per-CPU lines without the aggregate line give the empty table.
  EXPECT_TRUE(stat_table(parse_proc_stat("cpu0 1 2 3 4 5 6 7 8 9 10\n")).rows.empty());
  // A line without tokens ends the reading.
  EXPECT_EQ(parse_proc_stat("cpu 1 2\n\ncpu0 1\n").size(), 1u);
  EXPECT_TRUE(get_stat_df("/nonexistent/stat").rows.empty());
  EXPECT_FALSE(get_stat_df().rows.empty());
}

TEST(StatTable, SubtractMatchesRowsByLabel) {
  const auto a = stat_table(parse_proc_stat("cpu 10 0 0 0 0 0 0 0 0 0\ncpu0 4 0 0 0 0 0 0 0 0 0\n"));
  const auto b = stat_table(parse_proc_stat("cpu 3 0 0 0 0 0 0 0 0 0\ncpu1 1 0 0 0 0 0 0 0 0 0\n"));
  const auto d = a.subtract(b);
  // Only labels present in both tables survive: cpu0 and cpu1 drop out, and cpu gives 10 - 3 = 7.
  ASSERT_EQ(d.rows.size(), 1u);
  EXPECT_EQ(d.rows[0].values[0], 7);
}

TEST(StatTable, CpuSharesRoundHalfToEven) {
  auto row = [](std::array<std::int64_t, 10> v) { return CpuTimeRow{.label = "cpu", .values = v}; };
  // The values sum to 1000; wait gathers those after idle: 50 + 10 + 10 + 5 + 5 = 80, so 8
  // percent.
  EXPECT_EQ(cpu_shares(row({300, 20, 100, 500, 50, 10, 10, 5, 5, 0})),
            (CpuShares{.user = 30, .nice = 2, .system = 10, .wait = 8}));
  // 12.5 -> 12, 13.5 -> 14.
  EXPECT_EQ(cpu_shares(row({125, 0, 135, 740, 0, 0, 0, 0, 0, 0}))->user, 12);
  // Rounding half up would also give 14; only the 12.5 case tells the rules apart.
  EXPECT_EQ(cpu_shares(row({125, 0, 135, 740, 0, 0, 0, 0, 0, 0}))->system, 14);
  // A zero total leaves nothing to divide by.
  EXPECT_EQ(cpu_shares(row({})), std::nullopt);
}

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vz_health_files_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(const std::string& text) {
    const auto p = dir_ / ("f" + std::to_string(n_++));
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // reader opens it.
    std::ofstream(p) << text;
    return p;
  }
  fs::path dir_;
  int n_ = 0;
};

TEST_F(SettingsFiles, LastLineIntegersAndFallbacks) {
  EXPECT_EQ(get_proc_sem(file("32000\t1024000000\t500\t32000\n")),
            (std::vector<std::int64_t>{32000, 1024000000, 500, 32000}));
  EXPECT_EQ(get_proc_sem(file("1 abc 3 4\n")), (std::vector<std::int64_t>{1, 0, 3, 4}));
  EXPECT_EQ(get_proc_overcommit(file("2\n")), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(get_proc_overcommit(file("0\n1\n")), (std::vector<std::int64_t>{1}));
  // The blank last line still counts as the last, giving an empty list instead of the earlier 0.
  EXPECT_EQ(get_proc_overcommit(file("0\n \n")), (std::vector<std::int64_t>{}));
  EXPECT_EQ(get_proc_sem(dir_ / "missing"), (std::vector<std::int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(get_proc_overcommit(dir_ / "missing"), (std::vector<std::int64_t>{-1}));
  const auto live = get_proc_overcommit();
  ASSERT_EQ(live.size(), 1u);
  // A missing file would give -1, so this shows the real setting was read.
  EXPECT_GE(live[0], 0);
}

}  // namespace
}  // namespace vennelcore::health
