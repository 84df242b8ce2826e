// The template folders' trust rule, as a second local user meets it: a
// folder, or anything in it, that another user owns or that others can
// write to is refused naming the path; the user's own and root's pass.
#include "vennelcore/system/template_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/second_user.h"

namespace vennelcore::system {
namespace {

namespace fs = std::filesystem;

TEST(TemplateFolders, AFolderAnotherUserOwnsOrOthersCanWriteIsRefused) {
  const vennel_testing::SecondUser other("vennel_tpl_sys");
  if (!other) GTEST_SKIP() << "needs root, to make a second local user with useradd";
  const fs::path root = fs::temp_directory_path() / ("vz_tpl_trust_" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string refused;  // the path the message names, relative to the folder; empty: passes
  };
  const auto own = [&](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), other.uid(), other.gid()), 0); };
  const std::vector<Case> cases = {
      {.what = "the user's own folder", .spoil = [](const fs::path&) {}, .refused = ""},
      {.what = "another user's folder", .spoil = own, .refused = "."},
      {.what = "another user's file in it", .spoil = [&](const fs::path& d) { own(d / "sub" / "build.sh"); },
       .refused = "sub/build.sh"},
      {.what = "a folder all can write to",
       .spoil = [](const fs::path& d) { fs::permissions(d / "sub", fs::perms::others_write, fs::perm_options::add); },
       .refused = "sub"},
      {.what = "a file another group can write to",
       .spoil =
           [&](const fs::path& d) {
             ASSERT_EQ(::chown((d / "sub" / "build.sh").c_str(), 0, other.gid()), 0);
             fs::permissions(d / "sub" / "build.sh", fs::perms::group_write, fs::perm_options::add);
           },
       .refused = "sub/build.sh"},
      {.what = "a link to another user's file",
       .spoil =
           [&](const fs::path& d) {
             std::ofstream(d.parent_path() / "theirs") << "x";
             own(d.parent_path() / "theirs");
             fs::create_symlink(d.parent_path() / "theirs", d / "sub" / "link");
           },
       .refused = "sub/link"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    const fs::path dir = root / "templates";
    fs::create_directories(dir / "sub");
    fs::permissions(root, fs::perms::owner_all);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(dir / "sub", fs::perms::owner_all);
    std::ofstream(dir / "sub" / "build.sh") << "touch ran\n";
    c.spoil(dir);
    if (c.refused.empty()) {
      EXPECT_NO_THROW(check_template_folder(dir)) << c.what;
      continue;
    }
    try {
      check_template_folder(dir);
      ADD_FAILURE() << c.what << " passed";
    } catch (const OSError& e) {
      const fs::path named = c.refused == "." ? dir : dir / c.refused;
      EXPECT_NE(std::string(e.what()).find("refusing the template folder " + dir.string() + ": "),
                std::string::npos)
          << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(named.string() + " "), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A folder that is not there passes: its caller says it is missing.
  EXPECT_NO_THROW(check_template_folder(root / "missing"));
  fs::remove_all(root);
}

// Without a variable the shipped folders are the places searched, never the
// working directory.
TEST(TemplateFolders, TheShippedPlacesLieBesideTheProgram) {
  const fs::path program = fs::canonical("/proc/self/exe").parent_path();
  const auto places = shipped_template_places(kScorerTemplates);
  ASSERT_EQ(places.size(), 2U);
  EXPECT_EQ(places[1], program / "templates" / "vennel_scorer");
  EXPECT_EQ(shipped_template_places(kReportTemplates)[1], program / "templates" / "vennel_reportgen" / "templates");
  for (const auto& p : places) EXPECT_NE(p.parent_path(), fs::current_path());
}

}  // namespace
}  // namespace vennelcore::system
