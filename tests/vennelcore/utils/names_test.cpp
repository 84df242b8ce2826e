/*
 * Checks camel_to_snake against a table of inputs and exact outputs, including acronyms, digits,
 * line breaks and non-ASCII letters.
 */
#include "vennelcore/utils/names.h"

#include <gtest/gtest.h>

namespace vu = vennelcore::utils;

TEST(CamelToSnake, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The last capital of an acronym starts the next word: ROCCurve splits before Cu. An existing
  // underscore gets a second one in _Private.
  const Case cases[] = {
      {"CamelCase", "camel_case"},
      {"ROCCurve", "roc_curve"},
      {"getROCCurveData", "get_roc_curve_data"},
      {"Camel2Case", "camel2_case"},
      {"XGBoostModel", "xg_boost_model"},
      {"ABC", "abc"},
      {"already_snake", "already_snake"},
      {"", ""},
      {"A", "a"},
      {"Ab", "ab"},
      {"aB", "a_b"},
      {"CVTargetEncodeF", "cv_target_encode_f"},
      {"_Private", "__private"},
      // The dot of the first rule does not match a line break.
      {"x\nCase", "x\ncase"},
      {"Über", "über"},
      {"ÄpfelBaum", "äpfel_baum"},
  };
  for (const auto& c : cases) EXPECT_EQ(vu::camel_to_snake(c.in), c.out) << c.in;
}
