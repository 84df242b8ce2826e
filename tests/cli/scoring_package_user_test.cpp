// The standalone scoring package as a new user meets it: installed by its
// README's own command lines in a fresh environment; rows given as a pandas
// Series or naming a column twice; the HTTP server's answers to requests it
// refuses (status and words) and list rows; raw Thrift calls with a field of
// the wrong type; the servers on ports given as their argument; and the
// messages of interpret-ts on an experiment that is no time series and of a
// package build whose model file is gone.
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

TEST(CliScoringPackage, ANewUserInstallsItAsItsReadmeSaysAndItsRowsAreReadByName) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_cli_scoring_user_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string cmd = "bash " VENNEL_SOURCE_DIR "/tests/cli/scoring_package_user_run.sh " VENNEL_BINARY_DIR
                          "/vennel " VENNEL_BINARY_DIR "/templates/vennel_scorer '" +
                          dir.string() + "' >'" + (dir / "out.txt").string() + "' 2>'" +
                          (dir / "err.txt").string() + "'";
  const int raw = std::system(cmd.c_str());
  const std::string out = slurp(dir / "out.txt"), err = slurp(dir / "err.txt");
  const std::filesystem::path pkg = dir / "unpacked/scoring-pipeline";
  const std::string logs = slurp(dir / "experiment.log") + slurp(pkg / "readme_steps.out") +
                           slurp(pkg / "http_server.out") + slurp(pkg / "tcp_server.out");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << "\n" << err << "\n" << logs;
  for (const char* f : {
           "interpret-ts: ValueError: the experiment 'user' is no time-series experiment (it was given no time "
           "column): interpret-ts interprets time-series experiments; `vennel lumex --model ",
           "missing model: OSError: No fitted model found at data/vennel_experiment_gone/fitted_model.pickle\n",
           // The manifests name every wheel, and each wheel what it needs.
           "requirements: framekit-", " scoring_vennel_experiment_user-1.0.0-py3-none-any.whl\n",
           "requires of framekit: pandas\n", "requires of scoring_vennel_experiment_user: framekit vennel\n",
           "requires of vennel: numpy pandas thrift\n", "readme steps: 3\n", "readme steps ran\n",
           "bare environment: No matching distribution found for ",
           "columns: ['p.q', 'r', 'c'] ['p_q', 'r', 'c']\n", "series in frame order: True\n",
           "series in another order: True\n", "series by training names: True\n", "swapped list differs: True\n",
           "dict named twice refused: the row names the input column 'p.q' twice: as 'p.q' and as 'p_q'\n",
           "series named twice refused: the row names the input column 'p.q' twice: as 'p.q' and as 'p_q'\n",
           "frame named twice refused: the frame names the input column 'p.q' twice: as 'p.q' and as 'p_q'\n",
           "http server up on its port\n",
           "http no method: {\"id\": 1, \"error\": \"no method \\\"nosuch\\\": the server answers get_column_names, "
           "get_hash, get_prediction_column_names, get_target_labels, score, score_batch\"} 400\n",
           "http no json: {\"id\": null, \"error\": \"the request body is no JSON text (Expecting value: line 1 "
           "column 1 (char 0))\"} 400\n",
           "http not utf-8: {\"error\": \"the request body is not UTF-8 text\"} 400\n",
           "http bad params: {\"id\": 3, \"error\": \"the params of 'score' lack 'row' and hold 'rows', which it "
           "does not take (it takes 'row', 'output_margin', 'pred_contribs')\"} 400\n",
           "http named twice: {\"id\": 4, \"error\": \"the row names the input column 'p.q' twice: as 'p.q' and as "
           "'p_q'\"} 400\n",
           "http refused row: {\"id\": 5, \"error\": \"the numeric input column 'p.q' holds 'oops' (row 0), which "
           "is no number\"} 400\n",
           "http short list: {\"id\": 9, \"error\": \"a row given as a list holds one value per input column (3), "
           "not 2\"} 400\n",
           "tcp server up on its port\n", "tcp client on the port: [[\n",
           "tcp text in a number: refused: the field pQ (1) of Row is a string, where the service takes a double\n",
           "tcp number in a text: refused: the field c (3) of Row is an i64, where the service takes a string\n",
           "tcp scored after: True\n"})
    EXPECT_NE(out.find(f), std::string::npos) << f << "\n" << out << "\n" << logs;
  // A list row is the object row of the same values, alone and in a batch.
  const auto answer = [&](const std::string& what) {
    const auto at = out.find("http " + what + ": ");
    if (at == std::string::npos) return std::string("absent");
    const auto from = out.find("\"result\": ", at);
    return out.substr(from, out.find('\n', from) - from);
  };
  const std::string one = answer("object row");
  EXPECT_NE(one.find(" 200"), std::string::npos) << out;
  EXPECT_EQ(answer("list row"), one) << out;
  const std::string scores = one.substr(0, one.find("} 200")).substr(10);
  EXPECT_EQ(answer("list batch"), "\"result\": [" + scores + ", " + scores + "]} 200") << out;
}

}  // namespace
