// An archive written anew to replace one of its entries keeps the others as
// they were: a private file stays private, a script runnable and a folder a
// folder, as `unzip` makes them under the usual umask.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/storage/storage_test_util.h"
#include "vennelcore/storage/zip_replace.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/system/command.h"

namespace vennelcore::storage {
namespace {

namespace fs = std::filesystem;

// "d755", "-600", ... of every path unpacked from `archive` (umask 022).
std::map<std::string, std::string> unpacked_modes(const fs::path& archive, const fs::path& into) {
  const auto r = system::run_command(
      {"/bin/sh", "-c", "umask 022 && /usr/bin/unzip -q \"$0\" -d \"$1\"", archive.string(), into.string()});
  EXPECT_TRUE(r.ok()) << r.err;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(into)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%c%03o", S_ISDIR(st.st_mode) ? 'd' : '-', st.st_mode & 0777);
    out[fs::relative(e.path(), into).string()] = mode;
  }
  return out;
}

class ZipRewrite : public testing::StorageTest {};

TEST_F(ZipRewrite, ReplacingAnEntryKeepsTheModesOfTheOthers) {
  const fs::path src = dir_ / "src";
  fs::create_directories(src / "pkg" / "private");
  std::ofstream(src / "pkg" / "model.pickle") << "model";
  std::ofstream(src / "pkg" / "run.sh") << "#!/bin/sh\n";
  std::ofstream(src / "summary.zip") << "summary";
  fs::permissions(src / "pkg", fs::perms(0755));
  fs::permissions(src / "pkg" / "private", fs::perms(0700));
  fs::permissions(src / "pkg" / "model.pickle", fs::perms(0600));
  fs::permissions(src / "pkg" / "run.sh", fs::perms(0755));
  fs::permissions(src / "summary.zip", fs::perms(0600));
  const fs::path archive = dir_ / "scorer.zip";
  {
    ZipWriter zip(archive);
    for (const char* name : {"pkg", "pkg/private", "pkg/model.pickle", "pkg/run.sh"}) zip.add_path(src / name, name);
    zip.close();
  }
  zip_replace_entry(archive, src / "summary.zip", "pkg/summary.zip");
  zip_replace_entry(archive, src / "summary.zip", "pkg/summary.zip");
  EXPECT_EQ(unpacked_modes(archive, dir_ / "out"), (std::map<std::string, std::string>{
                                                       {"pkg", "d755"},
                                                       {"pkg/private", "d700"},
                                                       {"pkg/model.pickle", "-600"},
                                                       {"pkg/run.sh", "-755"},
                                                       {"pkg/summary.zip", "-600"},
                                                   }));
}

// A replacement that fails part-way (the new file cannot be read, or an entry
// of the archive cannot) leaves the archive exactly as it was: no entry of it
// is lost, the one to be replaced included.
TEST_F(ZipRewrite, AFailedReplacementLeavesTheArchiveAsItWas) {
  const fs::path src = dir_ / "src";
  fs::create_directories(src);
  std::ofstream(src / "a.txt") << "first entry";
  std::ofstream(src / "b.txt") << "second entry";
  std::ofstream(src / "report.docx") << "the earlier report";
  std::ofstream(src / "new.docx") << "the new report";
  const fs::path archive = dir_ / "summary.zip";
  const auto make_archive = [&] {
    ZipWriter zip(archive);
    for (const char* name : {"a.txt", "b.txt", "report.docx"}) zip.add_path(src / name, name);
    zip.close();
  };
  // The local header of b.txt, the second member, says that its data begin past the archive's end.
  const auto break_second_member = [&] {
    std::string bytes = testing::read_all(archive);
    const std::size_t second = bytes.find("PK\x03\x04", 1);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 28] = '\xff';  // the length of its extra field
    bytes[second + 29] = '\xff';
    testing::write_all(archive, bytes);
  };
  struct Case {
    const char* what;
    bool broken_member;
    const char* source;
  };
  const Case cases[] = {
      {.what = "a new file that cannot be read", .broken_member = false, .source = "missing.docx"},
      {.what = "an entry that cannot be read", .broken_member = true, .source = "new.docx"},
  };
  for (const Case& c : cases) {
    make_archive();
    if (c.broken_member) break_second_member();
    const std::string before = testing::read_all(archive);
    EXPECT_THROW(zip_replace_entry(archive, src / c.source, "report.docx"), OSError) << c.what;
    EXPECT_EQ(testing::read_all(archive), before) << c.what;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "src") left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"summary.zip"}) << c.what << ": a temporary was left behind";
  }
}

}  // namespace
}  // namespace vennelcore::storage
