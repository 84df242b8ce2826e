/*
 * Scores the test data again with the fitted model and compares the outcome with the stored
 * predictions. Data passes through two temporary CSV files: check_ret writes the test frame to
 * one, score_test_set is given the other as its output path, and that one is read back for check.
 * An OwnFiles guard owns both names for the rest of the call.
 */
#include "vennelcore/experiment/recheck.h"

#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final_messages.h"
#include "vennelcore/experiment/prediction_check.h"
#include "vennelcore/experiment/test_scoring.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

namespace {

// Removes the files this call made, however it ends.
class OwnFiles {
 public:
  explicit OwnFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  // A copy would try to remove the same files a second time.
  OwnFiles(const OwnFiles&) = delete;
  OwnFiles& operator=(const OwnFiles&) = delete;
  ~OwnFiles() {
    for (const auto& p : paths_) {
      // An exception leaving a destructor ends the program, so a failed removal is swallowed and
      // the loop goes on to the next path.
      try {
        storage::remove(std::optional<std::string>(p));
      } catch (...) {
      }
    }
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

RecheckOutcome check_ret(const RecheckArgs& a) {
  logging::loggerinfo(a.logger, std::string(final_msg::kRechecking));
  if (!a.stored_test_preds) {
    logging::loggerwarning(a.logger, std::string(final_msg::kNotComparedNoPreds));
    return {.compared = false, .message = std::string(final_msg::kNotComparedNoPreds)};
  }
  // One id names both files, which keeps calls sharing a tmp_dir apart.
  const std::string id = logging::uuid4_text();
  const std::string test_csv = (std::filesystem::path(a.tmp_dir) / ("check_test_" + id + ".csv")).string();
  const std::string preds_csv = (std::filesystem::path(a.tmp_dir) / ("check_preds_" + id + ".csv")).string();
  // The guard stands before the first write so that a failure in writing, scoring or comparing
  // still triggers the removal.
  const OwnFiles guard({test_csv, preds_csv});
  framekit::Frame test = storage::open_dt(a.test_path);
  if (test.has_column(a.target)) test.delete_column(a.target);
  storage::write_datacsv(test, test_csv);
  // The shape is taken after the target was dropped, so it matches the columns of the CSV just
  // written.
  score_test_set(
      {.test_shape = {static_cast<std::int64_t>(test.nrows()), static_cast<std::int64_t>(test.ncols())},
       .test_csv_path = test_csv,
       .fitted_model_path = a.fitted_model_path,
       .preds_path = preds_csv,
       .target = a.target,
       .labels = a.labels,
       .classification = a.classification});
  const framekit::Frame preds = storage::import_to_dt(preds_csv);
  framekit::Frame stored = *a.stored_test_preds;
  check(preds, stored);
  const std::string msg = pyformat(final_msg::kCompared, Value(static_cast<std::int64_t>(preds.nrows())));
  logging::loggerinfo(a.logger, msg);
  return {.compared = true, .message = msg};
}

}  // namespace vennelcore::experiment
