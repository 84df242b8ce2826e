// `cmake --install` lays the programs out under a prefix from which they run
// wherever it is moved: no program or library resolves a library into the
// build tree or misses one, the installed vennel finds its templates
// relative to itself, and the vexo-runtime of the vexo.zip it writes scores
// in an empty folder with no library search path set.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::slurp;

TEST(CliInstall, InstalledProgramsRunFromAMovedPrefixWithoutTheBuildTree) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_install_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string cmd =
      "bash " VENNEL_SOURCE_DIR "/tests/cli/install_run.sh " VENNEL_BINARY_DIR " " VENNEL_SOURCE_DIR " '" +
      dir.string() + "' >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  const std::string logs =
      slurp(dir / "install.log") + slurp(dir / "experiment.log") + slurp(dir / "report.log");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err << "\n" << logs;
  for (const char* f : {"bin: forkwell\nbin: interp-backend\nbin: vennel\nbin: vexo-runtime\n",
                        "interp-backend starts\n", "vexo-runtime starts\n", "vennel starts\n",
                        "archive: README\narchive: example.csv\narchive: pipeline.vexo\n"
                        "archive: vexo-runtime\n",
                        "scored every example row\ncolumns: y\n", "report from the installed templates\n"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out;
  for (const char* f : {"MISSING", "BUILD TREE", "BUILD PATH", "has a search path", "vexo-runtime links"})
    EXPECT_EQ(out.find(f), std::string::npos) << f << "\n" << out;
  // The four programs, the four libraries, the runtime template's copy and
  // the wheel's extension, libraries and two programs at least.
  const auto at = out.find("elf files checked: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(std::stoi(out.substr(at + 19)), 15) << out;
}

}  // namespace
