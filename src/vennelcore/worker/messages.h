#pragma once
// The worker node's fixed texts: operator lines, failure reports and errors.

#include <string_view>

namespace vennelcore::worker::messages {

// Operator lines on standard output.
inline constexpr std::string_view kListening = "VENNELCORE listening for tasks...";
inline constexpr std::string_view kMethodNotFound = "Method not found: ";
inline constexpr std::string_view kRunningRecipe = "Running recipe ";
inline constexpr std::string_view kGracefulExit = "Graceful exit.";

// Reports on a request's reply list.
inline constexpr std::string_view kBadRequest = "Bad request";
inline constexpr std::string_view kChildSignal = "child {} ended by signal {}";
inline constexpr std::string_view kChildExit = "child {} ended with status {}";
inline constexpr std::string_view kChildNoAnswer = "child {} ended without an answer";
inline constexpr std::string_view kPopTimeout = "Request to {} timed out after {} seconds";
inline constexpr std::string_view kPayloadNotMap = "Request payload is not a map of keyword arguments";
inline constexpr std::string_view kPayloadHasTask = "Request payload may not hold the keyword argument task";
inline constexpr std::string_view kProtectedOverride = "config_overrides may not change the setting {}";
inline constexpr std::string_view kTmpDirNotOwn =
    "tmp_dir {} must name the request's own folder {} or a folder inside it";
inline constexpr std::string_view kExperimentIdMismatch = "experiment_id {} differs from the request key {}";
inline constexpr std::string_view kResultOutsideUpload =
    "Result path {} lies outside the uploaded experiment directory";

// Standard-error lines for requests the node drops.
inline constexpr std::string_view kDroppedRequest =
    "Dropped a request that is not a msgpack map of X, K, F and P: {}";

// The experiment recipe.
inline constexpr std::string_view kSynchronizing = "Synchronizing data between nodes";
inline constexpr std::string_view kStagingFailed = "Distribution of data failed:\n";
inline constexpr std::string_view kUploadFailed = "Distribution of data failed\n";

// Object-store transfer.
inline constexpr std::string_view kRelativePathEmpty = "get_relative_path p is empty";
inline constexpr std::string_view kRelativePathOutside = "get_relative_path {} lies outside {}";
inline constexpr std::string_view kLocalPathMissing = "Synchronization failed, local path does not exist";
inline constexpr std::string_view kUploadFileFailed = "File synchronization to master failed.";
inline constexpr std::string_view kBadMasterPath =
    "Input path {} must name a file in a directory (no \".\" or \"..\")";
inline constexpr std::string_view kBadBucketName = "Input path {}: {} is not a valid bucket name";
inline constexpr std::string_view kStoreError = "Object store {} {}: {}";
inline constexpr std::string_view kStoreHttpError = "Object store {} {}: HTTP {}";
inline constexpr std::string_view kStoreNoEndpoint = "Object store: master_minio_address is empty";
inline constexpr std::string_view kStoreFileShrank = "Cannot read {}: the file shrank while it was hashed";
inline constexpr std::string_view kStoreSourceShrank = "the local file shrank after it was hashed";
inline constexpr std::string_view kStoreSourceUnreadable = "cannot read the local file";

}  // namespace vennelcore::worker::messages
