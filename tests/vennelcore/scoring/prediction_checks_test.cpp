// The comparison of the vexo pipeline's predictions with the package's: the
// binary complement, shapes, names in order, values within tolerances; and
// the unpacking of the vexo archive before its runtime scores. The whole
// checks on a real experiment are in test_run_package_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/scoring/output_text.h"
#include "vennelcore/scoring/prediction_checks.h"
#include "vennelcore/storage/zip_writer.h"

namespace vennelcore::scoring {
namespace {

namespace fk = framekit;

// The outer vector of `cols` holds columns, not rows: {{0.3, 0.3}, {0.7, 0.7}} gives two columns
// of two rows each. `names` runs parallel to it, one name per column.
fk::Frame table(const std::vector<std::string>& names, const std::vector<std::vector<double>>& cols) {
  std::vector<fk::Column> c;
  for (const auto& v : cols) c.push_back(fk::Column::from_vector(v));
  return fk::Frame(std::move(c), names);
}

TEST(VexoComparison, ChecksInTheirOrder) {
  const auto both = std::vector<std::string>{"y.0", "y.1"};
  const std::optional<std::vector<std::string>> two = std::vector<std::string>{"0", "1"};
  // One pair of tables and the outcome expected of comparing them. Two labels bring in the binary
  // check; a single label or no labels leave it out.
  struct Case {
    const char* what;
    fk::Frame package, vexo;
    std::optional<std::vector<std::string>> labels;
    const char* kind;  // "" passes
    const char* message_start;
  };
  const double nan = std::nan("");
  // Several rows break more than one rule, or would pass a later one, so that the failure reported
  // shows which check comes first. In the second row both tables are equal and would match, yet
  // 0.3 + 0.6 = 0.9 is not 1, so the binary check must fail before the values are compared. The
  // row with differing rows and names must report only the shapes. The reordered names carry 0.5
  // everywhere, so nothing but the names can fail there.
  const Case cases[] = {
      {"complementary", table(both, {{0.3, 0.3}, {0.7, 0.7}}), table(both, {{0.3, 0.3}, {0.7, 0.7}}), two, "",
       ""},
      {"not complementary, whatever the package has", table(both, {{0.3}, {0.6}}),
       table(both, {{0.3}, {0.6}}), two, "AssertionError", "expected binary probabilities"},
      {"a missing probability", table(both, {{0.3}, {0.7}}), table(both, {{nan}, {0.7}}), two,
       "AssertionError", "expected binary probabilities"},
      {"one vexo column", table({"y"}, {{0.3}}), table({"y"}, {{0.3}}), two, "IndexError",
       "the VEXO predictions"},
      {"no binary check for one label", table({"y"}, {{0.3}}), table({"y"}, {{0.3}}),
       std::vector<std::string>{"1"}, "", ""},
      {"rows and names differ: shapes only", table({"a", "b"}, {{1, 2}, {1, 2}}),
       table({"c", "d"}, {{1, 2, 3}, {1, 2, 3}}), std::nullopt, "AssertionError",
       "shapes differ: (2, 2) vs (3, 2)"},
      {"names in another order", table({"y.1", "y.0"}, {{0.5}, {0.5}}), table(both, {{0.5}, {0.5}}), two,
       "AssertionError", "column names differ: ['y.1', 'y.0'] vs ['y.0', 'y.1']"},
      {"within atol + rtol * |v|", table({"y"}, {{0.5014, nan}}), table({"y"}, {{0.5, nan}}), std::nullopt,
       "", ""},
      {"beyond it", table({"y"}, {{0.5016}}), table({"y"}, {{0.5}}), std::nullopt, "AssertionError",
       "Predictions mismatch between Python and VEXO scoring packages!"},
      {"missing in one file only", table({"y"}, {{nan}}), table({"y"}, {{0.5}}), std::nullopt,
       "AssertionError", "Predictions mismatch between Python and VEXO scoring packages!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!*c.kind) {
      // With both tolerances at 0.001 and a value of 0.5, the permitted difference is about 0.001
      // + 0.001 * 0.5 = 0.0015. So 0.5014 passes and 0.5016 fails. A NaN matches only a NaN in the
      // same cell.
      EXPECT_NO_THROW(compare_vexo_predictions(c.package, c.vexo, c.labels, 0.001, 0.001));
      continue;
    }
    try {
      compare_vexo_predictions(c.package, c.vexo, c.labels, 0.001, 0.001);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      // The kind is compared as text, so one handler on the base class serves both the
      // AssertionError and the IndexError rows.
      EXPECT_EQ(e.kind(), c.kind);
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // rest of the message is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0U) << e.what();
    }
  }
}

TEST(VexoUnpacking, ADamagedEntryIsNeverUnpacked) {
  namespace fs = std::filesystem;
  const fs::path dir = models::testing::scratch_dir() / "vexo_unpack_damaged";
  // Clears what an aborted run may have left, since a failed ASSERT returns before the removal at
  // the end. The directory listing below relies on starting empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path zip = dir / "vexo.zip";
  {
    storage::ZipWriter w(zip);
    w.add_bytes("vexo-pipeline/pipeline.vexo", "split_condition 0.0431");
    w.close();
  }
  // One digit changed in the stored bytes: the same length, another CRC.
  std::string bytes;
  {
    std::ifstream in(zip, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto at = bytes.find("0.0431");
  // The text can be found in the raw archive only if the entry is stored uncompressed. This stops
  // the test if it is not, before the index is used.
  ASSERT_NE(at, std::string::npos);
  // Offset 5 is the last digit of "0.0431", so the entry now reads 0.0432.
  bytes[at + 5] = '2';
  // The temporary stream is destroyed at the end of this statement, so the damaged bytes are on
  // file before the archive is opened again.
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  try {
    // Neither CSV file exists here: the archive's own error has to come up before a missing test
    // file could matter.
    score_test_set_vexo_pipeline(zip.string(), (dir / "test.csv").string(), (dir / "preds.csv").string());
    ADD_FAILURE() << "no failure";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "The archive entry vexo-pipeline/pipeline.vexo cannot be read (damaged or encrypted)");
  }
  // Nothing unpacked is left, half-written or in place.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "vexo.zip");
  fs::remove_all(dir);
}

// The runtime's exit status decides, once its output has decoded: standard
// output as UTF-8, standard error as ASCII, whatever the status. A failed run
// raises its error output (empty when it wrote none).
TEST(VexoRun, TheExitStatusAloneDecides) {
  namespace fs = std::filesystem;
  models::testing::load_settings();
  const fs::path dir = models::testing::scratch_dir() / "vexo_run_status";
  fs::remove_all(dir);
  fs::create_directories(dir / "templates" / "vexo-pipeline");
  // A shell script written to this path plays the runtime, so each case can choose its output and
  // exit status.
  const fs::path runtime = dir / "templates" / "vexo-pipeline" / "vexo-runtime";
  const fs::path zip = dir / "vexo.zip";
  {
    storage::ZipWriter w(zip);
    w.add_bytes("vexo-pipeline/pipeline.vexo", "pipeline");
    w.close();
  }
  const char* before = std::getenv("VENNEL_SCORER_TEMPLATE_DIR");
  // Copied because setenv may invalidate the pointer getenv returned. The optional keeps an unset
  // variable apart from one set to an empty string.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("VENNEL_SCORER_TEMPLATE_DIR", (dir / "templates").c_str(), 1);
  const auto run_with = [&](const std::string& body) {
    // The stream must be closed before the script is run, as a file still open for writing may be
    // refused for execution; the temporary sees to that.
    std::ofstream(runtime, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(runtime, fs::perms::owner_all);
    score_test_set_vexo_pipeline(zip.string(), (dir / "test.csv").string(), (dir / "preds.csv").string());
  };
  // The shell's printf turns the octal escapes into bytes 0xc3 0xa9, valid UTF-8 for one accented
  // letter. The script writes no predictions file, and text on standard error alone does not make
  // the run fail.
  EXPECT_NO_THROW(run_with("printf 'warning' >&2; printf 'caf\\303\\251' ; exit 0"));
  // Positions count bytes from 0: "caf" fills 0 to 2, so 0xc3 is at 3, and after "a" 0xff is at 1.
  // The first two rows differ only in exit status and expect the same error, which shows that
  // decoding comes before the status is looked at.
  const struct {
    const char* body;
    const char* error;
  } undecodable[] = {
      {"printf 'caf\\303\\251' >&2; exit 0", "'ascii' codec can't decode byte 0xc3 in position 3"},
      {"printf 'caf\\303\\251' >&2; exit 3", "'ascii' codec can't decode byte 0xc3 in position 3"},
      {"printf 'a\\377' ; exit 0", "'utf-8' codec can't decode byte 0xff in position 1"},
  };
  for (const auto& c : undecodable) {
    try {
      run_with(c.body);
      ADD_FAILURE() << "no failure: " << c.body;
    } catch (const UnicodeDecodeError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0U) << c.body << ": " << e.what();
    }
  }
  try {
    run_with("exit 3");
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "");
  }
  // The environment belongs to the whole process, so later tests would otherwise look for their
  // templates in the directory removed below.
  if (kept)
    ::setenv("VENNEL_SCORER_TEMPLATE_DIR", kept->c_str(), 1);
  else
    ::unsetenv("VENNEL_SCORER_TEMPLATE_DIR");
  fs::remove_all(dir);
}

// A stored vexo path is taken below the data directory start-up fixed, not
// below the one the setting names now.
TEST(VexoChecks, StoredPathsLieBelowTheDataDirectoryOfStartUp) {
  namespace fs = std::filesystem;
  models::testing::load_settings();
  const fs::path dir = models::testing::scratch_dir() / "vexo_start_up_dir";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The file exists but is not a zip, so the call fails with a message that names the path it
  // resolved.
  std::ofstream(dir / "vexo.zip") << "no archive";
  // Names a directory that is never created, and is kept in scope during the call below.
  const models::testing::Settings moved{{"data_directory", Value((dir / "elsewhere").string())}};
  try {
    check_vexo_scoring({.experiment_id = "e",
                        .tmp_dir = dir.string(),
                        .vexo_pipeline_path = "vexo_start_up_dir/vexo.zip",
                        .test_path = (dir / "test.csv").string(),
                        .preds_path = (dir / "preds.csv").string()});
    ADD_FAILURE() << "no failure";
  } catch (const ValueError& e) {
    // The whole message is compared because its path is the evidence: a path taken below the moved
    // setting would contain "elsewhere".
    EXPECT_EQ(std::string(e.what()),
              fs::absolute(dir / "vexo.zip").lexically_normal().string() + " is no readable zip archive");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::scoring
