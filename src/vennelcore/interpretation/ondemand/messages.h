/*
 * Keeps the wording of answers, errors and log lines in one place, apart from the code that uses
 * them. Texts with % marks are templates for core::pyformat, whose arguments must match the marks
 * in number, order and type, so changing a mark means changing its callers. Texts without marks
 * are used as they stand or joined with a value, as the virtual environment line is.
 */
#pragma once
// The fixed texts of the on-demand services: the frame service's answers,
// the on-demand rows' failures, the on-demand environment's log lines.
#include <string_view>

namespace vennelcore::interpretation::ondemand_msg {

// Frame service.
inline constexpr std::string_view kEmptyFrame = "{}";
inline constexpr std::string_view kNull = "null";
// Thrown when the columns cannot be divided evenly among the class labels.
inline constexpr std::string_view kFeatureCount = "Number of transformed features not calculated properly";
// Thrown when the label list is empty, in place of the division by its length.
inline constexpr std::string_view kFloatDivision = "float division";
// Covers both a job without a model and a model whose labels are not a sequence.
inline constexpr std::string_view kNoLabels = "the multinomial frame needs the experiment's class labels";
inline constexpr std::string_view kArgumentType = "%s must be str or None, not %s";
// Thrown for an absent frame name, after the job's records have been read.
inline constexpr std::string_view kFrameNameNone = "expected str, bytes or os.PathLike object, not NoneType";
// Takes the field, the path as recorded, the record's kind, its key and the resolved data
// directory, in that order.
inline constexpr std::string_view kOutsideDataDir = "%s %r of the %s record %r lies outside the data directory %r";
// Takes the job's kind, its key and the kind of entity expected.
inline constexpr std::string_view kRecordEntity = "the %s record %r holds no %s";

// On-demand rows.
inline constexpr std::string_view kStandalonePredictionCol =
    "Error, LUMEX prediction column unknown for standalone mode";
inline constexpr std::string_view kLocoFailed = "Problem generating LOCO results: ";
inline constexpr std::string_view kDtpathFailed = "Problem generating DT surrogate path results: ";
inline constexpr std::string_view kPredictionNeedsModel =
    "the on-demand prediction row needs the interpretation's experiment (vaz_model_key is empty)";

// A scorer call the process-spawning service did not answer.
inline constexpr std::string_view kScorerNotRun = "The on-demand scorer %s was not run by the process-spawning service at %s: %s";
// Starts with a space so that it can follow another sentence directly.
inline constexpr std::string_view kScorerNotAllowedHint =
    " (forkwell runs only the scorers of the interpretations under its --data-dir, which must be the data "
    "directory, or the commands of its --allow list)";
inline constexpr std::string_view kNotAllowedReply = "command not allowed";
inline constexpr std::string_view kNoAnswer = "it gave no answer";

// On-demand ICE.
inline constexpr std::string_view kIceFailed = "Problem extracting ICE results: ";
inline constexpr std::string_view kIcePdpMissing = "[Errno 2] No such file or directory: %r";
// The marks stand for the result, the rows it holds and the rows scored, so the two counts must
// not be swapped.
inline constexpr std::string_view kIceShortResult =
    "the ICE result %r holds %d rows for the %d rows scored";
inline constexpr std::string_view kIceResultPath = "the ICE result %r lies outside the interpretation directory %r";

// On-demand environment.
inline constexpr std::string_view kVirtualEnvFound = "Virtual env found: ";
inline constexpr std::string_view kSystemPython = "Using system python install for new virtualenv --system-site-packages";
inline constexpr std::string_view kInstalled = "LUMEX On-Demand scoring environment successfully installed.";
// The one warning shared by all ways the set-up can fail; a reason, when logged, comes before it
// through kInstallReason.
inline constexpr std::string_view kInstallFailed = "LUMEX On-Demand scoring environment install failed.";
inline constexpr std::string_view kPriming = "Attempting to prime process server w/ initial ondemand call.";
inline constexpr std::string_view kPrimed = "Process server early started";
// Logged as information, not as a warning, since the install itself has succeeded by then.
inline constexpr std::string_view kPrimeFailed = "Process early start failed";
inline constexpr std::string_view kInstallReason = "LUMEX On-Demand scoring environment: %s";
// Takes the archive path, the entry name and the short reason from entry_problem, which is worded
// to fit the brackets, as in "(an absolute path)".
inline constexpr std::string_view kBadEntry = "%r holds the entry %r, which is refused (%s)";
inline constexpr std::string_view kBadKey = "%s %r cannot name a scoring module: only A-Z, a-z, 0-9 and _ are allowed";
// Filled with the script's error output, or with a general failure text when there was none.
inline constexpr std::string_view kInstallScriptFailed = "install_lumex_scoring.sh failed: %s";

}  // namespace vennelcore::interpretation::ondemand_msg

namespace vennelcore::interpretation::ondemand_msg {
// Process-spawning service client.
inline constexpr std::string_view kForkwellUnreachable = "the process-spawning service at %s did not answer: %s";
// The status is passed as a 64-bit integer for %d, and the last mark receives at most the first
// 200 bytes of the body.
inline constexpr std::string_view kForkwellStatus = "the process-spawning service at %s answered %d: %s";
// Also used for a body that is valid JSON but not an object.
inline constexpr std::string_view kForkwellNotJson = "the process-spawning service at %s answered with no JSON: %s";
}  // namespace vennelcore::interpretation::ondemand_msg
