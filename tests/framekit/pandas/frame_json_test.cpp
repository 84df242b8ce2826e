/*
 * Checks the JSON writer and reader for Frame against text recorded from pandas. One fixture frame
 * and one map of expected texts, keyed by orientation name, serve both directions: the writer's
 * output is compared with the map, and the same texts are then parsed and, except for the values
 * orientation, written out again. The Table Schema document, single scalars, row labels, empty
 * frames and malformed input have tests with literals of their own. A change to a fixture column
 * has to be carried into the map, the schema text and the list of storage types in the read-back
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "framekit/pandas/frame_json.h"

namespace framekit {
namespace {

using S = Scalar;
using Rows = std::vector<std::vector<Scalar>>;

// The frame of tests/tools/framekit/make_json_fixtures.py: every storage
// type, missing values, non-ASCII text and reals at the edges of the
// writer's number forms.
Frame fixture_frame() {
    // Used negated in the last cell of column f. JSON has no infinity, so the expected texts hold
    // null there, just as they do for NaN.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Time values count milliseconds from 1970: 1700000000123 stays a bare integer in to_json but
    // becomes 2023-11-14T22:13:20.123 in the Table Schema document. The third value marks a
    // missing cell.
    std::vector<int64_t> t{0, 1700000000123, na_value<int64_t>()};
    return Frame({
        {"a", Column::from_vector(std::vector<int32_t>{1, -2, 3})},
        {"b", Column::from_vector(std::vector<double>{0.1 + 0.2, 1e20, std::nan("")})},
        {"c", Column::from_strings(
                  std::vector<std::optional<std::string>>{"x/y", "\u00e9\"\n\U0001F600", std::nullopt})},
        {"d", Column::from_scalars({true, false, true})},
        {"e", Column::from_scalars({1, S(), 3})},
        {"f", Column::from_vector(std::vector<float>{0.1f, 2.5f, static_cast<float>(-kInf)})},
        {"g", Column::from_scalars({true, S(), false})},
        {"t", Column::from_values<int64_t>(SType::time64, t)},
        {"na\u00efve", Column::from_vector(std::vector<double>{1e-16, 0.00001, 2.675})},
        {"h", Column::from_vector(std::vector<double>{123456.78901234567, -0.5, 0.99999999999})},
    });
}

// Written by pandas 1.5 (DataFrame.to_json with each orient) for the same
// frame; regenerate with tests/tools/framekit/make_json_fixtures.py.
const std::map<std::string, std::string> kPandasJson = {
    {"split",
     R"({"columns":["a","b","c","d","e","f","g","t","na\u00efve","h"],"index":[0,1,2],"data":[[1,0.3,"x\/y",true,1.0,0.1000000015,true,0,1e-16,123456.7890123457],[-2,1e+20,"\u00e9\"\n\ud83d\ude00",false,null,2.5,null,1700000000123,0.00001,-0.5],[3,null,null,true,3.0,null,false,null,2.675,1.0]]})"},
    {"records",
     R"([{"a":1,"b":0.3,"c":"x\/y","d":true,"e":1.0,"f":0.1000000015,"g":true,"t":0,"na\u00efve":1e-16,"h":123456.7890123457},{"a":-2,"b":1e+20,"c":"\u00e9\"\n\ud83d\ude00","d":false,"e":null,"f":2.5,"g":null,"t":1700000000123,"na\u00efve":0.00001,"h":-0.5},{"a":3,"b":null,"c":null,"d":true,"e":3.0,"f":null,"g":false,"t":null,"na\u00efve":2.675,"h":1.0}])"},
    {"columns",
     R"({"a":{"0":1,"1":-2,"2":3},"b":{"0":0.3,"1":1e+20,"2":null},"c":{"0":"x\/y","1":"\u00e9\"\n\ud83d\ude00","2":null},"d":{"0":true,"1":false,"2":true},"e":{"0":1.0,"1":null,"2":3.0},"f":{"0":0.1000000015,"1":2.5,"2":null},"g":{"0":true,"1":null,"2":false},"t":{"0":0,"1":1700000000123,"2":null},"na\u00efve":{"0":1e-16,"1":0.00001,"2":2.675},"h":{"0":123456.7890123457,"1":-0.5,"2":1.0}})"},
    {"index",
     R"({"0":{"a":1,"b":0.3,"c":"x\/y","d":true,"e":1.0,"f":0.1000000015,"g":true,"t":0,"na\u00efve":1e-16,"h":123456.7890123457},"1":{"a":-2,"b":1e+20,"c":"\u00e9\"\n\ud83d\ude00","d":false,"e":null,"f":2.5,"g":null,"t":1700000000123,"na\u00efve":0.00001,"h":-0.5},"2":{"a":3,"b":null,"c":null,"d":true,"e":3.0,"f":null,"g":false,"t":null,"na\u00efve":2.675,"h":1.0}})"},
    {"values",
     R"([[1,0.3,"x\/y",true,1.0,0.1000000015,true,0,1e-16,123456.7890123457],[-2,1e+20,"\u00e9\"\n\ud83d\ude00",false,null,2.5,null,1700000000123,0.00001,-0.5],[3,null,null,true,3.0,null,false,null,2.675,1.0]])"},
};

TEST(FrameJson, WritesEveryOrientationAsThePandasWriter) {
    Frame f = fixture_frame();
    // A failed EXPECT does not stop the loop, so the streamed name tells which orientation
    // differs.
    for (const auto& [name, want] : kPandasJson) {
        JsonWriteOptions o;
        o.orient = json_orient_from_name(name);
        EXPECT_EQ(to_json(f, o), want) << name;
    }
    // The default orientation is columns.
    EXPECT_EQ(to_json(f), kPandasJson.at("columns"));
}

// The Table Schema document pandas writes for the same frame (the
// script's last line).
TEST(FrameJson, WritesTheTableSchemaDocumentAsThePandasWriter) {
    // Rows here begin with an index member, and times are ISO text instead of milliseconds. The
    // types follow pandas' view of a column: d, booleans without gaps, is "boolean", while g,
    // booleans with a missing cell, is "string" although its cells are still written as true, null
    // and false.
    EXPECT_EQ(to_json_table(fixture_frame()),
              R"({"schema":{"fields":[{"name":"index","type":"integer"},{"name":"a","type":"integer"},{"name":"b","type":"number"},{"name":"c","type":"string"},{"name":"d","type":"boolean"},{"name":"e","type":"number"},{"name":"f","type":"number"},{"name":"g","type":"string"},{"name":"t","type":"datetime"},{"name":"na\u00efve","type":"number"},{"name":"h","type":"number"}],"primaryKey":["index"],"pandas_version":"1.4.0"},"data":[{"index":0,"a":1,"b":0.3,"c":"x\/y","d":true,"e":1.0,"f":0.1000000015,"g":true,"t":"1970-01-01T00:00:00.000","na\u00efve":1e-16,"h":123456.7890123457},{"index":1,"a":-2,"b":1e+20,"c":"\u00e9\"\n\ud83d\ude00","d":false,"e":null,"f":2.5,"g":null,"t":"2023-11-14T22:13:20.123","na\u00efve":0.00001,"h":-0.5},{"index":2,"a":3,"b":null,"c":null,"d":true,"e":3.0,"f":null,"g":false,"t":null,"na\u00efve":2.675,"h":1.0}]})");
    // Labels of text give a "string" index.
    JsonWriteOptions o;
    // The frame has three rows, so three labels are needed. The search looks only at the schema
    // entry and leaves the data rows unchecked.
    o.index = Column::from_strings({"p", "q", "r"});
    EXPECT_NE(to_json_table(fixture_frame(), o).find(R"({"name":"index","type":"string"})"), std::string::npos);
}

// Reals are rounded to ten decimals by default, so 0.99999999999 becomes 1.0 and 2.5e-11 becomes
// 0.0. The extremes use an exponent instead and escape that rounding: -1.5e-16 keeps its digits,
// and 1e17 switches form where 1e16 does not. The integer -9007199254740993 lies just past 2^53 in
// magnitude, so a detour through double would change its last digit.
TEST(FrameJson, NumberForms) {
    struct Case {
        Scalar v;
        const char* want;
    } cases[] = {
        {1.0, "1.0"},
        {-0.0, "0.0"},
        {0.125, "0.125"},
        {1.0 / 3, "0.3333333333"},
        {0.99999999999, "1.0"},
        {2.5e-11, "0.0"},
        {1e16, "10000000000000000.0"},
        {1e17, "1e+17"},
        {-1.5e-16, "-1.5e-16"},
        {9999999999999998.0, "9999999999999998.0"},
        {std::nan(""), "null"},
        {S(), "null"},
        {int64_t{-9007199254740993}, "-9007199254740993"},
        {true, "true"},
        {"\x01<&>", "\"\\u0001<&>\""},
        {S::time_ms(5), "5"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_value(c.v), c.want) << c.v.to_string();
    // The second argument is the number of decimals, here cutting 0.666... to three with rounding.
    EXPECT_EQ(json_value(2.0 / 3, 3), "0.667");
    // The tie goes away from zero, where rounding half to even would give 2, and no ".0" is
    // appended at this precision.
    EXPECT_EQ(json_value(2.5, 0), "3");  // as pandas rounds at precision 0
    EXPECT_EQ(json_value("\u00e9", 10, false), "\"\u00e9\"");
    // The byte 0xff cannot occur in UTF-8, so there is no character to write and the call throws.
    EXPECT_THROW(json_value("\xff"), ValueError);
}

// One options object is altered step by step, so the order of the statements matters: each check
// inherits the orientation and labels left by the ones before it, until the reset ahead of the
// precision check.
TEST(FrameJson, RowLabelsEmptyFramesAndOptionErrors) {
    Frame imp{{"Relative Importance", Column::from_scalars({1.0, 0.5})}};
    JsonWriteOptions o;
    o.index = Column::from_strings({"x1", "x/2"});
    EXPECT_EQ(to_json(imp, o), R"({"Relative Importance":{"x1":1.0,"x\/2":0.5}})");
    o.orient = JsonOrient::split;
    EXPECT_EQ(to_json(imp, o),
              R"({"columns":["Relative Importance"],"index":["x1","x\/2"],"data":[[1.0],[0.5]]})");
    o.orient = JsonOrient::index;
    // In the index orientation each label becomes an object key, so two rows labelled 7 would
    // collide.
    o.index = Column::from_scalars({7, 7});
    EXPECT_THROW(to_json(imp, o), ValueError);  // labels must be unique here
    o.index = Column::from_scalars({7});
    EXPECT_THROW(to_json(imp, o), ValueError);  // one label per row
    // Clears the one-label index, which would throw by itself and hide whether the precision is
    // refused.
    o = {};
    o.double_precision = 16;
    EXPECT_THROW(to_json(imp, o), ValueError);
    // The Table Schema form is reached through to_json_table and has no orientation name.
    EXPECT_THROW(json_orient_from_name("table"), ValueError);

    // A selection without rows keeps its columns.
    Frame none = imp.rows(Slice{0, 0});
    // Starts from fresh options on each call, so nothing set on the object above reaches the
    // checks of empty frames.
    auto write = [](const Frame& f, JsonOrient orient) {
        JsonWriteOptions w;
        w.orient = orient;
        return to_json(f, w);
    };
    EXPECT_EQ(write(none, JsonOrient::split), R"({"columns":["Relative Importance"],"index":[],"data":[]})");
    EXPECT_EQ(write(none, JsonOrient::records), "[]");
    // A column without rows still appears as a key with an empty object. Records have no place for
    // column names outside the rows, which is why that form shrinks to "[]".
    EXPECT_EQ(write(none, JsonOrient::columns), R"({"Relative Importance":{}})");
    EXPECT_EQ(write(Frame(), JsonOrient::columns), "{}");
}

TEST(FrameJson, ReadsBackEveryOrientation) {
    Frame f = fixture_frame();
    for (const auto& [name, text] : kPandasJson) {
        JsonOrient orient = json_orient_from_name(name);
        JsonFrame r = read_json_indexed(text, orient);
        SCOPED_TRACE(name);
        // Fatal on purpose: the checks below fetch columns by position and need the full shape.
        ASSERT_EQ(r.frame.shape(), f.shape());
        // The values orientation stores no column names, so the reader numbers the columns from
        // "0".
        if (orient != JsonOrient::values)
            EXPECT_EQ(r.frame.names(), f.names());
        else
            EXPECT_EQ(r.frame.names()[0], "0");
        // Holds for records and values too, whose text has no row labels: there the row positions
        // serve as labels.
        EXPECT_EQ(r.index, (std::vector<std::string>{"0", "1", "2"}));
        // Types are inferred from the text, so two differ from the fixture: f was float32 and
        // returns as float64, and t was time64 and returns as int64. Column g stays bool8 despite
        // its null.
        EXPECT_EQ(
            r.frame.stypes(),
            (std::vector<SType>{SType::int32, SType::float64, SType::str32, SType::bool8, SType::float64,
                                SType::float64, SType::bool8, SType::int64, SType::float64, SType::float64}));
        EXPECT_EQ(r.frame.column(2).to_scalars(), (std::vector<Scalar>{"x/y", "\u00e9\"\n\U0001F600", S()}));
        EXPECT_EQ(r.frame.column(4).to_scalars(), (std::vector<Scalar>{1.0, S(), 3.0}));
        EXPECT_EQ(r.frame.column(6).to_scalars(), (std::vector<Scalar>{true, S(), false}));
        // Written again, the text is the same.
        JsonWriteOptions o;
        o.orient = orient;
        // Without the original names, column t could not be replaced by name, so the values text
        // is not written again.
        if (orient != JsonOrient::values) {
            Frame back = r.frame;
            // Puts the time64 column back in place of the int64 one. Integers with a missing cell
            // are written as reals, as column e shows with 1.0, null, 3.0, so the text of t would
            // otherwise differ.
            back.set_column("t", f.column("t"));
            EXPECT_EQ(to_json(back, o), text);
        }
    }
}

TEST(FrameJson, ReadingFillsMissingCellsAndRefusesBadInput) {
    // Records without some names, and a column mixing texts and numbers.
    Frame r = read_json(R"([{"a":1,"b":"x"},{"b":2,"c":null},{"a":2.5}])", JsonOrient::records);
    // Names are collected in order of first appearance over all records: c is first seen in the
    // second one.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"a", "b", "c"}));
    // Column a holds 1 and 2.5 and becomes real, so 1 reads as 1.0. Column b holds "x" and 2 and
    // becomes text, so 2 reads as "2". An absent name and an explicit null both give a missing
    // cell.
    EXPECT_EQ(r.to_tuples(), (Rows{{1.0, "x", S()}, {S(), "2", S()}, {2.5, S(), S()}}));
    // Column orientation: inner keys are row labels, in order of appearance.
    JsonFrame c =
        read_json_indexed(R"({"p":{"r1":1,"r2":2},"q":{"r2":true,"r3":false}})", JsonOrient::columns);
    // The label r3 occurs only under q, so it is added after the two rows already known from p,
    // and p is missing there.
    EXPECT_EQ(c.index, (std::vector<std::string>{"r1", "r2", "r3"}));
    EXPECT_EQ(c.frame.to_tuples(), (Rows{{1, S()}, {2, true}, {S(), false}}));
    // Split without rows keeps its columns.
    Frame s = read_json(R"({"columns":["x","y"],"index":[],"data":[]})", JsonOrient::split);
    EXPECT_EQ(s.shape(), (std::pair<size_t, size_t>{0, 2}));
    // A nested value is kept as its JSON text.
    EXPECT_EQ(read_json(R"([{"a":[1,2]}])", JsonOrient::records).column("a").to_scalars(),
              (std::vector<Scalar>{"[1,2]"}));

    // Each pair is an input and a fragment its error message must contain, all read in the split
    // orientation.
    const char* bad[][2] = {
        {"{\"columns\":[\"a\"],\"data\":[[1,2]]}", "row 0 of \"data\" has 2 values for 1 columns"},
        {"{\"columns\":[\"a\"],\"index\":[0,1],\"data\":[[1]]}", "\"index\" has 2 labels for 1 rows"},
        {"{\"columns\":[\"a\"],\"rows\":[]}", "unexpected key 'rows'"},
        {"[1,2]", "must be an object"},
        {"{\"a\":1", "Invalid JSON text"},
    };
    for (auto& [text, what] : bad) {
        try {
            read_json(text, JsonOrient::split);
            // Reached only if the reader accepted the text, which a bare try block would let pass
            // unnoticed.
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
        }
    }
    // A record has to be an object; a bare number has no column names.
    EXPECT_THROW(read_json("[1]", JsonOrient::records), ValueError);
    // A column has to be an object keyed by row label, so an array is refused.
    EXPECT_THROW(read_json("{\"a\":[1]}", JsonOrient::columns), ValueError);
}

}  // namespace
}  // namespace framekit
