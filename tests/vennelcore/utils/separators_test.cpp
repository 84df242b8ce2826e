/*
 * Fixes the separator characters, the check that keeps them distinct, and the text forms of the
 * tuning levels. The shipped values are compared literally, so changing a character has to be
 * matched here. The collision check is then run on made-up sets, both good and bad.
 */
#include "vennelcore/utils/separators.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"

namespace vs = vennelcore::utils;

TEST(Separators, ValuesAndLists) {
  // Starting from a std::string makes each + append a character; adding bare chars would sum their
  // codes.
  EXPECT_EQ(std::string(1, vs::varimp_sep) + vs::csv_sep + vs::xgbdump1 + vs::orig_feat_prefix +
                vs::gene_id_postfix + vs::extra_prefix + vs::col_sep + vs::san_sep,
            "|,=:_.~_");
  EXPECT_EQ(std::string(vs::can_t_haves.begin(), vs::can_t_haves.end()), "|,=][<\t\r\n");
  EXPECT_EQ(vs::can_t_haves_text, "|,=][<\t\r\n");
  // gene_id_postfix is not a separate entry among these four marks, so its equality with san_sep
  // below is no collision.
  EXPECT_EQ(std::string(vs::ours.begin(), vs::ours.end()), ":.~_");
  // gene_id_postfix shares san_sep's character and the module still loads.
  EXPECT_EQ(vs::gene_id_postfix, vs::san_sep);
  EXPECT_NO_THROW(vs::check_separators());
}

TEST(Separators, CheckRefusesCollidingMarks) {
  struct Case {
    const char* name;
    std::array<char, 4> marks;
    bool ok;
  };
  // Each refused row changes one mark, so that it equals either a forbidden character or another
  // mark.
  const Case cases[] = {
      {"shipped values", vs::ours, true},
      {"col_sep set to csv_sep", {':', '.', ',', '_'}, false},
      {"col_sep set to a newline", {':', '.', '\n', '_'}, false},
      {"extra_prefix equal to orig_feat_prefix", {':', ':', '~', '_'}, false},
      {"san_sep set to '['", {':', '.', '~', '['}, false},
      {"other distinct marks", {'#', '.', '~', '-'}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ok) {
      EXPECT_NO_THROW(vs::check_marks_distinct(c.marks, vs::can_t_haves));
    } else {
      try {
        vs::check_marks_distinct(c.marks, vs::can_t_haves);
        ADD_FAILURE() << "no error";
      } catch (const vennelcore::AssertionError& e) {
        EXPECT_STREQ(e.what(), "must be different");
      }
    }
  }
}

TEST(Separators, RepeatedForbiddenCharacterIsRefused) {
  // The marks are distinct here; the second '|' shows that repeats within the forbidden list are
  // refused too.
  const std::array<char, 3> forbidden = {'|', ',', '|'};
  EXPECT_THROW(vs::check_marks_distinct(vs::ours, forbidden), vennelcore::AssertionError);
}

TEST(TuneLevel, MembersValuesAndTextForms) {
  ASSERT_EQ(vs::tune_levels.size(), 2u);
  EXPECT_EQ(vs::tune_levels[0], vs::TuneLevel::SMALL);
  EXPECT_EQ(vs::tune_levels[1], vs::TuneLevel::LARGE);
  EXPECT_EQ(static_cast<int>(vs::TuneLevel::SMALL), 1);
  EXPECT_EQ(static_cast<int>(vs::TuneLevel::LARGE), 2);
  EXPECT_EQ(vs::to_string(vs::TuneLevel::SMALL), "TuneLevel.SMALL");
  EXPECT_EQ(vs::to_string(vs::TuneLevel::LARGE), "TuneLevel.LARGE");
  EXPECT_EQ(vs::tune_level_file_tag(vs::TuneLevel::LARGE), "tunelevel.large");
  // The cast compiles for a number without a member, so to_string has to refuse it at run time.
  EXPECT_THROW(vs::to_string(static_cast<vs::TuneLevel>(3)), vennelcore::ValueError);
}
