#include "vennelcore/logging/anonymize.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"

namespace vennelcore::logging {
namespace {

struct AnonymizeCase {
  const char* in;
  const char* out;
};

TEST(Anonymize, StringMaskKeepsShape) {
  const AnonymizeCase cases[] = {
      {"Hello, World 2019!", "Xxxxx, Xxxxx 5055!"},
      {"Z\xC3\xBCrich", "XUxxxx"},  // one character, one "U", whatever its width in bytes
      {"\x7F", "U"},                // delete is outside 0-126
      {"a\tb\nc", "x\tx\nx"},
      {"\xE2\x82\xAC 5", "U 5"},
      {"\xFF", "U"},  // a stray byte counts as one character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize_string(c.in), c.out) << c.in;
}

TEST(Anonymize, MessageSpansAndKeyLists) {
  const AnonymizeCase cases[] = {
      {"Column <<<Price 2019>>> is constant", "Column <anonymized>Xxxxx 5055</> is constant"},
      {"a <<<>>> b", "a  b"},
      {"<<<%s>>>", "<<<%s>>>"},
      {"<<<%d>>>", "<<<%d>>>"},
      {"<<<%>>>", "<<<%>>>"},
      {"<<<%ss>>>", "<anonymized>%xx</>"},
      {"<<<a>>>", "<anonymized>x</>"},
      {"<<<5>>>", "<anonymized>5</>"},
      {"<<<a>>> and <<<B>>>", "<anonymized>x</> and <anonymized>X</>"},
      {"<<<open but never closed", "<<<open but never closed"},
      {"['Age', 'Name'] not in index", "<anonymized>'Xxx', 'Xxxx'</> <= KeyError (not in index)"},
      {"[] not in index", ""},
      {"[%s] not in index", "<<<%s>>> <= KeyError (not in index)"},
      {"see [1] and ['B'] not in index", "see <anonymized>5] xxx ['X'</> <= KeyError (not in index)"},
      {"no markers at all", "no markers at all"},
      {"a\r<<<x\ry>>>", "a\r<anonymized>x\rx</>"},
      // A key list never spans lines.
      {"[a\nb] not in index", "[a\nb] not in index"},
      {"x [a] [b\n[c] not in index [d", "x [a] [b\n<anonymized>x</> <= KeyError (not in index) [d"},
  };
  for (const auto& c : cases) EXPECT_EQ(anonymize_message(c.in), c.out) << c.in;
}

// A datum that holds a line feed must not reach the anonymised log in clear.
TEST(Anonymize, UnmarkedMessagesKeepTheDataAndDropTheMarks) {
  const AnonymizeCase cases[] = {
      {"Column <<<Price 2019>>> is constant", "Column Price 2019 is constant"},
      {"for feature <<<Expenses>>> (AUC: 0.59)\nand <<<'a\nb'>>>",
       "for feature Expenses (AUC: 0.59)\nand 'a\nb'"},
      {"a <<<>>> b", "a  b"},
      {"<<<open but never closed", "<<<open but never closed"},
      {"['Age'] not in index", "['Age'] not in index"},
  };
  for (const auto& c : cases) EXPECT_EQ(unmark_message(c.in), c.out) << c.in;
}

TEST(Anonymize, MarkedDatumAcrossLineFeedIsMasked) {
  EXPECT_EQ(anonymize_message("v <<<Bob\nSmith>>> then <<<X1>>>"),
            "v <anonymized>Xxx\nXxxxx</> then <anonymized>X5</>");
}

TEST(Anonymize, FileHeadEncodingsAndLineCounts) {
  auto dir = testing::fresh_dir("head");
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "line " + std::to_string(i) + "\n";
  auto f30 = write("thirty.csv", thirty);
  std::string eleven;
  for (int i = 0; i <= 10; ++i) eleven += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(get_file_head(f30), eleven);
  EXPECT_EQ(get_file_head(f30, 0), "line 0\n");
  EXPECT_EQ(get_file_head(f30, -1), "");
  EXPECT_EQ(get_file_head(write("empty.csv", "")), "");
  EXPECT_EQ(get_file_head(write("crlf.csv", "a,b\r\nc\rd\n"), 5), "a,b\nc\nd\n");
  // UTF-8 with a byte-order mark keeps it; masked it is one "U".
  auto bom = get_file_head(write("bom.csv", "\xEF\xBB\xBFx\n"));
  EXPECT_EQ(bom, "\xEF\xBB\xBFx\n");
  EXPECT_EQ(anonymize_string(bom), "Ux\n");
  // Not UTF-8 but Windows-1252: 0xE9 is "é".
  EXPECT_EQ(get_file_head(write("latin.csv", "caf\xE9\n")), "caf\xC3\xA9\n");
  // 0x81 is undefined in Windows-1252: code page 500 reads it (as "a").
  EXPECT_EQ(get_file_head(write("ebcdic.csv", "\x81\xE9")), "aZ");
  // Only the head is judged: a byte that is not UTF-8 far below it does not
  // turn the head into Windows-1252 (nor is the whole file read).
  auto late = write("late.csv", "caf\xC3\xA9\n" + thirty + std::string(size_t(3) << 20, 'z') + "\xE9\n");
  EXPECT_EQ(get_file_head(late, 1), "caf\xC3\xA9\nline 0\n");
  // One endless line gives its first MiB; a character cut there is dropped.
  auto endless = write("endless.csv", std::string((size_t(1) << 20) - 1, 'a') + "\xC3\xA9" + "tail");
  EXPECT_EQ(get_file_head(endless), std::string((size_t(1) << 20) - 1, 'a'));
  EXPECT_EQ(text_head("a\nb\nc\n", 1), "a\nb\n");
  EXPECT_THROW(get_file_head(dir / "missing.csv"), FileNotFoundError);
  EXPECT_THROW(get_file_head(dir), OSError);
}

}  // namespace
}  // namespace vennelcore::logging
