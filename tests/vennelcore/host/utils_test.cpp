// Flattening, made-up names, file types, digests, argument diagnostics and
// the limit table.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <set>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/diagnostics.h"
#include "vennelcore/host/host_test_util.h"
#include "vennelcore/host/rlims.h"
#include "vennelcore/host/utils.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

// Lists are opened at any depth, but a tuple inside one stays whole along with the list it holds:
// ([4],) survives.
TEST(HostUtils, FlattenWalksListsOnly) {
  const Value nested = Value::list({Value(1), Value::list({Value(2), Value::list({Value(3)})}),
                                    Value::tuple({Value::list({Value(4)})}), Value("ab")});
  EXPECT_EQ(core::py_repr(flatten_list(nested)), "[1, 2, 3, ([4],), 'ab']");
  // Empty lists contribute nothing, however deeply nested.
  EXPECT_EQ(core::py_repr(flatten_list(Value::list({Value::list({Value::list()}), Value::list()}))), "[]");
  // The outermost value may be a tuple; its own items are walked and the list among them is
  // opened.
  EXPECT_EQ(core::py_repr(flatten_list(Value::tuple({Value(1), Value::list({Value(2)})}))), "[1, 2]");
  EXPECT_THROW(flatten_list(Value(3)), TypeError);
  // Any iterable argument is walked: a map by its keys, a text by its characters.
  EXPECT_EQ(core::py_repr(flatten_list(Value::dict({{"k", Value::list({1})}}))), "['k']");
  EXPECT_EQ(core::py_repr(flatten_list(Value("ab"))), "['a', 'b']");
}

TEST(HostUtils, FunnyNamesAlternateConsonantsAndVowelsAndFollowTheClock) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // The first round reads the real clock; the rest step it by a millisecond, which a double near
    // 1.7e9 still tells apart.
    const std::string n = i == 0 ? make_funny_name() : funny_name_at(1.7e9 + i * 0.001);
    // Must stop the test on failure, because the loop indexes eight characters.
    ASSERT_EQ(n.size(), 8u);
    // Even positions hold consonants and odd ones vowels, as in "ramilati".
    for (std::size_t k = 0; k < 8; ++k)
      EXPECT_NE(std::string_view(k % 2 ? "aeiou" : "bcdfghklmnprstvw").find(n[k]), std::string::npos) << n;
    seen.insert(n);
  }
  // Two readings may draw the same name, so at least 46 of the 50 must differ rather than all.
  EXPECT_GT(seen.size(), 45u) << "different clock readings give different names";
  // The same clock reading gives the same name: the one Python's `random`
  // seeded with that reading draws.
  EXPECT_EQ(funny_name_at(1767225600.123456), funny_name_at(1767225600.123456));
  // Fixed results catch a change in the generator that the same-input comparison above would miss.
  const std::pair<double, const char*> drawn[] = {
      {1767225600.123456, "ramilati"},
      {1.7e9, "pikofise"},
      {-12.75, "dewagoco"},  // a negative hash seeds as an unsigned number
  };
  for (const auto& [clock, name] : drawn) EXPECT_EQ(funny_name_at(clock), name) << clock;
}

TEST_F(HostTest, AllowedFileJudgesTheLastExtension) {
  set("supported_file_types", Value("csv, zip"));
  // Case is ignored in the extension, and the space after the comma in the setting does not become
  // part of "zip".
  EXPECT_TRUE(allowed_file("data.CSV"));
  EXPECT_TRUE(allowed_file("data.tar.zip"));
  EXPECT_FALSE(allowed_file("data.csv.gz"));
  // A name must stand before the dot, so ".csv" has no extension to judge.
  EXPECT_FALSE(allowed_file(".csv"));
  EXPECT_FALSE(allowed_file("csv"));
  EXPECT_FALSE(allowed_file("data."));
}

TEST_F(HostTest, Md5OfFilesReadInBlocks) {
  const auto empty = dir_ / "empty";
  std::ofstream(empty) << "";
  // The known MD5 of zero bytes: an empty file is valid input, while an absent one throws.
  EXPECT_EQ(md5(empty), "d41d8cd98f00b204e9800998ecf8427e");
  const auto abc = dir_ / "abc";
  std::ofstream(abc) << "abc";
  EXPECT_EQ(md5(abc), "900150983cd24fb0d6963f7d28e17f72");
  const auto block = dir_ / "block";
  std::ofstream(block) << std::string(4096, 'a');
  // Checks the form alone: 16 bytes written as 32 hex digits.
  EXPECT_EQ(md5(block).size(), 32u);
  EXPECT_THROW(md5(dir_ / "absent"), OSError);
}

TEST_F(HostTest, LocalArgsAreLoggedAsAHeaderAndOneListMessage) {
  std::vector<std::string> messages;
  // Collects messages in place of a logger, which is why a null logger can be passed.
  const LogFn keep = [&](const logging::LoggerArg&, const Value& m) { messages.push_back(py_str(m)); };
  show_local_args({.function = "do_rundriver", .parameters = {{"name", Value("it's")}, {"seed", Value(3)}}},
                  nullptr, keep);
  // The second message is the repr of a list of lines. The apostrophe in "it's" makes the first
  // item take double quotes, as Python does.
  EXPECT_EQ(messages, (std::vector<std::string>{"function name \"do_rundriver\"",
                                                "[\"    name = it's\", '    seed = 3']"}));
  messages.clear();
  show_local_args({.function = "f", .parameters = {}}, nullptr, keep);
  // Without parameters the list message is still sent, empty.
  EXPECT_EQ(messages.back(), "[]");
  const ValueMap d = get_local_args_dict({.function = "f", .parameters = {{"a", Value(1)}, {"b", Value(2)}}});
  EXPECT_EQ(core::py_repr(Value::dict(d)), "{'a': 1, 'b': 2}");
}

TEST(HostUtils, MeasuredCallsReturnTheResultAndPassFailuresThrough) {
  auto timed =
      measureit("Model.fit", [](const std::vector<Value>& a, const ValueMap&) { return Value(a.size()); });
  // The lambda returns its argument count, so 1 shows that the arguments went in and the result
  // came out unchanged.
  EXPECT_EQ(timed({Value("x")}, {}), Value(1));
  auto failing =
      measureit("f", [](const std::vector<Value>&, const ValueMap&) -> Value { throw ValueError("no"); });
  EXPECT_THROW(failing({}, {}), ValueError);
}

TEST(HostUtils, LimitTableNamesEveryResource) {
  EXPECT_EQ(rlims_str().front(), "RLIM_INFINITY");
  EXPECT_EQ(rlims_str().back(), "RLIMIT_STACK");
  // Entries are found by position: inserting one ahead of this would shift index 10 to another
  // resource.
  EXPECT_EQ(rlims()[10], RLIMIT_NOFILE);
  EXPECT_EQ(rlims().size(), 17u);
}

}  // namespace
}  // namespace vennelcore::host
