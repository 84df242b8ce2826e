// The K-LIME pipeline's input columns read from its model.ini, and the
// merge of an experiment's scoring archive into the interpretation's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/scoring/lumex_archive.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/system/command.h"

namespace vennelcore::scoring {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  const fs::path dir = models::testing::scratch_dir() / "lumex_archive";
  fs::create_directories(dir);
  return dir / name;
}

fs::path archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path p = scratch(name);
  storage::ZipWriter zip(p);
  for (const auto& [n, d] : entries) zip.add_bytes(n, d);
  zip.close();
  return p;
}

std::vector<std::string> columns_of(const std::string& ini) {
  return load_vexo_columns(archive("klime_vexo.zip", {{"other.bin", "x"}, {"model.ini", ini}}).string());
}

TEST(LumexArchive, ColumnsOfModelIniInTheirDialect) {
  using V = std::vector<std::string>;
  EXPECT_EQ(columns_of("[columns]\nAge\nincome\nmodel_pred\nCity:Name\n"), (V{"Age", "income", "City:Name"}));
  EXPECT_EQ(columns_of("[columns]\r\na = 1\r\nb=2=3\r\nmodel_pred\r\n"), (V{"a", "b"}));
  EXPECT_EQ(columns_of("[columns]\nmodel_pred"), V{});
  EXPECT_EQ(columns_of("[columns]\nAge\n# note\n\n; more\nage\na # b\nmodel_pred\n[other]\nx\n"),
            (V{"Age", "age", "a # b"}));
  EXPECT_EQ(columns_of("[DEFAULT]\nz\na\n[columns]\na\nmodel_pred\nb\n"), (V{"a", "b", "z"}));
  EXPECT_EQ(columns_of("[columns]\nModel_Pred\nmodel_pred\nv = 1\n  more of v\n"), (V{"Model_Pred", "v"}));
  // A header ends at the line's last "]"; "[]" is no header but a name.
  EXPECT_EQ(columns_of("[columns] of the model\n[]\nmodel_pred\n"), (V{"[]"}));
  // Continuation is relative to the name line's own indent: names indented alike are names.
  EXPECT_EQ(columns_of("[columns]\n  a\n  v = 1\n    more of v\n  b\n\tmodel_pred\n"), (V{"a", "v", "b"}));
  // What breaks the dialect, or lacks what the reader needs.
  for (const char* bad : {"\xEF\xBB\xBF[columns]\nmodel_pred\n", "a\n[columns]\nmodel_pred\n",
                          "[columns]\na\na\nmodel_pred\n", "[columns]\n= 1\nmodel_pred\n",
                          "[columns]\na\n  b\nmodel_pred\n", "[columns]\nmodel_pred\n[columns]\n",
                          "[ columns ]\nmodel_pred\n", "[columns]\nModel_Pred\n", "[columns]\nok\n\xff\n"})
    EXPECT_THROW(columns_of(bad), ValueError) << bad;
  EXPECT_THROW(
      load_vexo_columns(archive("nested.zip", {{"x/model.ini", "[columns]\nmodel_pred\n"}}).string()),
      ValueError);
  EXPECT_THROW(load_vexo_columns(scratch("missing.zip").string()), ValueError);
}

TEST(LumexArchive, MergeAppendsTheExperimentsEntriesAndRefusesUnsafeOrRepeatedNames) {
  const fs::path target =
      archive("scorer.zip", {{"scoring-pipeline-lumex/", ""}, {"scoring-pipeline-lumex/a", "A"}});
  const fs::path experiment = archive("exp.zip", {{"scoring-pipeline/", ""}, {"scoring-pipeline/b", "B"}});
  merge_scoring_archives(target, experiment);
  const auto list = system::run_command({"/usr/bin/unzip", "-Z1", target.string()});
  ASSERT_TRUE(list.ok()) << list.err;
  EXPECT_EQ(list.out,
            "scoring-pipeline-lumex/\nscoring-pipeline-lumex/a\nscoring-pipeline/\nscoring-pipeline/b\n");
  EXPECT_EQ(system::run_command({"/usr/bin/unzip", "-p", target.string(), "scoring-pipeline/b"}).out, "B");

  // A second merge would list the experiment's entries twice: refused, the archive unchanged.
  const auto before = fs::file_size(target);
  EXPECT_THROW(merge_scoring_archives(target, experiment), ValueError);
  for (const char* name : {"/etc/passwd", "../up", "a/../../b", "a\\b"})
    EXPECT_THROW(merge_scoring_archives(target, archive("bad.zip", {{name, "x"}})), ValueError) << name;
  EXPECT_EQ(fs::file_size(target), before);

  // No interpretation archive yet (the class gate skipped its build): the experiment's alone.
  const fs::path fresh = scratch("fresh.zip");
  fs::remove(fresh);
  merge_scoring_archives(fresh, experiment);
  EXPECT_EQ(system::run_command({"/usr/bin/unzip", "-Z1", fresh.string()}).out,
            "scoring-pipeline/\nscoring-pipeline/b\n");
}

// The interpretation archive's own entries unpack as they were made; the
// copied ones as entries written anew: folders folders, files the owner's
// alone, whatever their mode was.
TEST(LumexArchive, MergeKeepsTheTargetsModesAndWritesCopiesAnew) {
  struct Member {
    std::string name;
    std::uint32_t mode;
    std::string unpacked;
  };
  const std::vector<Member> own = {{"scoring-pipeline-lumex/", S_IFDIR | 0755, "d755"},
                                   {"scoring-pipeline-lumex/run_example.sh", S_IFREG | 0755, "-755"},
                                   {"scoring-pipeline-lumex/m/", S_IFDIR | 0700, "d700"},
                                   {"scoring-pipeline-lumex/m/klime_vexo.zip", S_IFREG | 0600, "-600"}};
  const std::vector<Member> added = {{"scoring-pipeline/", S_IFDIR | 0755, "d775"},
                                     {"scoring-pipeline/fitted_model.pickle", S_IFREG | 0600, "-600"},
                                     {"scoring-pipeline/run_example.sh", S_IFREG | 0755, "-600"},
                                     {"scoring-pipeline/README.txt", S_IFREG | 0644, "-600"}};
  const auto make = [](const std::string& name, const std::vector<Member>& members) {
    const fs::path p = scratch(name);
    storage::ZipWriter zip(p);
    for (const Member& m : members)
      zip.add_bytes(m.name, m.name.ends_with('/') ? "" : m.name, {.mode = m.mode, .mtime = std::nullopt});
    zip.close();
    return p;
  };
  const fs::path target = make("modes.zip", own);
  merge_scoring_archives(target, make("modes_exp.zip", added));
  // Each copy is dated the ZIP epoch, not the time of the merge, so that the
  // same archives merge to the same bytes.
  const auto listed = system::run_command({"/usr/bin/unzip", "-Z", "-T", target.string()});
  ASSERT_TRUE(listed.ok()) << listed.err;
  for (const Member& m : added) {
    const auto at = listed.out.find(" " + m.name + "\n");
    ASSERT_NE(at, std::string::npos) << listed.out;
    const std::string line = listed.out.substr(listed.out.rfind('\n', at) + 1, at - listed.out.rfind('\n', at));
    EXPECT_NE(line.find(" 19800101.000000 "), std::string::npos) << line;
  }
  const fs::path out = scratch("modes_out");
  fs::remove_all(out);
  const auto r = system::run_command(
      {"/bin/sh", "-c", "umask 022 && /usr/bin/unzip -q \"$0\" -d \"$1\"", target.string(), out.string()});
  ASSERT_TRUE(r.ok()) << r.err;
  for (const auto* list : {&own, &added})
    for (const Member& m : *list) {
      struct stat st {};
      ASSERT_EQ(::lstat((out / m.name).c_str(), &st), 0) << m.name;
      char mode[8];
      std::snprintf(mode, sizeof mode, "%c%03o", S_ISDIR(st.st_mode) ? 'd' : '-', st.st_mode & 0777);
      EXPECT_EQ(mode, m.unpacked) << m.name;
    }
}

}  // namespace
}  // namespace vennelcore::scoring
