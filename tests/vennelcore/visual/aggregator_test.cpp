// The dataset aggregation for plotting: column types, the projection, the
// files under the dataset's directory and the progress it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/visual/aggregator.h"
#include "vennelcore/visual/exercise.h"
#include "vennelcore/visual/fake_vis_server.h"

namespace vennelcore::visual {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

// Fixture for the cases that touch disk: they aggregate a frame file, then check what appears
// under dataset_dir(). Within a case each scenario takes a dataset key of its own, so that one
// scenario's leftover files cannot satisfy or spoil the checks of another.
class AggregatorTest : public test_support::EngineTest {
 protected:
  AggregatorTest() : test_support::EngineTest("vz_visual_") {}
  // A frame of `numeric` integer columns and `text` string columns, the
  // text columns at the given positions.
  std::string write(std::size_t numeric, const std::vector<std::size_t>& text_at, const std::string& name) {
    fk::Frame f;
    std::size_t made_numeric = 0;
    // Walks positions left to right, and a position not listed in text_at becomes numeric. The
    // count comes out exact only when the listed positions are distinct and below numeric +
    // text_at.size(). For example, write(1, {5}) would make two numeric columns, at 0 and 1, and
    // never reach the text one.
    for (std::size_t pos = 0; made_numeric < numeric || pos < numeric + text_at.size(); ++pos) {
      if (std::find(text_at.begin(), text_at.end(), pos) != text_at.end()) {
        f.set_column("t" + std::to_string(pos), fk::Column::from_strings({"a", "b", "a", "c", "b", "a"}));
      } else {
        // Six values, to match the six strings of a text column. The last is the position, so
        // column n3 holds 1, 2, 3, 4, 5, 3 and numeric columns differ from each other in that row
        // alone.
        std::vector<std::int64_t> v = {1, 2, 3, 4, 5, static_cast<std::int64_t>(pos)};
        f.set_column("n" + std::to_string(pos), fk::Column::from_vector(v));
        ++made_numeric;
      }
    }
    const std::string p = path(name);
    storage::write_dataframe(f, p);
    return p;
  }
  fs::path dataset_dir(const std::string& key) const { return dir_ / key / "dataset"; }
};

// The optional second argument matters for strings: 50 still gives an enum, 51 does not, and
// leaving it out gives a plain string. A time column stays a string even with a count as low as 3.
TEST(VisualTypes, ColumnTypes) {
  EXPECT_EQ(convert_type(fk::LType::int_), "int");
  EXPECT_EQ(convert_type(fk::LType::real), "real");
  EXPECT_EQ(convert_type(fk::LType::bool_), "bool");
  EXPECT_EQ(convert_type(fk::LType::str, 50), "enum");
  EXPECT_EQ(convert_type(fk::LType::str, 51), "string");
  EXPECT_EQ(convert_type(fk::LType::str), "string");
  EXPECT_EQ(convert_type(fk::LType::time, 3), "string");
}

TEST_F(AggregatorTest, PairsOfNumericColumnsAndTheProgressTheyReport) {
  // Eight columns in all, with the two numeric ones apart from each other and behind text columns,
  // so a mix-up between position and rank among the numeric columns would show in the file names
  // below.
  const std::string bin = write(2, {0, 1, 2, 4, 5, 6}, "mixed.bin");  // numeric at 3 and 7
  QiroAggregator agg("k1", "job");
  std::vector<std::string> progress;
  const auto record = agg.load_and_aggregate_dataset(
      [&](const std::string& key, const std::string& dataset_key, const Value& p) {
        EXPECT_EQ(key, "job");
        EXPECT_EQ(dataset_key, "k1");
        progress.push_back(core::py_repr(p));
      },
      "mixed.csv", bin);
  const fs::path d = dataset_dir("k1");
  // The number after C is the zero-based position in the whole frame: n3 is the first numeric
  // column but gives C3, not C0 or C1.
  for (const char* f : {"aggregated.agg", "mapping.bin", "aggregated_C3.agg", "mapping_C3.bin",
                        "aggregated_C7.agg", "mapping_C7.bin", "aggregated_C3_C7.agg"})
    EXPECT_TRUE(fs::exists(d / f)) << f;
  // Eight columns need no projection, so the aggregator goes on reading the input file itself.
  EXPECT_FALSE(fs::exists(d / "projection.bin"));
  EXPECT_EQ(agg.df_bin_path, bin);
  // The record holds path prefixes without the .agg or .bin extension, and readers must append it.
  EXPECT_EQ(record->get("aggregated_frame").as_string(), (d / "aggregated").string());
  EXPECT_EQ(record->get("mapping_frame").as_string(), (d / "mapping").string());
  // Must stop the test on failure, since the iterator arithmetic below would run before the start
  // of a shorter vector. Five leaves room for the first message besides the last four.
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(progress.front(),
            "{'type': 'aggregation', 'message': 'Creating N-D aggregation', 'progress': 0}");
  // The closing messages are pinned from the end, so the number of messages in between may vary.
  // After the N-D step, progress moves by 0.025 for each message past the first column: 0.3,
  // 0.325, 0.35.
  const std::vector<std::string> tail(progress.end() - 4, progress.end());
  EXPECT_EQ(tail[0], "{'type': 'aggregation', 'message': 'N-D aggregation created', 'progress': 0.3}");
  EXPECT_EQ(tail[1],
            "{'type': 'aggregation', 'message': 'Created 1D aggregation for column n3', 'progress': 0.3}");
  EXPECT_EQ(tail[2],
            "{'type': 'aggregation', 'message': 'Created 1D aggregation for column n7', 'progress': 0.325}");
  EXPECT_EQ(
      tail[3],
      "{'type': 'aggregation', 'message': 'Created 2D aggregation for columns n3 and n7', 'progress': 0.35}");
  // Column t0 has the three distinct strings a, b and c, well within the enum limit.
  EXPECT_EQ(agg.col_types[0].second, "enum");
}

TEST_F(AggregatorTest, TheProjectionKeepsAtMostFiftyColumns) {
  // 50 numeric columns: the whole dataset.
  QiroAggregator fifty("k50", "job");
  const std::string b50 = write(50, {}, "fifty.bin");
  // A null progress callback is accepted, and the load then runs without reporting.
  fifty.load_and_aggregate_dataset(nullptr, "", b50);
  EXPECT_EQ(fifty.df_bin_path, b50);
  EXPECT_FALSE(fs::exists(dataset_dir("k50") / "projection.bin"));
  // 51: a seeded choice of 50, the same every run.
  const std::string b51 = write(51, {}, "fiftyone.bin");
  std::vector<std::vector<std::string>> chosen;
  // Both runs use the same key and so the same projection.bin, which is why the names are
  // collected inside the loop, before the second run replaces the file.
  for (int run = 0; run < 2; ++run) {
    QiroAggregator agg("k51", "job");
    agg.load_and_aggregate_dataset(nullptr, "", b51);
    const fk::Frame projection = storage::open_dt((dataset_dir("k51") / "projection.bin").string());
    EXPECT_EQ(projection.ncols(), 50u);
    chosen.push_back(projection.names());
  }
  EXPECT_EQ(chosen[0], chosen[1]);
  // No numeric column: the first 50, whatever their types.
  std::vector<std::size_t> all_text(60);
  // Positions 0 to 59 are all text, so with zero numeric columns requested the frame is 60 strings
  // wide.
  std::iota(all_text.begin(), all_text.end(), std::size_t{0});
  QiroAggregator text("kt", "job");
  text.load_and_aggregate_dataset(nullptr, "", write(0, all_text, "text.bin"));
  EXPECT_EQ(storage::open_dt((dataset_dir("kt") / "projection.bin").string()).ncols(), 50u);
  // Few numeric columns among many others: the whole dataset, every column.
  std::vector<std::size_t> many(70);
  // Starting at 1 leaves position 0 for the single numeric column, followed by 70 text columns.
  std::iota(many.begin(), many.end(), std::size_t{1});
  QiroAggregator mixed("km", "job");
  const std::string bmany = write(1, many, "many.bin");
  mixed.load_and_aggregate_dataset(nullptr, "", bmany);
  EXPECT_EQ(mixed.df_bin_path, bmany);
  EXPECT_FALSE(fs::exists(dataset_dir("km") / "projection.bin"));
  // 71 columns is over fifty, yet nothing is dropped: what triggers the projection here is not the
  // total width.
  EXPECT_EQ(mixed.df->ncols(), 71u);
}

TEST_F(AggregatorTest, DatasetKeysThatCouldLeaveTheDataDirectoryAreRefused) {
  // The constructor itself throws, before any load. The empty key is refused along with those
  // holding separators, dots or a space.
  for (const char* key : {"../up", "a/b", "", "with space"})
    EXPECT_THROW(QiroAggregator(key, "job"), Error) << key;
}

// The two exercises end to end: a frame file aggregated, then the graphic
// requests answered by the stand-in server from the aggregated frame.
TEST_F(AggregatorTest, LoadTestThenVisTestAgainstTheMiniServer) {
  const std::string bin = path("three.bin");
  {
    std::vector<std::int64_t> c1, c2;
    std::vector<std::string> c3;
    // C1 and C2 repeat as a pair only after 77 rows, so the 40 rows are all distinct. Row 1, for
    // example, is 1, 3, "a".
    for (int i = 0; i < 40; ++i) {
      c1.push_back(i % 7);
      c2.push_back((i * 3) % 11);
      c3.emplace_back(i % 2 ? "a" : "b");
    }
    fk::Frame f;
    f.set_column("C1", fk::Column::from_vector(c1));
    f.set_column("C2", fk::Column::from_vector(c2));
    f.set_column("C3", fk::Column::from_strings(c3));
    storage::write_dataframe(f, bin);
  }
  std::ostringstream loaded;
  load_test(bin, "ex1", loaded);
  // Two lines, the result's two values; no file of its own beside the aggregation's.
  const std::string prefix = (dataset_dir("ex1") / "aggregated").string();
  EXPECT_EQ(loaded.str(), prefix + "\n" + (dataset_dir("ex1") / "mapping").string() + "\n");
  EXPECT_FALSE(fs::exists(dataset_dir("ex1") / "ex1.bin"));
  const std::string agg = prefix + ".agg";
  ASSERT_TRUE(fs::exists(agg));

  // Has to be up before vis_test runs, because the port in address() is chosen at construction.
  FakeVisServer server(FakeVisServer::Mode::mini);
  std::ostringstream shown;
  // Dropping the four characters of ".agg" gives back the prefix that load_test printed, which is
  // the form vis_test takes.
  vis_test(agg.substr(0, agg.size() - 4), shown, server.address());
  std::vector<std::string> lines;
  std::istringstream in(shown.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Guards the fixed indexes below, the highest of which is 16. The whole output is printed on
  // failure, as one missing line shifts all later ones.
  ASSERT_EQ(lines.size(), 17u) << shown.str();
  // The stats count every row of the data file, through the exemplars' counts.
  EXPECT_NE(lines[7].find("'variable_name': 'C1'"), std::string::npos) << lines[7];
  // The total is 40 however many rows the aggregated frame has, and the names leave out its
  // members_count column.
  EXPECT_NE(lines[16].find("'number_of_rows': 40"), std::string::npos) << lines[16];
  EXPECT_NE(lines[16].find("'column_names': ['C1', 'C2', 'C3']"), std::string::npos) << lines[16];
  EXPECT_NE(lines[13].find("'x_variable_name': 'C1'"), std::string::npos) << lines[13];
}

}  // namespace
}  // namespace vennelcore::visual
