// A credential given to `vennel experiment` in an override text, or in the
// site-wide override setting from the user file or the environment, reaches no
// console line and no file of the finished experiment: not its logs (the end-of-run process
// listing included), not its saved settings, not its archives, whatever
// their container. The experiment's directory is private to the owner.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_support.h"
#include "test_paths.h"

namespace {

using vennel::cli_test::slurp;


TEST(CliSecrets, AnOverriddenPasswordLeavesNoTraceInTheExperiment) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_secret_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string password = "pw" + std::to_string(::getpid()) + "Qx7";
  // Every file, read as it is and through each container an archive or an
  // object file may use; a hit prints the file's name.
  const std::string search =
      "for f in $(find data -type f); do "
      "{ cat \"$f\"; gzip -dc <\"$f\" 2>/dev/null; bzip2 -dc <\"$f\" 2>/dev/null; unzip -p \"$f\" 2>/dev/null; } "
      "| grep -a -q " +
      password + " && echo \"LEAK $f\"; done; ";
  // The same kind of text as the site-wide override setting, from the user
  // file and from the environment (which wins): each a credential of its own.
  std::ofstream(dir / "config.toml") << "config_overrides = 'forkwell_token = \"" << password << "F\"'\n";
  const std::string text =
      "echo a,b,y >train.csv && for i in $(seq 1 200); do echo $i,$((i % 7)),$((i % 3 == 0)) >>train.csv; done"
      " && export TORVANE_CONFIG_OVERRIDES=\"master_minio_secret_access_key = '" +
      password +
      "E'\" && TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data $V experiment --train train.csv -y y"
      " --seed 1 --accuracy 1 --time 1 --interpretability 8 --experiment-id sec"
      " --config-overrides 'redis_pwd = \"" +
      password +
      "\"'"
      " && $V config && " +
      search + "stat -c 'mode %a' data/vennel_experiment_sec && ls data/vennel_experiment_sec";
  const std::string cmd =
      "cd '" + dir.string() + "' && V='" VENNEL_BINARY_DIR "/vennel' && (" + text + ") >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt");
  const std::string err = slurp(dir / "err.txt");
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << err;
  // The run did finish and leave its logs and archives to search.
  for (const char* f : {"FINISHED", "config_overrides.pickle", "vennel_experiment_logs_sec.zip",
                        "vennel_experiment_summary_sec.zip"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out;
  EXPECT_EQ(out.find("LEAK"), std::string::npos) << out;
  // Nor the console of the run or of `vennel config`, where the two texts show masked.
  EXPECT_EQ((out + err).find(password), std::string::npos) << out << err;
  for (const char* shown : {"TORVANE_CONFIG_OVERRIDES = master_minio_secret_access_key = '**********'",
                            "config_overrides = forkwell_token = \"**********\""})
    EXPECT_NE((out + err).find(shown), std::string::npos) << shown << "\n" << out << err;
  EXPECT_NE(out.find("mode 700"), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
