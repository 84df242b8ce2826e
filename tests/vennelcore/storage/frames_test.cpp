/*
 * Checks that frames written to disk come back equal, that data of other kinds is refused, and
 * that a failed open is retried unless hard_asserts is on. A second group works on frames in
 * memory, casting numeric columns to a float type and dropping rows that hold no value. Files live
 * under the fixture's directory, and console output is captured where a message is the evidence.
 * Two tests change state outside their own files, the start-up snapshot and the directory's
 * permissions, and put it back once their checks are done.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "framekit/file/frame_file.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/precision.h"
#include "vennelcore/storage/storage_test_util.h"

namespace vennelcore::storage {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::SType;

// One integer, one real and one text column. The retry test recognises a good file by the three
// rows here, so a change of length must be made there too.
Frame sample_frame() {
  return Frame{{"id", Column::from_vector(std::vector<int32_t>{1, 2, 3})},
               {"x", Column::from_vector(std::vector<double>{0.5, 1.5, 2.5})},
               {"s", Column::from_strings({"a", "b", "c"})}};
}

class FrameFileTest : public testing::StorageTest {};

TEST_F(FrameFileTest, RoundTripCreatesDirectoriesAndKeepsColumns) {
  const std::string p = path("a/b/c/frame.bin");
  write_dataframe(sample_frame(), p);
  EXPECT_TRUE(open_dt(p).equals(sample_frame()));
  const Frame sel = open_dt(p, std::vector<std::string>{"s", "id"});
  EXPECT_EQ(sel.names(), (std::vector<std::string>{"s", "id"}));
  EXPECT_EQ(open_dt(p, std::vector<std::string>{}).ncols(), 0u);
  // An empty list means no columns to open_dt but no restriction to open_dt_safe, hence 0 above
  // and 3 here.
  EXPECT_EQ(open_dt_safe(p, std::vector<std::string>{}).ncols(), 3u);
  // Present names only, each once, in the order asked.
  EXPECT_EQ(open_dt_safe(p, std::vector<std::string>{"x", "nope", "id", "x"}).names(),
            (std::vector<std::string>{"x", "id"}));
  // A list whose names are all unknown is not treated like an empty one: nothing matches, so no
  // column is returned.
  EXPECT_EQ(open_dt_safe(p, std::vector<std::string>{"nope"}).ncols(), 0u);

  // An array carries no column names, so "id" and "x" are lost on the way and the file reads back
  // with C1 and C2.
  framekit::NdArray a = framekit::NdArray::from_frame(sample_frame().select({"id", "x"}));
  write_dataframe(a, path("arr.jay"));
  EXPECT_EQ(open_dt(path("arr.jay")).names(), (std::vector<std::string>{"C1", "C2"}));
}

TEST_F(FrameFileTest, OtherDataIsRefusedAfterTheDirectoryStep) {
  // The parent directory is made before the data is looked at, so n1 exists even though the write
  // was refused.
  EXPECT_THROW(write_dataframe(Value(), path("n1/f.bin")), AssertionError);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "n1"));
  try {
    write_dataframe(Value::list({1, "a"}), path("n2/f.bin"));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message(), "Cannot write data of type list: [1, 'a']");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "n2"));
}

// Every frame or CSV save takes the process's strategy from start-up; both
// of its values write the same readable file.
TEST_F(FrameFileTest, SavesUseTheStrategyFixedAtStartUp) {
  const config::LoadTimeSnapshot saved = config::load_time();
  config::LoadTimeSnapshot snap = saved;
  snap.dt_strategy = "write";
  config::set_load_time(snap);
  // Under "write" the frame round-trips; under "mmap", set next, both the frame and the CSV writer
  // throw ValueError and leave no file under the target name.
  write_dataframe(sample_frame(), path("w.bin"));
  EXPECT_TRUE(open_dt(path("w.bin")).equals(sample_frame()));
  snap.dt_strategy = "mmap";
  config::set_load_time(snap);
  EXPECT_THROW(write_dataframe(sample_frame(), path("m.bin")), ValueError);
  EXPECT_THROW(write_datacsv(sample_frame(), path("m.csv")), ValueError);
  // The snapshot belongs to the whole process, so it is put back before the remaining checks;
  // otherwise later tests would save under "mmap".
  config::set_load_time(saved);
  EXPECT_FALSE(std::filesystem::exists(path("m.bin")));
  EXPECT_FALSE(std::filesystem::exists(path("m.csv")));
}

TEST_F(FrameFileTest, EveryFailedTrialIsTriedAgain) {
  // A file that appears during the pauses, a damaged file and a frame
  // without the asked column that are replaced by a good frame: each is
  // opened on a later trial, after the two warnings of each failed one.
  testing::write_all(path("bad.bin"), "this is no frame file until its writer replaces it");
  // This file opens without trouble but holds only "id", so asking for "x" makes the trial fail
  // for its columns and not for its bytes.
  write_dataframe(sample_frame().select({"id"}), path("narrow.bin"));
  struct Case {
    std::string name;
    ColumnList columns;
  };
  for (const Case& c : {Case{"late.bin", std::nullopt}, Case{"bad.bin", std::nullopt},
                        Case{"narrow.bin", std::vector<std::string>{"x"}}}) {
    // The good frame arrives after about 300 ms. Trial #0 therefore meets the missing, damaged or
    // narrow file, and a trial after the pause finds three rows.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      write_dataframe(sample_frame(), path(c.name));
    });
    const auto [out, err] = logging::testing::capture_output(dir_, [&] {
      // Exceptions are caught here because one leaving the loop would destroy the writer thread
      // while still joinable, which ends the process.
      try {
        EXPECT_EQ(open_dt(path(c.name), c.columns).nrows(), 3u) << c.name;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.name << ": " << e.what();
      }
    });
    writer.join();
    const std::string cols = c.columns ? "['x']" : "None";
    EXPECT_NE(
        out.find("trial #0 in open_dt: temporarily unable to open " + path(c.name) + " (cols=" + cols + ")"),
        std::string::npos)
        << out;
  }

  // Under hard_asserts the first failure is final, whatever its kind.
  set("hard_asserts", true);
  // The loop left a good frame in bad.bin, so it is damaged again. narrow.bin now has all three
  // columns, which is why the KeyError check below asks for "nope".
  testing::write_all(path("bad.bin"), "this is no frame file, and it will not become one");
  const auto [once, ignored] = logging::testing::capture_output(dir_, [&] {
    EXPECT_THROW((void)open_dt(path("bad.bin")), OSError);
    EXPECT_THROW((void)open_dt(path("narrow.bin"), std::vector<std::string>{"nope"}), KeyError);
    EXPECT_THROW((void)open_dt(path("never.bin"), std::vector<std::string>{"a", "b"}), FileNotFoundError);
  });
  EXPECT_EQ(once.find("trial #1"), std::string::npos) << once;
}

TEST_F(FrameFileTest, ReadDt2pdWritesItsCheckCopyOnlyUnderHardAssertsAndRemovesIt) {
  write_dataframe(sample_frame(), path("in/f.bin"));
  const auto copies = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      n += e.path().filename().string().starts_with(kBadRetCopyPrefix);
    }
    return n;
  };
  for (bool hard : {false, true}) {
    set("hard_asserts", hard);
    EXPECT_TRUE(read_dt2pd(path("in/f.bin")).equals(sample_frame()));
    EXPECT_EQ(read_dt2pd(path("in/f.bin"), std::vector<std::string>{"s"}).names(),
              std::vector<std::string>{"s"});
    EXPECT_EQ(copies(), 0u);
  }
  // The copy goes to the data directory: a frame that cannot be written there
  // fails the call under hard_asserts.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // hard_asserts is still true from the last pass of the loop, which the OSError check below
  // depends on.
  const bool writable = ::access(dir_.c_str(), W_OK) == 0;  // root writes anyway
  if (!writable) {
    EXPECT_THROW((void)read_dt2pd(path("in/f.bin")), OSError);
  }
  // Write permission returns so that entries in the directory can be created and removed again.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

class PrecisionTest : public testing::StorageTest {};

TEST_F(PrecisionTest, UpdatePrecisionCastsNumbersButNotDatesTextOrExceptions) {
  const Frame t{
      {"b", Column::from_scalars({true, false, framekit::Scalar()})},
      {"i", Column::from_vector(std::vector<int32_t>{1, 2, 3})},
      {"date", Column::from_vector(std::vector<int32_t>{20200101, 20210615, 19991231})},
      {"stamp", Column::from_vector(std::vector<int64_t>{202001011230, 202106150000, 199912312359})},
      {"big", Column::from_vector(std::vector<int64_t>{1, 16777217, 3})},
      {"keep", Column::from_vector(std::vector<int32_t>{7, 8, 9})},
      {"r", Column::from_vector(std::vector<double>{0.5, 1.5, 2.5})},
      {"s", Column::from_strings({"a", "b", "c"})}};
  const Frame f32 = update_precision(t, {"keep"}, std::string("float32"));
  EXPECT_EQ(f32.names(), t.names());
  // "keep" stays int32 because it is named as an exception. The dates stay integers: float32 would
  // turn 20200101 into 20200100.
  EXPECT_EQ(f32.stypes(), (std::vector<SType>{SType::float32, SType::float32, SType::int32, SType::int64,
                                              SType::float64, SType::int32, SType::float32, SType::str32}));
  // 16777217 is 2^24 + 1, the first whole number float32 cannot hold; it would become 16777216.
  // That one value moves the column to float64.
  EXPECT_DOUBLE_EQ(f32.column("big").get(1).as_double(), 16777217.0);  // exact
  EXPECT_TRUE(f32.column("b").is_na(2));
  EXPECT_EQ(t.column("i").stype(), SType::int32);  // the input is unchanged

  EXPECT_EQ(update_precision(t, {}, std::string("float64")).column("r").stype(), SType::float64);
  // Anything else means the transformer precision of start-up (float32 in the
  // packaged settings); so does the default here (data_precision float32).
  EXPECT_EQ(update_precision(t, {}, std::string("auto")).column("r").stype(), SType::float32);
  EXPECT_EQ(update_precision(t).column("i").stype(), SType::float32);
}

TEST_F(PrecisionTest, DropMissingRows) {
  Frame empty;
  EXPECT_EQ(drop_missing_rows(empty).ncols(), 0u);

  Frame f{
      {"s", Column::from_strings(
                std::vector<std::optional<std::string>>{"", " ", std::nullopt, "x", std::nullopt})},
      {"v", Column::from_scalars({framekit::Scalar(), framekit::Scalar(), framekit::Scalar(), 1.0, 2.0})}};
  std::string out;
  // Rows 0 and 2 go: an empty string counts as missing, as NA does. Row 1 stays for its single
  // space, and row 4 for its 2.0 although its text is NA. The frame is changed in place.
  std::tie(out, std::ignore) = logging::testing::capture_output(dir_, [&] { drop_missing_rows(f); });
  EXPECT_EQ(out, "Dropping 2 empty rows (out of 5).\nRows left: 3.\n");
  EXPECT_EQ(f.nrows(), 3u);
  EXPECT_EQ(f.column("s").str(0), " ");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"s", "v"}));

  // With nothing left to drop, a second call prints nothing and keeps the three rows.
  std::tie(out, std::ignore) = logging::testing::capture_output(dir_, [&] { drop_missing_rows(f); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.nrows(), 3u);
}

}  // namespace
}  // namespace vennelcore::storage
