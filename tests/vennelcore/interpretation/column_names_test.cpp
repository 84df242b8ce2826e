#include "vennelcore/interpretation/column_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::interpretation {
namespace {

framekit::Frame frame_of(const std::vector<std::string>& names) {
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < names.size(); ++j)
    cols.push_back(framekit::Column::from_vector(std::vector<std::int64_t>{static_cast<std::int64_t>(j)}));
  return framekit::Frame(std::move(cols), names);
}

// Which column of the frame each wanted name finds (-1 for none).
TEST(InterpretationColumnNames, FindsAColumnByItsOwnNameFirstThenByTheEngines) {
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    int found;
  };
  for (const Case& c : {
           Case{.names = {"Sepal.Length", "Petal.Width"}, .wanted = "Petal_Width", .found = 1},
           Case{.names = {"Sepal.Length", "Petal.Width"}, .wanted = "Petal.Width", .found = 1},
           Case{.names = {"Sepal.Length", "Petal.Width"}, .wanted = "Sepal_Width", .found = -1},
           // The engine's name of the second is "a_b_": a repeat takes a suffix.
           Case{.names = {"a.b", "a:b"}, .wanted = "a_b_", .found = 1},
           // An own name wins over another column's engine name.
           Case{.names = {"a.b", "a_b"}, .wanted = "a_b", .found = 1},
       }) {
    const auto j = find_engine_column(frame_of(c.names), c.wanted);
    EXPECT_EQ(j ? static_cast<int>(*j) : -1, c.found) << c.wanted;
  }
  EXPECT_THROW(engine_column_index(frame_of({"x.1"}), "y"), std::exception);
}

TEST(InterpretationColumnNames, RowsUnderTheEnginesNamesOrBoth) {
  const framekit::Frame rows = frame_of({"Cl.thickness", "Mitoses", "Bare.nuclei"});
  EXPECT_EQ(engine_names(rows.names()), (std::vector<std::string>{"Cl_thickness", "Mitoses", "Bare_nuclei"}));
  EXPECT_EQ(with_engine_names(rows).names(), engine_names(rows.names()));
  const framekit::Frame both = with_both_names(rows);
  EXPECT_EQ(both.names(), (std::vector<std::string>{"Cl.thickness", "Mitoses", "Bare.nuclei", "Cl_thickness",
                                                    "Bare_nuclei"}));
  EXPECT_EQ(both.column("Bare_nuclei").get(0).as_int(), 2);
  // "a_b" is the first column's engine name and the second's own.
  try {
    with_both_names(frame_of({"a.b", "a_b"}));
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("the columns 'a.b' and 'a_b' both go by the name 'a_b'"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace vennelcore::interpretation
