// The report's validation section: when the scheme is drawn, how many
// validation datasets are counted, and the argument records that fail.
#include "vennelcore/report/sections/validation_information.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/error_message.h"

namespace vennelcore::report {
namespace {

namespace fs = std::filesystem;

TEST(ValidationSection, PictureRuleAndCount) {
  const fs::path images = fs::temp_directory_path() / ("vz_validation_" + std::to_string(::getpid()));
  fs::create_directories(images);
  struct Case {
    const char* args;
    bool drawn;
    const char* count;
  };
  const Case cases[] = {
      {.args = R"({"valid_data": "v.csv", "only_first_fold_model": true, "fold_reps": 3, "num_folds": 5})",
       .drawn = false,
       .count = "1"},
      {.args = R"({"time_column": "t", "valid_data": null, "only_first_fold_model": true, "fold_reps": 3})",
       .drawn = false,
       .count = "3"},
      {.args = R"({"only_first_fold_model": true, "fold_reps": 1, "num_folds": 5})",
       .drawn = false,
       .count = "1"},
      {.args = R"({"only_first_fold_model": true, "fold_reps": 3, "num_folds": 5})",
       .drawn = true,
       .count = "3"},
      {.args = R"({"only_first_fold_model": 1, "fold_reps": 3, "num_folds": 5})",
       .drawn = true,
       .count = "3"},
      {.args = R"({"only_first_fold_model": false, "fold_reps": 2, "num_folds": 5})",
       .drawn = false,
       .count = "10"},
      // A non-empty text is true for the count, not for the picture.
      {.args = R"({"only_first_fold_model": "yes", "fold_reps": 3, "num_folds": 5})",
       .drawn = false,
       .count = "3"},
      {.args = R"({"time_column": "t", "only_first_fold_model": true, "fold_reps": null})",
       .drawn = false,
       .count = "None"},
  };
  for (const auto& c : cases) {
    fs::remove(images / "internal_validation.png");
    const ValidationInformation v(parse_py_json(c.args), images.string());
    EXPECT_EQ(py_repr(v._num_validation_datasets), c.count) << c.args;
    EXPECT_EQ(fs::exists(images / "internal_validation.png"), c.drawn) << c.args;
    EXPECT_EQ(py_repr(v._plots), c.drawn ? "{'internal_validation': {'desc': 'Internal Validation Schema', "
                                           "'filename': 'internal_validation', "
                                           "'relative_path': 'images/internal_validation.png'}}"
                                         : "{}")
        << c.args;
  }
  // The count needs numbers; an empty record fails there too.
  EXPECT_THROW(ValidationInformation(parse_py_json(R"({"only_first_fold_model": false, "fold_reps": null,
                                                       "num_folds": 5})"),
                                     images.string()),
               TypeError);
  EXPECT_THROW(ValidationInformation(Value::dict(), images.string()), TypeError);
  // A picture without a number of folds fails in the drawing's arithmetic,
  // and nothing is drawn.
  fs::remove(images / "internal_validation.png");
  const auto drawn = [&](const char* folds) {
    return [&, folds] {
      ValidationInformation(
          parse_py_json(std::string(R"({"only_first_fold_model": true, "fold_reps": 3, "num_folds": )") + folds +
                        "}"),
          images.string());
    };
  };
  EXPECT_EQ(test_support::message_of<ZeroDivisionError>(drawn("0")), "division by zero");
  EXPECT_EQ(test_support::message_of<TypeError>(drawn("null")),
            "unsupported operand type(s) for -: 'NoneType' and 'int'");
  EXPECT_FALSE(fs::exists(images / "internal_validation.png"));
  fs::remove_all(images);
}

}  // namespace
}  // namespace vennelcore::report
