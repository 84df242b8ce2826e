/*
 * Checks the archive writer by reading its files back, and the path rules that keep entries below
 * the archive's top. Entries are added from memory, listed in the order of adding and written
 * uncompressed. Paths are built in two stages: check_entry_part judges a piece given by the
 * caller, join_entry_path puts pieces together, and check_entry_name judges the result.
 */
#include "vennelcore/vexo/archive/archive.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../archive_reader.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::vexo {
namespace {

using test_support::read_archive;
using test_support::ScratchDir;

TEST(PipelineArchive, EntriesAreStoredFromMemoryInOrder) {
  ScratchDir dir;
  const auto path = dir.path() / "p.vexo";
  {
    PipelineArchive ziph(path);
    ziph.add_entry("pipe/matrix-1", std::string("\x0a\x02\x01\x02", 4));
    ziph.add_entry("empty", "");
    ziph.add_entry("pipe/nested/pipeline.pb", "x");
    EXPECT_TRUE(ziph.contains("empty"));
    EXPECT_EQ(ziph.names(), (std::vector<std::string>{"pipe/matrix-1", "empty", "pipe/nested/pipeline.pb"}));
    // The archive is closed before read_archive opens the same path.
    ziph.close();
  }
  const auto entries = read_archive(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "pipe/matrix-1");
  EXPECT_EQ(entries[0].data, std::string("\x0a\x02\x01\x02", 4));
  EXPECT_EQ(entries[1].data, "");
  // In the ZIP format, method 0 means stored without compression.
  for (const auto& e : entries) EXPECT_EQ(e.method, 0) << e.name;
  // Nothing was staged next to the archive.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PipelineArchive, RefusesNamesOutsideItsTreeAndRepeats) {
  ScratchDir dir;
  PipelineArchive ziph(dir.path() / "p.vexo");
  ziph.add_entry("a/b", "1");
  // The last name is built with an explicit length, since a plain literal would end at its null
  // character and become just "a".
  for (const std::string& name :
       std::vector<std::string>{"", "/etc/passwd", "a/../../x", "..", "./a", "a/./b", "a//b", "a/", "a/b/..",
                                std::string("a\0b", 3)})
    EXPECT_THROW(ziph.add_entry(name, "2"), ValueError) << name;
  try {
    ziph.add_entry("a/b", "2");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Entry name 'a/b' is already in the pipeline archive");
  }
  try {
    ziph.add_entry("d/../x", "2");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(
        e.what(),
        "Entry name 'd/../x' holds a '.' or '..' part: the pipeline archive only takes names below its top");
  }
  // Refused entries leave no trace: after all these attempts a/b is still the single name.
  EXPECT_EQ(ziph.names().size(), 1u);
}

TEST(EntryPaths, JoinAndPartChecks) {
  EXPECT_EQ(join_entry_path("", "m"), "m");
  EXPECT_EQ(join_entry_path("pipe", "m"), "pipe/m");
  EXPECT_EQ(join_entry_path("pipe/", "m"), "pipe/m");
  // An absolute second part is not taken as the whole path: the result is
  // refused as an entry name instead.
  EXPECT_EQ(join_entry_path("pipe", "/etc"), "pipe//etc");
  EXPECT_THROW(check_entry_name(join_entry_path("pipe", "/etc")), ValueError);

  // A part may be empty or end in a slash, unlike an entry name, because join_entry_path handles
  // both.
  for (const char* ok : {"", "pipe", "pipe/", "predict_1/fold_0", "xgb_3.model"})
    EXPECT_NO_THROW(check_entry_part(ok, "pwd")) << ok;
  // Backslashes are refused as well, even inside a plain name such as the last one.
  for (const char* bad : {"/tmp", "..", "../x", "a/../b", "a//b", ".", "a/.", "a\\..\\b", "text_lin\\x"})
    EXPECT_THROW(check_entry_part(bad, "pwd"), ValueError) << bad;
  try {
    check_entry_part("/abs", "base_dir");
    FAIL();
  } catch (const ValueError& e) {
    // The message names the offending argument first and then repeats the reason given for entry
    // names.
    EXPECT_STREQ(
        e.what(),
        "base_dir='/abs' cannot be part of an entry name: Entry name '/abs' is absolute: the pipeline "
        "archive only takes names relative to its top");
  }
}

}  // namespace
}  // namespace vennelcore::vexo
