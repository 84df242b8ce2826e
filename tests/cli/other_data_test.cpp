// `vennel experiment` with validation and test files holding a value the
// training data rule out: the run is refused before any model is trained,
// the console naming the file, the column, the row and the value, rather
// than the training column turning into text or losing its dates.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_support.h"

namespace {

using vennel::cli_test::Outcome;
using vennel::cli_test::script;

// all.csv: 400 rows of a real a, an integer n, a date d and a text target y;
// train.csv the first 200, valid.csv the next 120 and test.csv the last 80,
// each with the header. `edit` (an awk program over valid.csv or test.csv,
// fields split on commas) then spoils one cell.
std::string other_data_files() {
  return "awk 'BEGIN { print \"a,n,d,y\"; for (i = 1; i <= 400; i++) printf \"%.3f,%d,2020-%02d-%02d,%s\\n\", "
         "(i * 37 % 101) / 101, i % 7, 1 + i % 12, 1 + i % 28, (i * 37 % 101 > 50 ? \"yes\" : \"no\") }' "
         ">all.csv && head -n 201 all.csv >train.csv && "
         "(head -n 1 all.csv && sed -n 202,321p all.csv) >valid.csv && "
         "(head -n 1 all.csv && tail -n 80 all.csv) >test.csv && "
         "export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data TORVANE_MAX_CORES=2";
}

std::string spoil(const std::string& file, const std::string& awk) {
  return "awk -F, -v OFS=, '" + awk + " { print }' " + file + " >x.csv && mv x.csv " + file;
}

TEST(CliOtherData, AValueTheTrainingDataRuleOutIsRefusedByFileColumnRowAndValue) {
  const std::string run =
      "$V experiment --train train.csv --valid valid.csv --test test.csv -y y --classification --seed 1 "
      "--accuracy 1 --time 1 --interpretability 10";
  const struct {
    const char* what;
    std::string edit;
    std::string message;
  } cases[] = {
      // Text among the validation numbers would make the training column text.
      {"text in a numeric validation column", spoil("valid.csv", "NR == 6 { $1 = \"abc\" }"),
       "/valid.csv) hold 'abc' in column 'a', row 5, where the training data hold numbers"},
      {"a test date in another format", spoil("test.csv", "NR == 8 { $3 = \"03/15/2017\" }"),
       "/test.csv) hold '03/15/2017' in column 'd', row 7, which does not read as a date in the "
       "training data's format '%Y-%m-%d'"},
      // The row is the file's though the row without a target has left the validation data.
      {"a validation date out of range after a row without a target",
       spoil("valid.csv", "NR == 3 { $4 = \"\" } NR == 5 { $3 = \"1500-03-01\" }"),
       "/valid.csv) hold '1500-03-01' in column 'd', row 4, a date outside the range the "
       "engine represents"},
      {"a test date past the range", spoil("test.csv", "NR == 41 { $3 = \"9999-12-31\" }"),
       "/test.csv) hold '9999-12-31' in column 'd', row 40, a date outside the range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = script(other_data_files() + " && " + c.edit + " && " + run + "; echo status=$?");
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    // The file is named by its absolute path.
    EXPECT_NE(r.err.find(std::string("The ") + (c.message.starts_with("/valid") ? "validation" : "test") + " data (/"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Refused in the data checks: no model was fitted.
    EXPECT_EQ(r.out.find("validation score"), std::string::npos) << r.out;
  }
}

}  // namespace
