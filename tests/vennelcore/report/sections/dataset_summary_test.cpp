// The dataset summaries of the report's data section: column-type counts,
// missing values, the head, size and statistics tables, and the training
// data summary file.
#include "vennelcore/report/sections/dataset_summary.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../report_fixtures.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;
namespace dataset_summary_test {

using namespace testing;

// Python repr keeps quotes around text and none around numbers, so a comparison on this string
// also checks whether a cell was formatted: '0' is text, 0.25 is still a number.
std::string cells_of(const Value& docx) {
  return py_repr(docx.get(Value("tbl_contents")));
}

TEST(ColTypeCounts, SixClassesAndOtherNamesPrinted) {
  // Only the exact names count: int64 and the capitalised Str both land in Other, which leaves
  // Integer at 0, while datetime and timestamp together make Time 2.
  const auto data =
      dataset(numeric_column("t1", "datetime", "") + "," + numeric_column("t2", "timestamp", "") + "," +
                  numeric_column("o1", "int64", "") + "," + text_column("o2", "Str", "") + "," +
                  text_column("s", "str", "") + "," + numeric_column("b", "bool", ""),
              3);
  ::testing::internal::CaptureStdout();
  // The capture has to surround this call, because each unknown type prints the column name and
  // then the list of such names gathered so far.
  const Value t = col_type_counts_df(*data, "docx");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "o1\n['o1']\no2\n['o1', 'o2']\n");
  EXPECT_EQ(cells_of(t),
            "[{'cols': ['String', '1']}, {'cols': ['Integer', '0']}, {'cols': ['Boolean', '1']}, "
            "{'cols': ['Real', '0']}, {'cols': ['Time', '2']}, {'cols': ['Other', '2']}]");
  // Without columns the six classes still appear, each with 0, and the markdown form escapes the
  // underscores in the headings.
  const Value empty = col_type_counts_df(*dataset("", 0), "md");
  EXPECT_EQ(empty.as_string(),
            "| Data\\_types   |   Features\\_Counts |\n|:--------------|-------------------:|\n"
            "| String        |                  0 |\n| Integer       |                  0 |\n"
            "| Boolean       |                  0 |\n| Real          |                  0 |\n"
            "| Time          |                  0 |\n| Other         |                  0 |");
}

TEST(MissingValues, CountsFromTheStatisticsOfTheColumnType) {
  // With 10 rows, s lacks 10 - 7 = 3 and flag 10 - 9 = 1. A full column (10 - 10 = 0) and one
  // whose count exceeds the rows (10 - 12 = -2) are both left out of the table.
  const auto data = dataset(numeric_column("full", "real", R"("count": 10)") + "," +
                                text_column("s", "str", R"("count": 7)") + "," +
                                numeric_column("flag", "bool", R"("count": 9)") + "," +
                                numeric_column("over", "int", R"("count": 12)"),
                            10);
  const auto t = get_missing_values_table(*data).as_object<ReportTable>();
  EXPECT_EQ(py_repr(t->to_value()),
            "{'columns': ['Feature Name', 'Total Missing'], 'dtypes': ['object', 'int64'], "
            "'data': [['s', 3], ['flag', 1]]}");
  // When nothing is missing the result is the plain number 0 and not an empty table, so a caller
  // has to tell the two apart before treating the value as a ReportTable.
  const auto complete = dataset(numeric_column("full", "real", R"("count": 10)"), 10);
  EXPECT_EQ(py_repr(get_missing_values_table(*complete)), "0");
  EXPECT_EQ(py_repr(get_missing_values_table(*dataset("", 0))), "0");
}

TEST(DataSummary, TablesOfNumericFlagAndCategoricalColumns) {
  const std::string top80(80, 'x');
  // The columns probe the grouping and the formatting: a text std, a count above a thousand, an
  // 80-character top value, and a column typed bool that carries text statistics.
  const auto data = dataset(
      numeric_column("num", "real",
                     R"("min": 1, "mean": 1234.5, "max": 2000.25, "std": "n/a", "unique": 1500, "freq": 2)",
                     "[1.5, 2.5]") +
          "," +
          numeric_column("flag", "bool", R"("min": 0, "mean": 0.25, "max": 1, "std": 0.5, "freq": 1234)",
                         "[true]") +
          "," +
          text_column("cat", "str", R"("unique": 3, "top": ")" + top80 + R"(", "freq": 5)",
                      R"(["a", "b", "c"])") +
          "," + text_column("bool_as_text", "bool", R"("unique": 2, "top": "True", "freq": 1)", "[]"),
      1234567);
  // The keys are compared as a list, so their order is part of what is checked, not just their
  // presence.
  const Value s = data_summary(*data, "docx");
  EXPECT_EQ(
      py_repr(Value::list(s.as_dict().keys())),
      "['data_head', 'file_path', 'data_summary', 'numeric_summary', 'boolean_summary', 'categorical_summary']");
  EXPECT_EQ(py_repr(s.get(Value("data_summary")).as_object<ReportTable>()->to_value().get(Value("data"))),
            "[['1,234,567', '4']]");
  // Min, mean and max get three decimals and thousands separators, unique and freq are written as
  // whole numbers, and a std that is already text passes through unchanged.
  EXPECT_EQ(cells_of(s.get(Value("numeric_summary"))),
            "[{'cols': ['num', 'real', '1.000', '1,234.500', '2,000.250', 'n/a', '1,500', '2']}]");
  // Here mean and std stay unformatted numbers, hence no quotes around 0.25 and 0.5, while min,
  // max and freq become text.
  EXPECT_EQ(cells_of(s.get(Value("boolean_summary"))),
            "[{'cols': ['flag', 'bool', '0', 0.25, '1', 0.5, '1,234']}]");
  // The top value is cut to its first 50 characters. The column bool_as_text is listed here and
  // not among the flags, because its statistics, not its data type, choose the group.
  EXPECT_EQ(cells_of(s.get(Value("categorical_summary"))),
            "[{'cols': ['cat', '3', '" + std::string(50, 'x') +
                "', '5']}, {'cols': ['bool_as_text', '2', 'True', '1']}]");
  // The head: the first values of each column, blank where a list is short.
  EXPECT_EQ(py_repr(s.get(Value("data_head")).get(Value("col_labels"))),
            "['num', 'flag', 'cat', 'bool_as_text']");
  // The longest list, the three values of cat, sets the number of rows. In this mixed head a blank
  // cell is None.
  EXPECT_EQ(
      cells_of(s.get(Value("data_head"))),
      "[{'cols': [1.5, True, 'a', None]}, {'cols': [2.5, None, 'b', None]}, {'cols': [None, None, 'c', None]}]");
  // Whole numbers with a short list: every position is real, so is every cell.
  const auto ints =
      dataset(numeric_column("a", "int", "", "[1, 2, 3]") + "," + numeric_column("b", "int", "", "[4]"), 3);
  // In an all-numeric head a blank is nan instead of None, and the full column a turns real along
  // with b.
  EXPECT_EQ(cells_of(data_summary(*ints, "docx").get(Value("data_head"))),
            "[{'cols': [1.0, 4.0]}, {'cols': [2.0, nan]}, {'cols': [3.0, nan]}]");
}

TEST(DataSummary, EmptyGroupsAndTheColumnCap) {
  std::string cols;
  // The comma goes before every column but the first, so the joined text stays a valid JSON list.
  for (int i = 0; i < 60; ++i)
    cols += (i ? "," : "") + numeric_column("c" + std::to_string(i), "int", R"("min": 1)");
  const Value s = data_summary(*dataset(cols, 5), "docx");
  // Sixty columns give 51 rows in the statistics table, but the head below still labels all 60:
  // the cap does not apply to it.
  EXPECT_EQ(s.get(Value("numeric_summary")).get(Value("tbl_contents")).size(), 51u);
  EXPECT_EQ(s.get(Value("data_head")).get(Value("col_labels")).size(), 60u);
  // Numeric columns but no flags: the empty selection, not rendered.
  const auto flags = s.get(Value("boolean_summary")).as_object<ReportTable>();
  // The flag summary is a ReportTable with no rows whose first column is count, whereas the
  // categorical summary of the same data is an empty list. Code reading these entries has to
  // accept both shapes.
  EXPECT_EQ(flags->num_rows(), 0u);
  EXPECT_EQ(flags->names().front(), "count");
  EXPECT_EQ(py_repr(s.get(Value("categorical_summary"))), "[]");

  // With no columns at all the flag summary is an empty list too, unlike the case above, and the
  // size table still has its one row of zeros.
  const Value none = data_summary(*dataset("", 0), "md");
  EXPECT_EQ(py_repr(none.get(Value("numeric_summary"))), "[]");
  EXPECT_EQ(py_repr(none.get(Value("boolean_summary"))), "[]");
  EXPECT_EQ(py_repr(none.get(Value("data_summary")).as_object<ReportTable>()->to_value().get(Value("data"))),
            "[['0', '0']]");
}

TEST(DataSummary, TargetModeReturnsTheTargetsTable) {
  // z is typed int but has text statistics, so its type and its grouping disagree on purpose.
  const auto data =
      dataset(numeric_column("x", "real", R"("min": 1)") + "," + numeric_column("y", "int", R"("min": 2)") +
                  "," + text_column("z", "int", R"("unique": 2)"),
              5);
  const auto model = [](const std::string& target) {
    return load("Model", R"({"parameters": {"target_col": ")" + target + R"("}})");
  };
  // Only min is recorded for y, so the other five statistics are None and not zeros or empty text.
  EXPECT_EQ(cells_of(data_summary(*data, "docx", true, model("y"))),
            "[{'cols': ['y', 'int', '2.000', None, None, None, None, None]}]");
  // The table follows the data type, the grouping the statistics: a
  // disagreement gives the empty list.
  EXPECT_EQ(py_repr(data_summary(*data, "docx", true, model("z"))), "[]");
  // Without an experiment every column is taken and the first one decides.
  EXPECT_EQ(data_summary(*data, "docx", true).get(Value("tbl_contents")).size(), 2u);
}

TEST(TrainDataSummary, OneLinePerColumnWrittenAtomically) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("vz_summary_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // After the C++ and JSON escapes are undone, the second name holds a comma and double quotes and
  // its top value a line break, the characters that force quoting in a CSV file. The hist_ticks
  // entry has no column in the output.
  const auto data = dataset(
      numeric_column(
          "n", "real",
          R"("count": 3, "mean": 1.5, "std": 0.5, "min": 1, "max": 2, "freq": 1, "hist_ticks": [1, 2])") +
          "," + text_column("name, \\\"q\\\"", "str", R"("count": 2, "unique": 2, "top": "a\nb", "freq": 1)"),
      3);
  const std::string path = dump_train_data_summary(*data, dir.string() + "/", logging::LoggerArg::discard());
  EXPECT_EQ(path, (dir / "train_data_summary.csv").string());
  // The same directory without its trailing slash gives the same path, and writing over the
  // existing file succeeds.
  EXPECT_EQ(dump_train_data_summary(*data, dir.string(), logging::LoggerArg::discard()), path);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // Both rows have count and freq, so these stay whole, while unique is blank for n and its 2
  // becomes 2.0. Quotes inside a name are doubled, and the line break stays inside its quoted
  // field.
  EXPECT_EQ(ss.str(),
            "name,count,mean,std,min,max,unique,freq,top\n"
            // Whole numbers beside a blank are reals, as a data frame writes them.
            "n,3,1.5,0.5,1.0,2.0,,1,\n"
            "\"name, \"\"q\"\"\",2,,,,,2.0,1,\"a\nb\"\n");
  // After two writes the directory holds a single entry, so no temporary file is left beside the
  // result.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A directory that does not exist is not created; the write fails with an Error.
  EXPECT_THROW(dump_train_data_summary(*data, (dir / "missing").string(), logging::LoggerArg::discard()),
               Error);
  // An empty directory names the working directory, not the root.
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(dump_train_data_summary(*data, "", logging::LoggerArg::discard()), "train_data_summary.csv");
  // The working directory belongs to the whole process, so it is put back before dir is deleted;
  // otherwise later tests would run in a directory that no longer exists.
  fs::current_path(was);
  fs::remove_all(dir);
}

}  // namespace dataset_summary_test

}  // namespace
}  // namespace vennelcore::report
