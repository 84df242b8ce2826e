#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../table_ops_test_util.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::vexo {
namespace {

using core::Value;
using test_support::frame_of;
using test_support::L;
using test_support::T;
using test_support::thrown;
using test_support::write_op;

// The form of a random UUID: the third group starts with the version digit 4 and the fourth with
// 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// NaN is unequal to itself, so a comparison with an expected value cannot find it. The type is
// tested first because as_double is meant for doubles.
bool isnan_value(const Value& v) {
  return v.is_double() && std::isnan(v.as_double());
}

// A rejected construction: the error kind and text it must give.
struct Reject {
  std::string what;
  // The construction is held back as a function, so it runs inside thrown and not while the list
  // of cases is being built.
  std::function<void()> make;
  std::string kind;
  std::string text;
};

// Both fields are compared in full, so an empty text in a case demands an error without a message.
// The label is printed to tell which case failed.
void expect_rejects(const std::vector<Reject>& cases) {
  for (const auto& c : cases) {
    const auto t = thrown(c.make);
    EXPECT_EQ(t.kind, c.kind) << c.what;
    EXPECT_EQ(t.text, c.text) << c.what;
  }
}

// ---- k-means

ValueMap kmeans_params(Value k, Value centroids, Value output = "labels") {
  return {{"k", k}, {"centroids", centroids}, {"output", output}};
}

TEST(KMeansOp, WritesItsCentroidsCentroidAfterCentroid) {
  const auto in = frame_of({"float64", "float64", "float64"});
  const auto op = make<VqT_KMeans>(in, frame_of({"int32"}, "o"),
                                   kmeans_params(2, L({L({1.0, 2.0, 3.0}), L({4.0, 5.0, 6.0})})));
  const auto w = write_op(*op);
  EXPECT_EQ(w.record.inputs_size(), 3);
  EXPECT_EQ(w.record.outputs(0), "o0");
  const auto& km = w.record.kmeans_op();
  EXPECT_EQ(km.k(), 2);
  EXPECT_EQ(km.type(), vexopb::LABEL);
  EXPECT_EQ(km.centroids().data_type(), vexopb::FLOAT64);
  const std::string& name = km.centroids().file_name();
  ASSERT_TRUE(name.starts_with("pipe/kmeans-centroid-")) << name;
  // The prefix pipe/kmeans-centroid- is 21 characters long, 5 for the folder and 16 for the rest;
  // what follows must be a UUID.
  EXPECT_TRUE(std::regex_match(name.substr(21), kUuid)) << name;
  EXPECT_EQ(w.order, std::vector<std::string>{name});
  // The centroids lie flat, one after the other: k = 2 with 3 coordinates gives 6 values, and
  // value 3 is the first coordinate of the second centroid.
  EXPECT_EQ(w.table(km.centroids()), (std::vector<Value>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));

  // A second save draws a new name; with an empty base_dir it lies at the top.
  const auto again = write_op(*op, "");
  EXPECT_TRUE(again.record.kmeans_op().centroids().file_name().starts_with("kmeans-centroid-"));
  // Without the folder the prefix is 16 characters, so both sides are bare UUIDs. Comparing whole
  // names would succeed through the folder alone.
  EXPECT_NE(again.record.kmeans_op().centroids().file_name().substr(16), name.substr(21));

  // The table takes its type from the input columns. The coordinate 0.1 is stored as a float32, so
  // it comes back as 0.1f widened to double and not as 0.1.
  const auto f32 = make<VqT_KMeans>(frame_of({"float32"}), frame_of({"float32"}, "o"),
                                    kmeans_params(1, L({L({0.1})}), "distances"));
  const auto w32 = write_op(*f32);
  EXPECT_EQ(w32.record.kmeans_op().type(), vexopb::DISTANCE);
  EXPECT_EQ(w32.record.kmeans_op().centroids().data_type(), vexopb::FLOAT32);
  EXPECT_EQ(w32.table(w32.record.kmeans_op().centroids()), std::vector<Value>{static_cast<double>(0.1f)});
}

TEST(KMeansOp, RefusesWhatItCannotScore) {
  const auto in3 = frame_of({"float64", "float64", "float64"});
  const auto lab = frame_of({"int32"}, "o");
  const Value two = L({L({1.0, 2.0, 3.0}), L({4.0, 5.0, 6.0})});
  // Copies the frames and parameters into the returned function, which runs later, inside
  // expect_rejects.
  auto km = [](VexoFrame i, VexoFrame o, ValueMap p) { return [=] { make<VqT_KMeans>(i, o, p); }; };
  ValueMap extra = kmeans_params(2, two);
  extra.set("foo", 1);
  ValueMap no_k = kmeans_params(2, two);
  no_k.erase("k");
  // The checks are strict about type as well as shape: 2.0 is no integer k, 1 is no float
  // coordinate, and a tuple is no centroid. Labels need one int32 output, while distances must
  // have the type of the input. The number of centroids must equal k, and their length the number
  // of inputs.
  expect_rejects({
      {"k a float", km(in3, lab, kmeans_params(2.0, two)), "AssertionError",
       "k is not an integer: type(k)=<class 'float'>"},
      {"k of 0", km(in3, lab, kmeans_params(0, two)), "AssertionError", ""},
      {"no k", km(in3, lab, no_k), "KeyError", "'k'"},
      {"int32 input", km(frame_of({"int32"}), lab, kmeans_params(1, L({L({1.0})}))), "AssertionError", ""},
      {"mixed floats", km(frame_of({"float32", "float64"}), lab, kmeans_params(1, L({L({1.0, 2.0})}))),
       "AssertionError", ""},
      {"labels into two", km(in3, frame_of({"int32", "int32"}, "o"), kmeans_params(2, two)), "AssertionError",
       ""},
      {"labels into int64", km(in3, frame_of({"int64"}, "o"), kmeans_params(2, two)), "AssertionError", ""},
      {"distances wider",
       km(frame_of({"float32"}), frame_of({"float64"}, "o"), kmeans_params(1, L({L({1.0})}), "distances")),
       "AssertionError", ""},
      {"integer coordinate", km(in3, lab, kmeans_params(2, L({L({1, 2.0, 3.0}), L({4.0, 5.0, 6.0})}))),
       "AssertionError", ""},
      {"tuple centroid", km(in3, lab, kmeans_params(2, L({T({1.0, 2.0, 3.0}), L({4.0, 5.0, 6.0})}))),
       "AssertionError", ""},
      {"three for k=2",
       km(in3, lab, kmeans_params(2, L({L({1.0, 2.0, 3.0}), L({1.0, 2.0, 3.0}), L({1.0, 2.0, 3.0})}))),
       "AssertionError", ""},
      {"n+1 coordinates", km(in3, lab, kmeans_params(2, L({L({1.0, 2.0, 3.0, 4.0}), L({4.0, 5.0, 6.0})}))),
       "AssertionError", ""},
      {"extra parameter", km(in3, lab, extra), "AssertionError",
       "Invalid parameters {'foo': 1} in VqT_KMeans"},
  });
}

// ---- map

TEST(MapOp, WritesKeyValueAndMissingTablesInOrder) {
  const auto in = frame_of({"int32", "str"});
  const auto out = frame_of({"float64"}, "o");
  // Three rows that cover the edge cases: a plain pair, one with a null in the integer key and a
  // null value, and a repeat of the first key written as tuples with another value.
  const Value map =
      L({L({L({1, "a"}), L({0.5})}), L({L({Value(), ""}), L({Value()})}), T({T({1, "a"}), T({9.0})})});
  const auto op = make<VqT_Map>(in, out, {{"map", map}, {"missing", L({Value()})}});
  const auto w = write_op(*op);
  const auto& m = w.record.map_op();
  ASSERT_EQ(m.key_size(), 2);
  ASSERT_EQ(m.value_size(), 1);
  ASSERT_EQ(m.missing_size(), 1);
  EXPECT_EQ(m.key(0).data_type(), vexopb::INT32);
  EXPECT_EQ(m.key(1).data_type(), vexopb::STR);
  EXPECT_EQ(m.missing(0).data_type(), vexopb::FLOAT64);
  // One UUID serves all the tables of a step, so it is cut from the first key's name, 36
  // characters long, and expected in the rest. The number after the dot is the column.
  const std::string uuid = m.key(0).file_name().substr(std::string("pipe/map-key-").size(), 36);
  EXPECT_TRUE(std::regex_match(uuid, kUuid));
  // Keys come first, then values, then the missing row.
  EXPECT_EQ(w.order,
            (std::vector<std::string>{"pipe/map-key-" + uuid + ".0", "pipe/map-key-" + uuid + ".1",
                                      "pipe/map-val-" + uuid + ".0", "pipe/map-missing-" + uuid + ".0"}));
  // Repeated keys stay, in map order: the runtime's first match is the
  // first pair, as in process.
  EXPECT_EQ(w.table(m.key(0)), (std::vector<Value>{1, -2147483648LL, 1}));
  // The null of key 0 became the smallest int32 above. In a text column a null would be written as
  // an empty string, just like the real one in this row, so the table alone cannot tell them
  // apart.
  EXPECT_EQ(w.table(m.key(1)), (std::vector<Value>{"a", "", "a"}));
  const auto values = w.table(m.value(0));
  EXPECT_EQ(values[0], Value(0.5));
  EXPECT_TRUE(isnan_value(values[1]));
  EXPECT_EQ(values[2], Value(9.0));
  const auto missing = w.table(m.missing(0));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(isnan_value(missing[0]));
  // The step learns which element is a null: the "" of key 1 is a real
  // category and is not listed.
  EXPECT_EQ(
      w.nulls,
      (std::vector<std::pair<std::string, std::vector<std::int64_t>>>{
          {m.key(0).file_name(), {1}}, {m.value(0).file_name(), {1}}, {m.missing(0).file_name(), {0}}}));

  // A key beyond its table's range is refused when it is written, not cut.
  const auto wide =
      make<VqT_Map>(in, out, {{"map", L({L({L({1LL << 40, "a"}), L({0.5})})})}, {"missing", L({2.0})}});
  // 1 shifted left by 40 is 1099511627776, far beyond int32. The construction accepts it, since it
  // is an integer, and the range is checked at writing.
  EXPECT_EQ(thrown([&] { write_op(*wide); }).text, "Value out of range: 1099511627776");

  // An empty map still writes its key entry, with no bytes in it, and its missing row.
  const auto empty = write_op(*make<VqT_Map>(in, out, {{"map", L({})}, {"missing", L({2.0})}}));
  EXPECT_EQ(empty.entries.at(empty.record.map_op().key(1).file_name()).data, "");
  EXPECT_EQ(empty.table(empty.record.map_op().missing(0)), std::vector<Value>{2.0});
}

TEST(MapOp, RefusesMalformedTablesWithTheirMessages) {
  const auto in2 = frame_of({"int64", "int64"});
  const auto out1 = frame_of({"str"}, "o");
  auto mp = [](VexoFrame i, VexoFrame o, Value map, Value missing) {
    return [=] { make<VqT_Map>(i, o, {{"map", map}, {"missing", missing}}); };
  };
  // A null is accepted as a missing value for an output of any type used here, so it cannot be the
  // cause of a refusal below.
  const Value ok_missing = L({Value()});
  // In the case called value type first, the first row has a wrong value and the second a short
  // key. The message is about the value, so a row is checked in full before the next one. The
  // messages print the types or values that were found, then what the frame asks for.
  expect_rejects({
      {"no columns", mp(VexoFrame(), out1, L({}), ok_missing), "AssertionError", ""},
      {"no map",
       [&] {
         make<VqT_Map>(in2, out1, {{"missing", ok_missing}});
       },
       "KeyError", "'map'"},
      {"dict map", mp(in2, out1, Value::dict({{"a", 1}}), ok_missing), "AssertionError", ""},
      {"row of three", mp(in2, out1, L({L({L({1, 2}), L({"x"}), 3})}), ok_missing), "AssertionError", ""},
      {"long key", mp(in2, out1, L({L({T({1, 2, 3}), L({"x"})})}), ok_missing), "AssertionError",
       "Wrong key: (1, 2, 3)"},
      {"key type", mp(in2, out1, L({L({L({1, "b"}), L({"x"})})}), ok_missing), "AssertionError",
       "Type mismatch: [<class 'int'>, <class 'str'>] v. [<class 'int'>, <class 'int'>]"},
      {"long value", mp(in2, out1, L({L({L({1, 2}), L({"x", "y"})})}), ok_missing), "AssertionError", ""},
      {"value type first", mp(in2, out1, L({L({L({1, 2}), L({3})}), L({L({1}), L({"x"})})}), ok_missing),
       "AssertionError", "Type mismatch: [3] v. [<class 'str'>]"},
      {"missing tuple", mp(in2, out1, L({}), T({"x"})), "AssertionError", "missing=('x',) is not a list"},
      {"missing long", mp(in2, out1, L({}), L({"x", "y"})), "AssertionError", ""},
      {"missing type", mp(in2, out1, L({}), L({1.5})), "AssertionError",
       "Type mismatch: [1.5] v. [<class 'str'>]"},
      {"extra",
       [&] {
         make<VqT_Map>(in2, out1, {{"map", L({})}, {"missing", ok_missing}, {"x", 1}});
       },
       "AssertionError", "Invalid parameters {'x': 1} in VqT_Map"},
  });
  const auto op = make<VqT_Map>(in2, out1, {{"map", L({})}, {"missing", ok_missing}});
  // The map stays among the parameters after construction, unlike the booster of a model step.
  EXPECT_TRUE(op->params().contains("map"));
}

// ---- interval map

TEST(IntervalMapOp, WritesBreakpointsThenOneValueTablePerOutput) {
  // Three breakpoints make four bins, and one more row holds the values for NA, so five rows are
  // needed. A row may be a list or a tuple and has one value per output.
  const auto op =
      make<VqT_IntervalMap>(frame_of({"int64"}), frame_of({"int64", "float32", "float64"}, "o"),
                            {{"breakpoints", L({1, 5, 10})},
                             {"values", L({L({1, 0.5, 0.25}), T({2, Value(), 1.0}), L({3, 0.5, 2.0}),
                                           L({4, 0.5, 3.0}), L({Value(), Value(), Value()})})}});
  const auto w = write_op(*op, "");
  const auto& im = w.record.interval_map_op();
  EXPECT_EQ(w.record.inputs_size(), 1);
  EXPECT_EQ(w.record.outputs_size(), 3);
  EXPECT_EQ(im.breakpoint().data_type(), vexopb::INT64);
  EXPECT_EQ(w.table(im.breakpoint()), (std::vector<Value>{1, 5, 10}));
  ASSERT_EQ(im.values_size(), 3);
  // The breakpoint name ends in the UUID, with no number, while the value tables add a dot and
  // their output position to the same UUID.
  const std::string uuid = im.breakpoint().file_name().substr(std::string("interval-breakpoint-").size());
  EXPECT_TRUE(std::regex_match(uuid, kUuid));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(im.values(i).file_name(), "interval-map-val-" + uuid + "." + std::to_string(i));
  EXPECT_EQ(w.order.front(), im.breakpoint().file_name());
  EXPECT_EQ(im.values(1).data_type(), vexopb::FLOAT32);
  // The rows are turned into one table per output, so this is the first element of each row. The
  // null in the NA row becomes the smallest int64.
  EXPECT_EQ(w.table(im.values(0)),
            (std::vector<Value>{1, 2, 3, 4, std::numeric_limits<std::int64_t>::min()}));
  // The float32 output has nulls in rows 1 and 4, stored as NaN.
  const auto f32 = w.table(im.values(1));
  EXPECT_TRUE(isnan_value(f32[1]) && isnan_value(f32[4]));
  EXPECT_TRUE(isnan_value(w.table(im.values(2))[4]));

  // With no breakpoints there is one bin and the NA row, so two rows. The breakpoint entry is
  // written all the same, empty.
  const auto none =
      write_op(*make<VqT_IntervalMap>(frame_of({"float64"}), frame_of({"int32"}, "o"),
                                      {{"breakpoints", L({})}, {"values", L({L({7}), L({Value()})})}}));
  EXPECT_EQ(none.entries.at(none.record.interval_map_op().breakpoint().file_name()).data, "");
  EXPECT_EQ(none.table(none.record.interval_map_op().values(0)), (std::vector<Value>{7, -2147483648LL}));
}

TEST(IntervalMapOp, RefusesBadBinsWithTheirMessages) {
  auto im = [](VexoFrame i, VexoFrame o, Value bps, Value values) {
    return [=] { make<VqT_IntervalMap>(i, o, {{"breakpoints", bps}, {"values", values}}); };
  };
  const auto f64 = frame_of({"float64"});
  const auto out = frame_of({"float64"}, "o");
  // Three rows suit one breakpoint and four suit two, so the cases below that use them fail for
  // another reason.
  const Value rows3 = L({L({1.0}), L({2.0}), L({3.0})});
  const Value rows4 = L({L({1.0}), L({2.0}), L({3.0}), L({4.0})});
  // Breakpoints must rise strictly, so equal neighbours fail, and NaN fails as well because no
  // comparison with it is true. They must also be of the input column's type. With one breakpoint,
  // two rows are too few, as the NA row is not optional.
  expect_rejects({
      {"str input", im(frame_of({"str"}), out, L({}), L({L({1.0}), L({2.0})})), "AssertionError", ""},
      {"integer breakpoint", im(f64, out, L({1, 2.5}), rows4), "AssertionError",
       "invalid type in [1, 2.5] (looking for <class 'float'>)"},
      {"equal neighbours", im(f64, out, L({1.0, 1.0}), rows4), "AssertionError", ""},
      {"nan breakpoint", im(f64, out, L({std::nan(""), 1.0}), rows4), "AssertionError", ""},
      {"tuple breakpoints", im(f64, out, T({1.0}), rows3), "AssertionError",
       "Expected a numeric list, got: (1.0,)"},
      {"tuple values", im(f64, out, L({1.0}), T({L({1.0}), L({2.0}), L({3.0})})), "AssertionError", ""},
      {"NA row forgotten", im(f64, out, L({1.0}), L({L({1.0}), L({2.0})})), "AssertionError", ""},
      {"long row", im(f64, out, L({1.0}), L({L({1.0, 2.0}), L({2.0}), L({3.0})})), "AssertionError", ""},
      {"integer value", im(f64, out, L({1.0}), L({L({1}), L({2.0}), L({3.0})})), "AssertionError",
       "Invalid values=[[1], [2.0], [3.0]], does not conform with [<class 'float'>]"},
      {"no values",
       [&] {
         make<VqT_IntervalMap>(f64, out, {{"breakpoints", L({})}});
       },
       "KeyError", "'values'"},
  });
  // An integer column takes booleans as breakpoints.
  EXPECT_NO_THROW(make<VqT_IntervalMap>(
      frame_of({"int32"}), out,
      {{"breakpoints", L({false, true})}, {"values", L({L({1.0}), L({2.0}), L({3.0}), L({4.0})})}}));
}

// ---- replace

TEST(ReplaceOp, WritesPairsInOrderWithNullsAsNa) {
  // The key 5 appears twice and both pairs are kept in order, and a null may stand on either side
  // of a pair.
  const auto op = make<VqT_Replace>(frame_of({"int32"}), frame_of({"int32"}, "o"),
                                    {{"map", L({L({Value(), 0}), T({5, Value()}), L({5, 7})})}});
  const auto w = write_op(*op);
  const auto& r = w.record.replace_op();
  // In an int32 column a null is stored as the smallest int32, in the key table and in the value
  // table alike.
  EXPECT_EQ(w.table(r.key()), (std::vector<Value>{-2147483648LL, 5, 5}));
  EXPECT_EQ(w.table(r.value()), (std::vector<Value>{0, -2147483648LL, 7}));
  std::string key = r.key().file_name(), val = r.value().file_name();
  ASSERT_TRUE(key.starts_with("pipe/replace-key-"));
  // Swaps the 11 characters of replace-key after the 5 of the folder; the rest must be equal, so
  // both tables share one UUID.
  EXPECT_EQ(key.replace(5, 11, "replace-val"), val);
  EXPECT_EQ(w.order, (std::vector<std::string>{r.key().file_name(), r.value().file_name()}));

  // The text None is an ordinary key, not a null. Both values are real nulls and are stored as
  // empty strings.
  const auto s = write_op(*make<VqT_Replace>(frame_of({"str"}), frame_of({"str"}, "o"),
                                             {{"map", L({L({"None", Value()}), L({"", Value()})})}}));
  EXPECT_EQ(s.table(s.record.replace_op().value()), (std::vector<Value>{"", ""}));
  EXPECT_EQ(s.table(s.record.replace_op().key()), (std::vector<Value>{"None", ""}));
  // Only the nulls are missing: the real "" key stays a value.
  ASSERT_EQ(s.nulls.size(), 1u);
  // The one listed table holds the values, with rows 0 and 1 as nulls.
  EXPECT_EQ(s.nulls[0].second, (std::vector<std::int64_t>{0, 1}));
}

TEST(ReplaceOp, RefusesMismatchedPairs) {
  auto rp = [](VexoFrame i, VexoFrame o, Value map) {
    return [=] { make<VqT_Replace>(i, o, {{"map", map}}); };
  };
  const auto i64 = frame_of({"int64"});
  const auto o64 = frame_of({"int64"}, "o");
  // Some cases are wrong in two ways, to pin the order of the checks. Unequal column types are
  // reported even though the map is missing too, and for the pair of texts the key is named before
  // the value.
  expect_rejects({
      {"two inputs", rp(frame_of({"int64", "int64"}), o64, L({})), "AssertionError", ""},
      {"types differ", [&] { make<VqT_Replace>(frame_of({"float32"}), frame_of({"float64"}, "o"), {}); },
       "AssertionError", ""},
      {"no map", [&] { make<VqT_Replace>(i64, o64, {}); }, "KeyError", "'map'"},
      {"dict map", rp(i64, o64, Value::dict({{1, 2}})), "AssertionError", ""},
      {"pair of three", rp(i64, o64, L({L({1, 2, "x"})})), "AssertionError", ""},
      {"key first", rp(i64, o64, L({L({"a", "b"})})), "AssertionError",
       "Key type mismatch: <class 'str'> v. <class 'int'>"},
      {"value", rp(i64, o64, L({L({1, 2}), L({1, 2.5})})), "AssertionError",
       "Value type mismatch: <class 'float'> v. <class 'int'>"},
      {"extra",
       [&] {
         make<VqT_Replace>(i64, o64, {{"map", L({})}, {"y", 2}});
       },
       "AssertionError", "Invalid parameters {'y': 2} in VqT_Replace"},
  });
}

// ---- matrix product

TEST(MatrixProductOp, WritesTheMatrixRowAfterRow) {
  // The matrix has a row per output and a column per input, here 2 by 3.
  const auto op = make<VqT_MatrixProduct>(frame_of({"float64", "float64", "float64"}),
                                          frame_of({"float64", "float64"}, "o"),
                                          {{"matrix", L({L({1.0, 2.0, 3.0}), L({4.0, 5.0, 6.0})})}});
  const auto w = write_op(*op);
  const auto& ref = w.record.matrix_product_op().matrix_data();
  EXPECT_TRUE(std::regex_match(ref.file_name().substr(std::string("pipe/matrix-").size()), kUuid));
  EXPECT_EQ(ref.data_type(), vexopb::FLOAT64);
  EXPECT_EQ(w.order, std::vector<std::string>{ref.file_name()});
  // Value 3 of the flat table is row 1, column 0, so the reader needs the number of inputs to find
  // where a row starts.
  EXPECT_EQ(w.table(ref), (std::vector<Value>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
  EXPECT_EQ(w.record.inputs_size(), 3);
  EXPECT_EQ(w.record.outputs_size(), 2);
}

TEST(MatrixProductOp, RefusesMisshapenMatrices) {
  auto mp = [](VexoFrame i, VexoFrame o, Value m) {
    return [=] { make<VqT_MatrixProduct>(i, o, {{"matrix", m}}); };
  };
  const auto in2 = frame_of({"float32", "float32"});
  const auto out1 = frame_of({"float32"}, "o");
  // The shape is checked against both frames: row length against the inputs, number of rows
  // against the outputs. The row message ends with the type, the row and its length, which is why
  // the tuple is refused although its length of 2 is right.
  expect_rejects({
      {"no outputs", mp(in2, VexoFrame(), L({})), "AssertionError", ""},
      {"integer inputs", mp(frame_of({"int32"}), frame_of({"int32"}, "o"), L({L({1.0})})), "AssertionError",
       ""},
      {"wider outputs", mp(in2, frame_of({"float64"}, "o"), L({L({1.0, 2.0})})), "AssertionError",
       "Output frame contains columns that are not 'float32' type: VexoFrame(['o0'])"},
      {"no matrix", [&] { make<VqT_MatrixProduct>(in2, out1, {}); }, "KeyError", "'matrix'"},
      {"row too long", mp(in2, out1, L({L({1.0, 2.0, 3.0})})), "AssertionError",
       "row 0 is not list or not len m: list [1.0, 2.0, 3.0] 3"},
      {"tuple row", mp(in2, out1, L({T({1.0, 2.0})})), "AssertionError",
       "row 0 is not list or not len m: tuple (1.0, 2.0) 2"},
      {"a row short", mp(in2, frame_of({"float32", "float32"}, "o"), L({L({1.0, 2.0})})), "AssertionError",
       ""},
      {"integer element", mp(in2, out1, L({L({1, 2.0})})), "AssertionError", ""},
      {"extra",
       [&] {
         make<VqT_MatrixProduct>(in2, out1, {{"matrix", L({L({1.0, 2.0})})}, {"z", 0}});
       },
       "AssertionError", "Invalid parameters {'z': 0} in VqT_MatrixProduct"},
  });
}

// Any column can be made into these ops (their text form takes it); a
// column no table can hold is refused when the op is written, with the
// reference of the failing column named but not typed.
TEST(TableOps, ColumnsNoTableHoldsAreRefusedWhenWritten) {
  struct Case {
    std::string what;
    std::shared_ptr<VexoTransformer> op;
    std::string text;
    // Picks the reference that failed out of the record. It returns a reference into that record,
    // so the record must still be alive when the result is used.
    std::function<const vexopb::TableRef&(const vexopb::Transform&)> failing;
    // How many entries the archive may hold when the error is thrown.
    std::size_t entries;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"map bool key",
       make<VqT_Map>(frame_of({"bool"}), frame_of({"str"}, "o"), {{"map", L({})}, {"missing", L({Value()})}}),
       "unknown key type: bool",
       [](const vexopb::Transform& t) -> const vexopb::TableRef& { return t.map_op().key(0); }, 0});
  // The key columns are fine here and the value column is not. The missing table already has its
  // name, and still nothing is in the archive, so the map names its tables before it writes the
  // first one.
  cases.push_back({"map bool value",
                   make<VqT_Map>(frame_of({"int64", "str"}), frame_of({"bool"}, "o"),
                                 {{"map", L({})}, {"missing", L({Value()})}}),
                   "unknown value type: bool",
                   [](const vexopb::Transform& t) -> const vexopb::TableRef& {
                     EXPECT_EQ(t.map_op().key_size(), 2);
                     EXPECT_FALSE(t.map_op().missing(0).file_name().empty());
                     return t.map_op().value(0);
                   },
                   0});
  // One entry is expected: the breakpoint table, which is written first. The float64 values of
  // output 0 are not in the archive yet when the text column of output 1 is refused.
  cases.push_back(
      {"interval str output",
       make<VqT_IntervalMap>(frame_of({"float64"}), frame_of({"float64", "str"}, "o"),
                             {{"breakpoints", L({})}, {"values", L({L({1.0, "a"}), L({Value(), Value()})})}}),
       "unknown value type: str",
       [](const vexopb::Transform& t) -> const vexopb::TableRef& { return t.interval_map_op().values(1); },
       1});
  cases.push_back(
      {"replace bool column",
       make<VqT_Replace>(frame_of({"bool"}), frame_of({"bool"}, "o"), {{"map", L({L({true, false})})}}),
       "unknown key type: bool",
       [](const vexopb::Transform& t) -> const vexopb::TableRef& { return t.replace_op().key(); }, 0});
  for (const auto& c : cases) {
    test_support::ScratchDir dir;
    PipelineArchive ziph(dir.path() / "p.vexo");
    vexopb::Transform rec;
    // The error is caught here so that the half-filled record can be examined afterwards.
    const auto t = thrown([&] { c.op->toprotobuf(rec, ziph, "pipe"); });
    EXPECT_EQ(t.kind, "AssertionError") << c.what;
    EXPECT_EQ(t.text, c.text) << c.what;
    EXPECT_GT(rec.outputs_size(), 0) << c.what;
    const vexopb::TableRef& ref = c.failing(rec);
    EXPECT_TRUE(ref.file_name().starts_with("pipe/")) << c.what;
    // The name is set before the type is looked up, so a failed column leaves a named reference
    // with an unspecified type.
    EXPECT_EQ(ref.data_type(), vexopb::VEXO_TYPE_UNSPECIFIED) << c.what;
    EXPECT_EQ(ziph.names().size(), c.entries) << c.what;
  }
}

TEST(TableOps, RefuseABaseDirOutsideTheArchiveBeforeWriting) {
  const auto op = make<VqT_Replace>(frame_of({"int64"}), frame_of({"int64"}, "o"), {{"map", L({L({1, 2})})}});
  test_support::ScratchDir dir;
  PipelineArchive ziph(dir.path() / "p.vexo");
  // An absolute path, a direct step up, and a path that goes down once and up twice.
  for (const char* bad : {"/tmp", "../up", "a/../../b"}) {
    vexopb::Transform rec;
    EXPECT_THROW(op->toprotobuf(rec, ziph, bad), ValueError) << bad;
    // Unlike a bad column, a bad folder is refused before the record is touched, so the record
    // stays empty.
    EXPECT_EQ(rec.inputs_size(), 0) << bad;
  }
  // The archive is shared by all three attempts, and none of them may have left an entry in it.
  EXPECT_TRUE(ziph.names().empty());
}

}  // namespace
}  // namespace vennelcore::vexo
