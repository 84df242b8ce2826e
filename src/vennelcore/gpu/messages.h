/*
 * Keeps the wording of GPU messages in one place, apart from the code that raises, prints or logs
 * them. Each constant is a format whose placeholders fix the number, order and kind of arguments,
 * so a change to one has to be matched where it is filled. Being inline constexpr, they can be
 * included by many source files without duplicate definitions.
 */
#pragma once
// Fixed messages of GPU discovery and allocation. printf-style ones are
// filled with pyformat, "{}" ones with fmt.

#include <string_view>

namespace vennelcore::gpu::messages {

// Fake backend.
inline constexpr std::string_view kFakeGpuFileMissing = "Fake GPU file {} does not exist";
// The second placeholder is the reason: the parser's message or a short phrase such as "not an
// object".
inline constexpr std::string_view kFakeGpuFileBad = "Fake GPU file {} is not a valid GPU description: {}";

// Back-ends.
inline constexpr std::string_view kNoNvml = "No GPUs: the NVIDIA management library is not available ({})";

// Queries.
inline constexpr std::string_view kWrapperException = "Exception in get_gpu_info_c_wrapper: %s";
inline constexpr std::string_view kSafeException = "get_gpu_info_c_safe Exception: %s";
inline constexpr std::string_view kSafeSimpleException = "Exception in get_gpu_info_c_safe_simple: %s";
// Logged at debug level by `get_gpu_info_safe` just before it returns the zero result, so this
// line tells a failed query from a host without GPUs.
inline constexpr std::string_view kInfoSafeException = "get_gpu_info_safe Exception: %s";
// Has no placeholder, because the worker logs it when the wrapper returned null and there is no
// exception text to show.
inline constexpr std::string_view kMemoryByPidFailure = "gpu_memory_by_pid_subprocesss Failure";
// Printed by the usage worker, which then returns the sums it has so far.
inline constexpr std::string_view kUsageByPidFailure = "Failure to call get_gpu_info_c_safe: %s";
// Printed on the calling side when the task run itself fails; together with the previous message
// it shows which side broke.
inline constexpr std::string_view kUsageByPidError = "Error in gpu_usage_by_pid: %s";

// Counts.
inline constexpr std::string_view kBoosterNotAllowed = "booster=%s not in allowed_boosters=%s";

// Tables.
inline constexpr std::string_view kInitLockFile = "AcquireGPUs: init_lock_file called: %s %d why=%s";
// Takes text, an integer and text, in that order.
inline constexpr std::string_view kZombieReleased =
    "AcquireGPUs: Job %s is not actually a running pid - releasing GPU %d";
// The integers are the parent's pid, the child's pid and the GPU, in that order; swapping them
// would still format but mislead.
inline constexpr std::string_view kParentReleased =
    "AcquireGPUs: Job %s is parent with pid %d, child with pid %d will steal from parent - releasing GPU %d";
// The table and lock-file messages use braces, so they need fmt; a percent formatter would leave
// the braces in the text.
inline constexpr std::string_view kTableBad = "GPU table {} is not valid: {}";
inline constexpr std::string_view kTableMissing = "GPU table {} does not exist";
inline constexpr std::string_view kTableWriteFailed = "Could not write GPU table {}: {}";
inline constexpr std::string_view kLockOpenFailed = "Could not open GPU lock file {}: {}";

// Acquisition.
inline constexpr std::string_view kUsersException = "AcquireGPUs: users Exception %s";
inline constexpr std::string_view kPastUsersException = "AcquireGPUs: past_users Exception %s";
// `%7.5g` prints five significant digits in at least seven columns: 12.345678 becomes 12.346 with
// one leading space.
inline constexpr std::string_view kAcquiredPid = "[PID] Acquired GPU(s): %s - Usage: %s Took: %7.5g s";
// Takes the same arguments as the `[PID]` message, so only the tag tells the two apart in a log.
inline constexpr std::string_view kAcquiredFree = "[Free] Acquired GPU(s): %s - Usage: %s Took: %7.5g s";
inline constexpr std::string_view kEmptyTable = "GPU usage table has no slots";
inline constexpr std::string_view kEmptyPastTable = "GPU past-usage table has no slots";
inline constexpr std::string_view kNoExperimentGpus = "AcquireGPUs: no GPU per experiment while acquiring";
inline constexpr std::string_view kStartIdEmpty = "AcquireGPUs: no GPU id acquired";
inline constexpr std::string_view kLockTimeout = "Timeout acquiring gpu.lock file";
inline constexpr std::string_view kWaitingLock = "Waiting to acquire gpu.lock file: e=%s";
inline constexpr std::string_view kWaiting2Lock = "Waiting2 to acquire gpu.lock file";
inline constexpr std::string_view kAllNone = "AcquireGPUs: All None's in lock file, re-initializing lock";
inline constexpr std::string_view kAcquireException = "Exception in AcquireGPUs: %s";
inline constexpr std::string_view kMustReinit = "AcquireGPUs: Must re-initialize lock";
// Only the GPU is an integer; the holder and both yes/no facts are filled as text.
inline constexpr std::string_view kWindowHolder =
    "AcquireGPUs: GPU %d of the window is held by %s (running: %s, own experiment: %s)";
// Four arguments, ending with the error text.
inline constexpr std::string_view kTitleLockTimeout = "-%s lock_timeout %d %d e=%s";
inline constexpr std::string_view kTitleProgress = "-%s got GPUs %d/%d counter=%d e=%s where=%d";
// Three arguments: unlike the first lock-timeout title it carries no error text, so the two cannot
// share an argument list.
inline constexpr std::string_view kTitleCheckTimeout = "-%s 2 lock_timeout %d %d";

// Release.
inline constexpr std::string_view kFilelockGone = "AcquireGPUs: filelock not in sys modules: %d %s %s";
inline constexpr std::string_view kWaitingGpuLock = "AcquireGPUs: Waiting to acquire gpu.lock file";
// The text states that the lock file is never removed, so it has to change if a release ever
// deletes that file.
inline constexpr std::string_view kLockStillHeld =
    "AcquireGPUs: gpu.lock is still held by a running process after %d attempts; waiting on (the lock file is never removed)";
inline constexpr std::string_view kReleased =
    "AcquireGPUs: Released GPU(s) for experiment: %s (slot: %d) - Usage: %s";
inline constexpr std::string_view kFreeNonSelf = "AcquireGPUs: Attempting to free non-self: %s %s";
inline constexpr std::string_view kDeleteFailed = "AcquireGPUs: release of %s failed: %s";
inline constexpr std::string_view kTitleDel = "-%s-del";
inline constexpr std::string_view kTitleDelTimeout = "-%s-del lock_timeout %d";
inline constexpr std::string_view kReleaseNeedsIdOrPids =
    "Can't have both experiment_id and pids passed as None in release_gpus";
// One integer, the GPU, followed by four texts: experiment, id list, pids and usage.
inline constexpr std::string_view kReleaseOne =
    "AcquireGPUs: Release of GPU %d for experiment: %s gpu_id_list: %s pids: %s - Usage: %s";
inline constexpr std::string_view kTitleRelease = "-release_gpus";
inline constexpr std::string_view kTitleReleaseTimeout = "-release gpus lock_timeout %d";
// The past-usage size comes first and the usage size second; both are integers, so a swap would go
// unnoticed.
inline constexpr std::string_view kTablesDoNotFit =
    "GPU past-usage table of %d slots does not fit the usage table of %d slots";
inline constexpr std::string_view kUserNotNone = "user %d was not None: %s";

}  // namespace vennelcore::gpu::messages
