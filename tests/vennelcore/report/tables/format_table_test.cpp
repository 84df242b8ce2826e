// The report's table forms against pandas and python3-tabulate 0.8.9
// (tests/tools/make_report_tables.py): inferred column types, the Markdown
// pipe text byte for byte, and the DOCX map.
#include "vennelcore/report/tables/format_table.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {
namespace {

Value golden() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/report/tables.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_py_json(ss.str());
}

ReportTable frame_of(const Value& columns) {
  std::vector<ReportTable::Column> cols;
  for (const auto& c : columns.as_sequence()) {
    std::vector<Value> cells(c.at(1).as_sequence().begin(), c.at(1).as_sequence().end());
    cols.emplace_back(c.at(0).as_string(), std::move(cells));
  }
  return ReportTable(std::move(cols));
}

TEST(FormatTable, MatchesPandasAndTabulate) {
  const Value all = golden();
  for (const auto& [name, c] : all.as_dict()) {
    SCOPED_TRACE(name.as_string());
    const ReportTable df = frame_of(c.get(Value("columns")));
    for (std::size_t j = 0; j < df.num_columns(); ++j)
      EXPECT_EQ(dtype_name(df.dtype(j)), c.get(Value("dtypes")).at(static_cast<std::int64_t>(j)).as_string());
    EXPECT_EQ(format_table(df, "md").as_string(), c.get(Value("md")).as_string());
    EXPECT_EQ(py_json_dumps(format_table(df, "docx")), py_json_dumps(c.get(Value("docx"))));
  }
}

TEST(FormatTable, OtherOutputTypesGiveTheFrame) {
  const ReportTable df({{"a_b", {Value(1)}}});
  for (const char* type : {"MD", "Docx", "html", ""}) {
    const Value v = format_table(df, type);
    ASSERT_TRUE(v.is_object()) << type;
    EXPECT_EQ(v.as_object<ReportTable>()->names(), std::vector<std::string>{"a_b"});
  }
}

TEST(FormatTable, FramesRefuseColumnsOfDifferentLengths) {
  EXPECT_THROW(ReportTable({{"a", {Value(1)}}, {"b", {}}}), ValueError);
  EXPECT_EQ(markdown_table(ReportTable()), "");
}

}  // namespace
}  // namespace vennelcore::report
