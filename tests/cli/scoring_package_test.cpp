// The standalone scoring package an experiment builds when asked, kept by
// `vennel build-scoring-pipeline` and rebuilt with --force, then unpacked
// away from the experiment: its example, its batch scores against
// the engine's test predictions, its HTTP and TCP servers answering their
// clients on 127.0.0.1:9090, and no credential of the experiment inside it.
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


// The shell script does the work and prints one line per finding; the test only looks for those
// lines in the captured output. It therefore runs in a fixed order: make the folder, run the
// script, read its files into strings, delete the folder, then assert on the strings alone.
TEST(CliScoringPackage, UnpackedPackageScoresAsTheEngineInProcessOverHttpAndTcp) {
  // The process id keeps test processes that run at once in separate folders. Ids are reused, so
  // whatever an earlier process left under the same name is removed first.
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_scoring_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The script gets three arguments: the program, the scorer template and the working folder. The
  // shell opens both redirections before it starts bash, so the folder must exist by now. The
  // macros are string literals, joined to their neighbours at compile time.
  const std::string cmd = "bash " VENNEL_SOURCE_DIR "/tests/cli/scoring_package_run.sh " VENNEL_BINARY_DIR
                          "/vennel " VENNEL_BINARY_DIR "/templates/vennel_scorer '" +
                          dir.string() + "' >'" + (dir / "out.txt").string() + "' 2>'" +
                          (dir / "err.txt").string() + "'";
  // The result is a wait status, not an exit code, hence the WIFEXITED test before WEXITSTATUS
  // below; a run ended by a signal has no exit code to compare.
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  // These logs are only printed when a check fails and are never searched. They have to be read
  // here because the next statement deletes them.
  const std::string logs = slurp(dir / "build.log") + slurp(dir / "unpacked/scoring-pipeline/example.out") +
                           slurp(dir / "unpacked/scoring-pipeline/http_server.out") +
                           slurp(dir / "unpacked/scoring-pipeline/tcp_server.out");
  // Removal comes before the first assertion because a failed ASSERT returns from the test at once
  // and would leave the folder behind. No file under it can be read after this point.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err << "\n" << logs;
  for (const char* f :
       {"from the experiment: build.sh\nscorer.zip\nscoring-pipeline\n",
        "Scoring package kept: it exists already\n", "archive: build.sh\nscorer.zip\nscoring-pipeline\n",
        "pip cache files: 0\n", "example ran\n",
        "model modes: folder 600 wheel file 600 wheel 600 installed 600\n",
        "first package modes: model 600 wheel 600 script 755 folder 755\n",
        "answer alone on stdout: 1 1, override on stderr: 1\n", "single rows: 6\n", "columns: ['y.0', 'y.1'] ['y.0', 'y.1']\n",
        "largest difference: within 1e-6\n", "row equals batch: True\n",
        "contributions sum to margins: True\n", "infinity texts missing: True True\n", "extra column ignored: True\n",
        "spaced text row equals batch: True ",
        "mapping row equals list row: True True\n",
        "mapping row refused: the row has no value for the input column 'b'\n",
        "batch absent refused: the frame lacks the input columns 'b', 'c'\n",
        "batch text refused: the numeric input column 'b' holds 'oops' (row 1), which is no number\n",
        "row text refused: the numeric input column 'b' holds 'oops' (row 0), which is no number\n",
        "batch huge refused: the numeric input column 'b' holds 1e+300 (row 1), beyond the range of float32\n",
        "row huge refused: the numeric input column 'b' holds 1e+300 (row 0), beyond the range of float32\n",
        "batch wide digit refused: the numeric input column 'b' holds '\uff12' (row 1), which is no number\n",
        "row wide digit refused: the numeric input column 'b' holds '\uff12' (row 0), which is no number\n",
        "batch time refused: the numeric input column 'b' holds '2020-01-01 00:00:00' (row 0), which is no number\n",
        "row time refused: the numeric input column 'b' holds '2020-01-01 00:00:00' (row 0), which is no number\n",
        "batch empty refused: the frame has no rows to score\n",
        "batch repeated refused: the frame names the input column 'b' more than once\n",
        "csv repeated refused: the frame names the input column 'b' more than once\n",
        ", one per input column, got 4\n", "http server up\n",
        "http no key {\"id\": 9, \"error\": \"the row has no value for the input column 'b'\"}",
        "http batch {\"id\": 10, \"error\": \"the numeric input column 'b' holds 'oops' (row 0), which is "
        "no number\"}",
        "http row {\"id\": 11, \"error\": \"the numeric input column 'b' holds 'oops' (row 0), which is "
        "no number\"}",
        "http batch {\"id\": 10, \"error\": \"the numeric input column 'b' holds 1e+300 (row 0), beyond "
        "the range of float32\"}",
        "http row {\"id\": 11, \"error\": \"the numeric input column 'b' holds 1e+300 (row 0), beyond "
        "the range of float32\"}",
        "http batch {\"id\": 10, \"result\": [[", "http row {\"id\": 11, \"result\": [",
        "http too large 413\n", "http under slow clients {\"got\": 2}\n", "http slow clients cut 9\n",
        "http slow clients refused 0\n", "http form batch of 100 rows\n",
        "http chunked over the limit: HTTP/1.1 413 {\"error\": \"the request body is over the limit of 1000 bytes\"} "
        "HTTP/1.1 200 {\"got\": 2}\n",
        "http 50 clients: 150 of 150 answered, 150 as alone\n",
        "http labels {\"id\": 7, \"result\": [\"0\", \"1\"]}", "http nan {\"id\": 8, \"result\": [[",
        "tcp server up\n", "tcp [[", "tcp under slow clients [[", "tcp again [[",
        "tcp 50 clients: 150 of 150 answered, 150 as alone\n",
        "tcp row huge refused: the numeric input column 'b' holds 1e+300 (row 0), beyond the range of "
        "float32\n",
        "tcp row inf scored True\n", "tcp owner beside another user: 20 of 20 answered\n"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out << "\n" << logs;
  // An absence check passes on empty output too; the exit status and the expected texts above are
  // what show that the script ran.
  EXPECT_EQ(out.find("LEAK"), std::string::npos) << out;
  std::size_t http_results = 0;
  // The quote directly after "http " makes the pattern selective: a line such as http row {"id":
  // 11, "result": [ is not counted, because a brace follows the space. Searching again from at + 1
  // moves past the match just found; from at itself the loop would never end.
  for (std::size_t at = out.find("http \"result\""); at != std::string::npos;
       at = out.find("http \"result\"", at + 1))
    ++http_results;
  // The count is exact, so an extra result line fails the test just as a lost one does.
  EXPECT_EQ(http_results, 6U) << out;
}

// The interpretation package of a K-LIME stand-in (the experiment's own
// pipeline under a model.ini): built with the experiment's package merged
// in, each entry once; refused for three classes; its example runs and its
// HTTP server answers score_reason_codes.
TEST(CliScoringPackage, InterpretationPackageMergesTheExperimentsAndAnswersReasonCodes) {
  // The folder prefix differs from the other test's, so the two cannot delete each other's files
  // even when they run under the same process id.
  const auto dir =
      std::filesystem::temp_directory_path() / ("vz_cli_lumex_pkg_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Another script with the same three arguments; as above, the folder must exist before the shell
  // opens the redirections.
  const std::string cmd = "bash " VENNEL_SOURCE_DIR "/tests/cli/lumex_package_run.sh " VENNEL_BINARY_DIR
                          "/vennel " VENNEL_BINARY_DIR "/templates/vennel_scorer '" +
                          dir.string() + "' >'" + (dir / "out.txt").string() + "' 2>'" +
                          (dir / "err.txt").string() + "'";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  // Kept only for failure messages, and read before the folder goes.
  const std::string logs = slurp(dir / "build.log") +
                           slurp(dir / "unpacked/scoring-pipeline-lumex/example.out") +
                           slurp(dir / "unpacked/scoring-pipeline-lumex/http_server.out");
  std::filesystem::remove_all(dir);
  // Stops the test here, since after a failed run each missing text below would only repeat the
  // same failure.
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err << "\n" << logs;
  // The entry with two "top" lines requires them next to each other and in that order. The reason
  // codes are pinned only as far as "[0.", so the first must print as a number from 0 up to but
  // not including 1, while its digits may vary.
  for (const char* f :
       {"scoring_pipeline_lumex/scorer.zip\n",
        "No LUMEX scoring package for a model of 3 classes: its reason codes are made for one output\n",
        "top scoring-pipeline\ntop scoring-pipeline-lumex\n", "lumex example ran\n", "lumex http server up\n",
        "lumex reason codes {\"id\": 1, \"result\": [0.",
        "lumex mapping row codes equal list row codes: True\n",
        "lumex series row codes equal list row codes: True\n",
        "lumex mapping row refused: the row has no value for the input column 'a'\n",
        "lumex client results 6\n", "lumex modes: folders 755 775 scripts 600 755 models 600 wheels 600\n",
        "data lines 0\n", "experiment package rebuilt: the same bytes\n", "lumex package rebuilt: the same bytes\n"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out << "\n" << logs;
  // The folder is already deleted; only its path text is used. The message is built at run time
  // because the path holds the process id, and it stops before the data directory's own path,
  // which is left unchecked. It matches only if the program prints the file's path spelled as it
  // is here.
  const std::string outside =
      "outside train: ValueError: " + (dir / "train.csv").string() + " lies outside the data directory ";
  EXPECT_NE(out.find(outside), std::string::npos) << outside << "\n" << out;
  // The word may appear nowhere in this script's output, not even within a longer message. The
  // same check would fail in the test above, whose expected texts include "batch repeated
  // refused".
  EXPECT_EQ(out.find("repeated"), std::string::npos) << out;
}

}  // namespace
