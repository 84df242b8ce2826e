// Text tables as they come from spreadsheets, reports and other tools:
// lines above the table, trailing separators, a header without a name for
// the first column, quotes inside quoted fields that were not doubled, blank
// lines and short lines at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_reader.h"

namespace framekit {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

Rows realworld_cells(const Frame& f) {
    Rows out;
    for (const auto& row : f.to_tuples()) {
        std::vector<std::string> r;
        for (const auto& v : row) r.push_back(v.is_na() ? "<NA>" : v.to_string());
        out.push_back(r);
    }
    return out;
}

// Collects framekit's warnings while it lives.
class Warnings {
  public:
    Warnings() {
        set_warning_handler([this](const std::string& m) { seen.push_back(m); });
    }
    ~Warnings() { set_warning_handler(nullptr); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    std::vector<std::string> seen;
};

CsvOptions filled() {
    CsvOptions o;
    o.fill = true;
    return o;
}

struct ReadCase {
    const char* label;
    std::string input;
    Names names;
    Rows rows;
    std::string warning = {};  // part of the one warning expected; empty: none
    std::string then = {};     // part of a second warning expected after it
};

// Each case reads the same without and with `fill` (the engine's option).
void expect_reads(const std::vector<ReadCase>& cases, CsvOptions o = {}) {
    for (bool fill : {false, true}) {
        o.fill = fill;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (fill ? " (fill)" : ""));
            Warnings w;
            try {
                Frame f = read_csv_text(c.input, o);
                EXPECT_EQ(f.names(), c.names);
                EXPECT_EQ(realworld_cells(f), c.rows);
            } catch (const Error& e) {
                ADD_FAILURE() << e.what();
            }
            if (c.warning.empty()) {
                EXPECT_EQ(w.seen, std::vector<std::string>{});
            } else {
                ASSERT_EQ(w.seen.size(), c.then.empty() ? 1u : 2u);
                EXPECT_THAT(w.seen[0], HasSubstr(c.warning));
                if (!c.then.empty()) {
                    EXPECT_THAT(w.seen[1], HasSubstr(c.then));
                }
            }
        }
    }
}

struct FailCase {
    const char* label;
    std::string input;
    std::string message;
};

void expect_fails(const std::vector<FailCase>& cases, const CsvOptions& o = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            read_csv_text(c.input, o);
            ADD_FAILURE() << "read without error";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(CsvRealWorld, LinesAboveTheTableAreSkippedWithAWarning) {
    expect_reads({
        {"title, blank line, key=value",
         "My Report\n\na=b\nname,age\nAnn,3\nBob,4\n",
         {"name", "age"},
         {{"Ann", "3"}, {"Bob", "4"}},
         "Skipped lines 1 to 3 of <text>, above the table that starts on line 4 (2 columns; set skip_lines"},
        {"key and value pairs above a wider table",
         "Date\t2024-01-05\nSite\tNorth\n\nid\tx\ty\n1\t2.5\tu\n2\t3.5\tv\n3\t4.5\tw\n",
         {"id", "x", "y"},
         {{"1", "2.5", "u"}, {"2", "3.5", "v"}, {"3", "4.5", "w"}},
         "Skipped lines 1 to 3 of <text>, above the table that starts on line 4 (3 columns"},
        {"titles above a table without a header",
         "Device 7\nstarted at noon\n1,2,3\n4,5,6\n7,8,9\n",
         {"C1", "C2", "C3"},
         {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}},
         "Skipped lines 1 to 2 of <text>, above the table that starts on line 3 (3 columns"},
        {"title above a header without a name for the first column",
         "Title\n\nx,y\nr1,1,2\nr2,3,4\nr3,5,6\n",
         {"C1", "x", "y"},
         {{"r1", "1", "2"}, {"r2", "3", "4"}, {"r3", "5", "6"}},
         "Skipped lines 1 to 2 of <text>, above the table that starts on line 3 (3 columns",
         "The header on line 3 of <text> has one name fewer than the lines below it"},
        {"title above rows with trailing separators",
         "Exported by tool\nname,score\nAnn,1,\nBob,2,\nCy,3,\n",
         {"name", "score"},
         {{"Ann", "1"}, {"Bob", "2"}, {"Cy", "3"}},
         "Skipped line 1 of <text>, above the table that starts on line 2 (2 columns"},
        {"CRLF line ends",
         "Title\r\n\r\nname,age\r\nAnn,3\r\nBob,4\r\n",
         {"name", "age"},
         {{"Ann", "3"}, {"Bob", "4"}},
         "Skipped lines 1 to 2 of <text>, above the table that starts on line 3"},
        {"CR line ends",
         "Title\r\rname,age\rAnn,3\rBob,4\r",
         {"name", "age"},
         {{"Ann", "3"}, {"Bob", "4"}},
         "Skipped lines 1 to 2 of <text>, above the table that starts on line 3"},
    });

    // Given lines to skip: no search and no warning.
    CsvOptions skip;
    skip.skip_lines = 3;
    expect_reads({{"skip_lines = 3", "My Report\n\na=b\nname,age\nAnn,3\n", {"name", "age"}, {{"Ann", "3"}}}},
                 skip);
    skip.skip_lines = 0;
    expect_fails({{"skip_lines = 0 reads from line 1", "My Report\n\na=b\nname,age\nAnn,3\nBob,4\n",
                   "Too many fields on line 4 of <text>: expected 1, found 2"}},
                 skip);
}

TEST(CsvRealWorld, LinesThatMayBeDataAreNotSkipped) {
    // Numbers above rows that do not start with a header may be data: the
    // error says where the wider rows start and how to read from there.
    const std::string ragged = "1\n2,3\n4,5,6\n7,8,9\n10,11,12\n";
    expect_fails(
        {{"ragged numbers", ragged,
          "Too many fields on line 2 of <text>: expected 1, found 2 (rows of 3 fields start on line 3, with fewer fields on the lines above: if the table starts there, read with skip_lines = 2)"}});
    CsvOptions skip;
    skip.skip_lines = 2;
    EXPECT_EQ(realworld_cells(read_csv_text(ragged, skip)),
              (Rows{{"4", "5", "6"}, {"7", "8", "9"}, {"10", "11", "12"}}));
    // Without a header, filled rows read as before.
    EXPECT_EQ(read_csv_text(ragged, filled()).shape(), (std::pair<size_t, size_t>{5, 3}));

    // One wide line below a few normal ones is a faulty line, not the start
    // of the table.
    for (const CsvOptions& o : {CsvOptions{}, filled()}) {
        try {
            read_csv_text("name,city\nAnn,Paris\nBob,Rome,extra\n", o);
            ADD_FAILURE() << "read without error";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Too many fields on line 3 of <text>: expected 2, found 3"));
            EXPECT_THAT(e.what(), Not(HasSubstr("skip_lines")));
        }
    }
}

TEST(CsvRealWorld, RowsOneFieldWiderThanTheHeader) {
    expect_reads({
        {"trailing separator on every row", "a,b\n1,2,\n3,4,\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        {"trailing separator on some rows",
         "a,b\n1,2\n3,4,\n5,,\n",
         {"a", "b"},
         {{"1", "2"}, {"3", "4"}, {"5", "<NA>"}}},
        {"trailing separator with CRLF", "a;b\r\n1;x;\r\n2;y;\r\n", {"a", "b"}, {{"1", "x"}, {"2", "y"}}},
        {"trailing separator and blanks", "a,b\n1,2,  \n3,4, \n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        {"first column without a name",
         "x,y\nr1,1,2\nr2,3,4\n",
         {"C1", "x", "y"},
         {{"r1", "1", "2"}, {"r2", "3", "4"}},
         "The header on line 1 of <text> has one name fewer than the lines below it: its names are those of "
         "the columns from the second on, and the first column is read as C1"},
        {"row names as R writes them",
         "\"x\" \"y\"\n\"a\" 1 2\n\"b\" 3 4\n",
         {"C1", "x", "y"},
         {{"a", "1", "2"}, {"b", "3", "4"}},
         "has one name fewer than the lines below it"},
        {"rows ending in an empty field are trailing separators",
         "x,y\nr1,1,\nr2,3,\n",
         {"x", "y"},
         {{"r1", "1"}, {"r2", "3"}}},
    });
    expect_fails({
        {"two fields more", "a,b\n1,2,3\n4,5,6,7\n",
         "Too many fields on line 2 of <text>: expected 2, found 3"},
        {"a quoted empty last field is a value", "a,b\n1,2\n3,4,\"\"\n",
         "Too many fields on line 3 of <text>: expected 2, found 3"},
    });
}

TEST(CsvRealWorld, QuotesInsideQuotedFieldsThatWereNotDoubled) {
    struct Case {
        const char* written;
        const char* value;
    };
    const std::vector<Case> cases{
        {R"("he said:"wonderful."")", R"(he said:"wonderful.")"},
        {R"("he said, "wonderful."")", R"(he said, "wonderful.")"},
        {R"("5" inch")", R"(5" inch)"},
        {R"("a "b" c"  )", R"(a "b" c)"},
        {R"("ok ""doubled""")", R"(ok "doubled")"},
        // No quote before the separator on the line: literal text, as before.
        {R"("x" y)", R"("x" y)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // In the middle of a line and at its end.
        Frame f = read_csv_text(std::string("a,b,c\n1,") + c.written + ",9\n2,plain,8\n");
        EXPECT_EQ(realworld_cells(f), (Rows{{"1", c.value, "9"}, {"2", "plain", "8"}}));
        f = read_csv_text(std::string("a,b\n1,") + c.written + "\n2,plain\n");
        EXPECT_EQ(realworld_cells(f), (Rows{{"1", c.value}, {"2", "plain"}}));
    }
}

TEST(CsvRealWorld, BlankLinesAndShortLinesAtTheEnd) {
    expect_reads({
        {"blank lines inside and at the end",
         "a,b\n\n1,2\n\n\n3,4\n\n\n",
         {"a", "b"},
         {{"1", "2"}, {"3", "4"}}},
        {"lines of blanks", "a,b\n1,2\n  \t\n3,4\n \n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        {"CRLF blank lines", "a,b\r\n1,2\r\n\r\n3,4\r\n\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        // In one column a blank line is how a missing value is written.
        {"one column", "a\n1\n\n3\n\n", {"a"}, {{"1"}, {"<NA>"}, {"3"}, {"<NA>"}}},
    });
    // A footer shorter than the rows: missing values with fill; without, an
    // error that names the option.
    const std::string footer = "a,b,c\n1,2,3\n4,5,6\n\nTotal,2\n";
    EXPECT_EQ(realworld_cells(read_csv_text(footer, filled())),
              (Rows{{"1", "2", "3"}, {"4", "5", "6"}, {"Total", "2", "<NA>"}}));
    expect_fails(
        {{"footer without fill", footer,
          "Too few fields on line 5 of <text>: expected 3, found 2 (read with fill to give the missing fields NA)"}});
}

TEST(CsvRealWorld, LenientReadNamesTheLineOfAQuoteNeverClosed) {
    CsvOptions o;
    o.lenient = true;
    Warnings w;
    Frame f = read_csv_text("a,b\n1,2\n3,\"open\n4,5\n6,7\n", o);
    EXPECT_EQ(realworld_cells(f), (Rows{{"1", "2"}, {"3", "open\n4,5\n6,7\n"}}));
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(
        w.seen[0],
        "Unbalanced quote on line 3 of <text>: the quoted field that opens there is never closed, so lines 3 to 5 are read as that one field");
}

// Parsed in many small chunks, each rule must hold wherever the chunks
// fall: rows with trailing separators (also on the one-pass path for plain
// rows), quotes that were not doubled (an odd number of them throws off the
// guess of where a chunk starts), blank lines, and a footer.
TEST(CsvRealWorld, RulesHoldAcrossChunkBoundaries) {
    const size_t n = 3000;
    std::string text = "Report title\n\nsource=x\nid,name,score\n";
    for (size_t k = 0; k < n; ++k) {
        std::string id = std::to_string(k);
        text += id + ",";
        text += k % 5 == 0 ? "\"he said, \"hi " + id + "\"\"" : k % 11 == 0 ? "\"5\" inch\"" : "n" + id;
        text += "," + id + (k % 3 == 0 ? ",\n" : "\n");
        if (k % 7 == 0) text += "\n";
    }
    text += "Total,3000\n";

    CsvOptions one = filled();
    one.nthreads = 1;
    Warnings w;
    Frame serial = read_csv_text(text, one);
    ASSERT_EQ(serial.shape(), (std::pair<size_t, size_t>{n + 1, 3}));
    EXPECT_EQ(serial.names(), (Names{"id", "name", "score"}));
    EXPECT_EQ(serial.column("name").str(5), "he said, \"hi 5\"");
    EXPECT_EQ(serial.column("name").str(11), "5\" inch");
    EXPECT_EQ(serial.column("name").str(12), "n12");
    EXPECT_EQ(serial.column("score").stype(), SType::int32);
    EXPECT_EQ(serial.column("score").get(n - 1), Scalar(int64_t{n - 1}));
    EXPECT_EQ(serial.column("id").str(n), "Total");
    EXPECT_TRUE(serial.column("score").is_na(n));

    for (bool progress : {false, true}) {
        SCOPED_TRACE(progress ? "in waves" : "at once");
        CsvOptions small = filled();
        small.nthreads = 4;
        small.chunk_bytes = 97;
        if (progress) small.progress_fn = [](double) {};
        // The read must really be split: its summary line counts the chunks.
        std::string summary;
        small.verbose = true;
        small.logger = [&](const std::string& m) {
            if (m.starts_with("read ")) summary = m;
        };
        Frame parallel = read_csv_text(text, small);
        EXPECT_TRUE(parallel.equals(serial));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(summary, m, std::regex(R"(in (\d+) chunks)"))) << summary;
        EXPECT_GT(std::stoi(m[1]), 10) << summary;
    }
    // Once a read: the lines above the table, and the total line filled.
    ASSERT_EQ(w.seen.size(), 6u);
    for (size_t k = 0; k < 6; k += 2) {
        EXPECT_TRUE(w.seen[k].starts_with("Skipped lines 1 to 3")) << w.seen[k];
        EXPECT_EQ(w.seen[k + 1], w.seen[1]);
    }
    EXPECT_TRUE(w.seen[1].starts_with("Filled 1 line of <text> with NA")) << w.seen[1];
}

}  // namespace
}  // namespace framekit
