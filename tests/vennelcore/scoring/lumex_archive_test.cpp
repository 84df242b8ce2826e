// The K-LIME pipeline's input columns read from its model.ini, and the
// merge of an experiment's scoring archive into the interpretation's.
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

}  // namespace
}  // namespace vennelcore::scoring
