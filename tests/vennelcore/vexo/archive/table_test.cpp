/*
 * Checks the typed tables that ops keep their lookup values in, from appending a value to reading
 * it back out of an archive. A null is encoded as its type's sentinel, and because a real value
 * can equal that sentinel, the table also remembers which rows were null. The later tests follow a
 * table into an archive: start_table fills the reference, write_table stores the bytes, and
 * take_table_nulls hands over the null rows noted on the way.
 */
#include "vennelcore/vexo/archive/table.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../archive_reader.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/archive/table_entry.h"

namespace vennelcore::vexo {
namespace {

using core::Value;

TEST(Table, NullsBecomeNaAndKeepTheirRows) {
  // The values in back are what decoding yields after in was appended, with the sentinel standing
  // where a null was.
  struct Case {
    TableKind kind;
    std::vector<Value> in;
    std::vector<Value> back;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the Int32 case the null and the real -2147483648 decode to the same number, and true
  // becomes 1. The Float32 case expects 0.1 after rounding to single precision, not the double
  // 0.1.
  const std::vector<Case> cases = {
      {TableKind::Int32,
       {Value(5), Value(), Value(true), Value(-2147483648LL)},
       {5, -2147483648LL, 1, -2147483648LL}},
      {TableKind::Int64, {Value(), Value(1LL << 40)}, {std::numeric_limits<std::int64_t>::min(), 1LL << 40}},
      {TableKind::Float32, {Value(0.1), Value(), Value(2)}, {static_cast<double>(0.1f), nan, 2.0}},
      {TableKind::Float64, {Value(0.1), Value()}, {0.1, nan}},
      {TableKind::Str, {Value("a"), Value(), Value("")}, {"a", "", ""}},
  };
  for (const auto& c : cases) {
    Table t(c.kind);
    for (const auto& v : c.in) t.append(v);
    const auto back = decode_table(c.kind, t.encode());
    ASSERT_EQ(back.size(), c.back.size()) << table_record_name(c.kind);
    for (std::size_t i = 0; i < back.size(); ++i) {
      // NaN does not equal itself in floating-point comparison, so those rows are tested with
      // isnan.
      if (c.back[i].is_double() && std::isnan(c.back[i].as_double()))
        EXPECT_TRUE(std::isnan(back[i].as_double()));
      else
        EXPECT_EQ(back[i], c.back[i]) << table_record_name(c.kind) << " at " << i;
    }
    // Only the appended nulls count as null: a real "" or least int does not.
    const std::vector<std::int64_t> rows = t.null_rows();
    // Each case holds exactly one null, even where a real value looks the same once encoded.
    EXPECT_EQ(rows.size(), 1u) << table_record_name(c.kind);
  }
  EXPECT_EQ(Table(TableKind::Str).encode(), "");
}

TEST(Table, RefusesWhatItsRecordCannotHold) {
  struct Case {
    TableKind kind;
    Value v;
    // True where the value has the wrong type for the table. False where the type fits but the
    // value does not, such as an integer out of range or text that is not UTF-8.
    bool type_error;
  };
  // 2.0 is refused by an integer table although it is whole, and 2147483648 is one past the
  // largest 32-bit integer.
  for (const auto& c : std::vector<Case>{
           {TableKind::Int32, Value(2.5), true},
           {TableKind::Int32, Value(2.0), true},
           {TableKind::Int32, Value(1LL << 40), false},
           {TableKind::Int32, Value(2147483648LL), false},
           {TableKind::Int64, Value("1"), true},
           {TableKind::Float64, Value("x"), true},
           {TableKind::Str, Value(1), true},
           {TableKind::Str, Value(std::string("\xff")), false},
       }) {
    Table t(c.kind);
    if (c.type_error)
      EXPECT_THROW(t.append(c.v), TypeError) << core::Value(c.v).type_name();
    else
      EXPECT_THROW(t.append(c.v), ValueError);
    // A refused value must not leave a row behind, or later rows would no longer line up with
    // their keys.
    EXPECT_TRUE(t.empty());
  }
  Table t(TableKind::Float64);
  // With false as the second argument a null is refused, even though a Float64 table could hold
  // NaN for it.
  EXPECT_THROW(t.append(Value(), false), TypeError);
  try {
    Table(TableKind::Int32).append(Value(1LL << 40));
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Value out of range: 1099511627776");
  }
}

TEST(TableEntry, StartSetsTheNameFirstAndRefusesTypesItDoesNotTake) {
  vexopb::TableRef ref;
  Table t = start_table(ref, "pipe/map-key-u.0", VexoType::STR, "str", "unknown key type: ");
  EXPECT_EQ(ref.file_name(), "pipe/map-key-u.0");
  EXPECT_EQ(ref.data_type(), vexopb::STR);
  EXPECT_EQ(t.kind(), TableKind::Str);

  vexopb::TableRef bad;
  try {
    // The name is set before the type is checked, so after the failure the reference has its file
    // name but still an unspecified type.
    start_table(bad, "b", VexoType::BOOL, "bool", "unknown key type: ");
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "unknown key type: bool");
  }
  EXPECT_EQ(bad.file_name(), "b");
  EXPECT_EQ(bad.data_type(), vexopb::VEXO_TYPE_UNSPECIFIED);
  // The set of allowed kinds narrows what is taken: a string is refused under Numeric, and an
  // integer under Real.
  EXPECT_THROW(start_table(bad, "b", VexoType::STR, "str", "unknown value type: ", TableKinds::Numeric),
               AssertionError);
  EXPECT_THROW(start_table(bad, "b", VexoType::INT32, "int32", "x", TableKinds::Real), AssertionError);

  // An index is appended after a dot even when it is 0; without an index there is no suffix.
  EXPECT_EQ(table_entry_name("map-key", "U", 0), "map-key-U.0");
  EXPECT_EQ(table_entry_name("map-key", "U", 10), "map-key-U.10");
  EXPECT_EQ(table_entry_name("replace-key", "U"), "replace-key-U");
}

TEST(TableEntry, WritesStoredEntriesAndNotesTheirNulls) {
  test_support::ScratchDir dir;
  PipelineArchive ziph(dir.path() / "p.vexo");
  Table keys(TableKind::Str);
  for (const Value& v : {Value(""), Value(), Value("b")}) keys.append(v);
  write_table(ziph, "k", keys);
  // An empty table still gets its own entry, with no bytes, and adds nothing to the noted nulls.
  write_table(ziph, "e", Table(TableKind::Int32));
  const auto nulls = ziph.take_table_nulls();
  ASSERT_EQ(nulls.size(), 1u);
  EXPECT_EQ(nulls[0].first, "k");
  EXPECT_EQ(nulls[0].second, std::vector<std::int64_t>{1});
  // Taking the list also clears it, so nulls handed to one step cannot turn up again in the next.
  EXPECT_TRUE(ziph.take_table_nulls().empty());
  ziph.close();
  const auto entries = test_support::read_archive(dir.path() / "p.vexo");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(decode_table(TableKind::Str, entries[0].data), (std::vector<Value>{"", "", "b"}));
  EXPECT_EQ(entries[1].data, "");
  EXPECT_EQ(entries[1].method, 0);
  // Bytes that do not parse raise ValueError instead of giving back a partial table.
  EXPECT_THROW(decode_table(TableKind::Int64, "\xff\xff"), ValueError);
}

}  // namespace
}  // namespace vennelcore::vexo
