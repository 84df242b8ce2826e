// The context record, the object-column text conversion and the file test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/files.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/system/stringify.h"

namespace vennelcore::system {
namespace {

// Only the first argument is needed. Passed as null it leaves both optional texts empty and both
// directories null, while the pid is taken from the running process.
TEST(RuntimeContext, FieldsTypesAndSavedPid) {
  const RundriverRuntimeContext c{Value()};
  EXPECT_FALSE(c.working_dir || c.experiment_id);
  EXPECT_TRUE(c.tmp_dir.is_null() && c.experiment_tmp_dir.is_null() && !c.logger);
  EXPECT_EQ(c.pid, ::getpid());
  // The first two arguments accept a text or null and refuse a number with a TypeError. The third
  // is not held to that: the 3 given to n below is kept as a number.
  EXPECT_THROW(RundriverRuntimeContext(Value(1)), TypeError);
  EXPECT_THROW(RundriverRuntimeContext(Value("w"), Value(2)), TypeError);
  const RundriverRuntimeContext n(Value("w"), Value("e"), Value(3));
  EXPECT_EQ(n.tmp_dir, Value(3));
  EXPECT_TRUE(RundriverRuntimeContext::has_field("pid"));
  EXPECT_FALSE(RundriverRuntimeContext::has_field("other"));
  // from_value must restore the saved pid and not ask the system for the current one, so the saved
  // copy gets a different pid before it is read back.
  Value saved = n.to_value();
  saved.set(Value("pid"), Value(1));  // as made by another process
  const RundriverRuntimeContext back = RundriverRuntimeContext::from_value(saved);
  EXPECT_EQ(back.pid, 1);
  EXPECT_EQ(back.get("experiment_id"), Value("e"));
}

TEST(RuntimeContext, ArchiveRoundTripKeepsPidAndLeavesTheSavedRecordAlone) {
  auto c =
      std::make_shared<RundriverRuntimeContext>(Value("work"), Value("exp1"), Value(3), Value("/d/exp1"));
  c->pid = 4242;  // as made by another process
  std::stringstream ss;
  {
    // A cereal archive is only sure to have written its contents once it is destroyed, so the
    // block ends before the stream is read.
    cereal::PortableBinaryOutputArchive out(ss);
    out(c);
  }
  EXPECT_EQ(c->tmp_dir, Value(3));  // saving does not rewrite the shared record
  std::shared_ptr<RundriverRuntimeContext> back;
  {
    cereal::PortableBinaryInputArchive in(ss);
    in(back);
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_EQ(back->working_dir, "work");
  EXPECT_EQ(back->experiment_id, "exp1");
  EXPECT_EQ(back->tmp_dir, Value("3"));  // directories travel as path texts
  EXPECT_EQ(back->experiment_tmp_dir, Value("/d/exp1"));
  EXPECT_FALSE(back->logger);

  // Loading goes into back, which still points to the first record, so empty fields here also show
  // that nothing such as "work" or "exp1" is carried over.
  const auto bare = std::make_shared<RundriverRuntimeContext>(Value());
  std::stringstream s2;
  {
    cereal::PortableBinaryOutputArchive out(s2);
    out(bare);
  }
  {
    cereal::PortableBinaryInputArchive in(s2);
    in(back);
  }
  EXPECT_FALSE(back->working_dir || back->experiment_id);
  EXPECT_TRUE(back->tmp_dir.is_null() && back->experiment_tmp_dir.is_null());
}

TEST(Stringify, ObjectValuesBecomeTextMissingStaysMissing) {
  // NaN and the placeholder text count as missing, just as null does. In the bytes value the q
  // ends the hex escape, since it is no hex digit, giving two bytes that come out in Python's
  // bytes notation.
  std::vector<Value> col{Value(1),
                         Value("a"),
                         Value(),
                         Value(2.5),
                         Value(NAN),
                         Value::bytes("\x01q"),
                         Value(std::string(none_placeholder))};
  stringify_object_values(col);
  EXPECT_EQ(col[0], Value("1"));
  EXPECT_EQ(col[1], Value("a"));
  EXPECT_TRUE(col[2].is_null());
  EXPECT_EQ(col[3], Value("2.5"));
  EXPECT_TRUE(col[4].is_null());
  EXPECT_EQ(col[5], Value("b'\\x01q'"));
  EXPECT_TRUE(col[6].is_null());
}

TEST(Stringify, FrameColumnsOfObjectDtype) {
  framekit::Frame f({{"s", framekit::Column::from_strings(std::vector<std::optional<std::string>>{
                               "x", std::nullopt, std::string(none_placeholder)})},
                     {"b", framekit::Column::from_scalars({true, framekit::Scalar(), false})},
                     {"i", framekit::Column::from_vector<std::int64_t>({1, 2, 3})}});
  // The frame is changed in place and returned by reference. The text and mixed columns become
  // text columns with their missing cells kept, while the integer column keeps its type.
  framekit::Frame& same = stringify_pandas_object_cols(f);
  EXPECT_EQ(&same, &f);
  EXPECT_EQ(f.column("s").ltype(), framekit::LType::str);
  EXPECT_TRUE(f.column("s").is_na(1) && f.column("s").is_na(2));
  EXPECT_EQ(f.column("b").str(0), "True");
  EXPECT_TRUE(f.column("b").is_na(1));
  EXPECT_EQ(f.column("i").ltype(), framekit::LType::int_);
  // A second pass must change nothing: text stays as it is, and missing cells do not turn into
  // words.
  const framekit::Frame before = f;
  stringify_pandas_object_cols(f);
  EXPECT_TRUE(f.equals(before));
}

TEST(Isfile, RegularFilesOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_isfile_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything links to it.
  std::ofstream(dir / "f") << "x";
  std::filesystem::create_symlink(dir / "f", dir / "link");
  // The target "none" is never created. Links are followed, so this one is no file while the link
  // to "f" is one.
  std::filesystem::create_symlink(dir / "none", dir / "broken");
  EXPECT_FALSE(isfile(std::nullopt));
  EXPECT_FALSE(isfile(dir));
  EXPECT_TRUE(isfile(dir / "f"));
  EXPECT_TRUE(isfile(dir / "link"));
  EXPECT_FALSE(isfile(dir / "broken"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::system
