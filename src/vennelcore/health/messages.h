/*
 * Gives the health code one shared set of printf-style templates, plain error texts and file or
 * task names, as compile-time constants with no state. The ping loop fills the templates through
 * printf_text, so the conversions in a template and the arguments at its call have to agree in
 * number, order and type; a change here needs the matching change there. Several usage templates
 * are fragments that are formatted on their own first and then passed as %s arguments to a
 * complete line.
 */
#pragma once
// Fixed texts of the health monitor: log lines, file names and errors.

namespace vennelcore::health::msg {

// Construction lines.
inline constexpr const char* kCheckingMemory = "Checking memory every %d seconds.";
inline constexpr const char* kCheckingUsage = "Checking usage every %d seconds.";
inline constexpr const char* kCheckingFiles = "Checking files every %d seconds.";
// Takes the period as a double, so 0.5 prints as 0.5; the neighbouring %d templates are given a
// value cast to int, where 0.5 would print as 0.
inline constexpr const char* kCheckingServerHealth = "Checking server health every %g seconds.";
inline constexpr const char* kPinging = "Pinging %s every %d seconds.";
inline constexpr const char* kChecking = "Checking %s every %d seconds.";
inline constexpr const char* kSleeping = "Sleeping %s every %d seconds.";
inline constexpr const char* kNoCheck = "a ping helper needs check_system or check_server";
inline constexpr const char* kNoDirectory = "the context names no tmp_dir and no experiment_tmp_dir";

// The hanging-thread monitor.
inline constexpr const char* kThreadHangs =
    "Thread %d \"%s\" has not moved for %.1f seconds (state %s, waiting in %s)";
inline constexpr const char* kThreadMoves = "Thread %d \"%s\" moves again after %.1f seconds";

// Names.
inline constexpr const char* kSystemName = "system stats";
inline constexpr const char* kServerName = "server health";
// A random identifier is appended to this prefix and to the next, which keeps the data files of
// several helpers apart in one directory.
inline constexpr const char* kSystemDataPrefix = "ping_fork_";
inline constexpr const char* kServerDataPrefix = "server_health_fork_";
inline constexpr const char* kFailedFile = "PING_FAILED_%s.stack";
inline constexpr const char* kFailedText = "PING_FAILED_%s with exception: %s";
inline constexpr const char* kStackUnwritable = "[Errno %d] %s: '%s'";
// Used both to register the task and to submit it, so the two sides meet through this one string.
inline constexpr const char* kRunTask = "health_ping_run";

// Running and results.
inline constexpr const char* kNotFound = "FileNotFoundError trying to call get_ping_fork_data()";
inline constexpr const char* kEnded = "EOFError trying to call get_ping_fork_data()";
inline constexpr const char* kBadDataFile = "ping data file %s does not hold three integers";
inline constexpr const char* kNotStarted = "the ping helper was never started";
inline constexpr const char* kNoHandle = "stop of a forked ping helper needs the pool that start returned";
inline constexpr const char* kNoSystemCheck = "the ping helper has no system check, so no memory maxima";

// Loop lines.
inline constexpr const char* kDeadParent = "Ping from DEAD experiment %s%s%s%s. [%s]";
// Stands for the parent's name when the loop finds the parent dead before it has read a name for
// it.
inline constexpr const char* kGoneParent = "<gone>";
// Begins with a full stop because it follows the experiment id directly; on passes without a
// printout the fragment is an empty string and leaves no gap.
inline constexpr const char* kDiskMsg = ". Data written: %s, since last ping: %s/s";
inline constexpr const char* kCpuMsg = ". CPU memory usage: %s, max: %s CPU: %6d%% Procs: %4d ";
inline constexpr const char* kGpuMsg = ". GPU memory usage: %s, max: %s GPUs usage: %6d%% ";
inline constexpr const char* kExtraMsg =
    "OpenFiles: %6d/%6d (OpenFilesUser: %7d) PSThreads: %6d (Disk: Read: %s/s Write: %s/s) (Connections: %6d Fds: %6d WinHandles: %6d Threads: %6d Maps: %6d WinOpenFiles: %6d) (System-Wide CPU: User: %3d%% Nice: %3d%% System: %3d%% Wait: %3d%%) ";
// The first five arguments are the id and the disk, CPU, GPU and extra fragments, joined without
// separators.
inline constexpr const char* kUsageLine = "Ping from experiment %s%s%s%s%s. [%s]";
inline constexpr const char* kDiskLow =
    "Disk space below required limit of %lld GB, uncontrolled failures/crashes can occur";
inline constexpr const char* kMemLow =
    "System memory available below required limit of %lld GB, uncontrolled failures/crashes can occur";
inline constexpr const char* kServerHealthLine =
    "Server Health Ping from experiment %s. [%s] dup_pids: %s server_pids: %s";
inline constexpr const char* kServerLost =
    "Experiment %s got %s server process (pids were: %s) %s %s %s [%s].";

// Probes.
inline constexpr const char* kNoMarkCounts = "mark_count and relmark_count were None in get_gpu_percent_dict";
inline constexpr const char* kGpuDictException = "get_gpu_percent_dict exception: %s";
inline constexpr const char* kGpuException = "get_gpu_percent exception: %s";
inline constexpr const char* kNoGpuUsageTable = "GPU usage table could not be read in get_gpu_percent_dict";
inline constexpr const char* kFileSystemInfo = "File system info:\n";
inline constexpr const char* kPhysicalDevice = "Physical device for temporary directory: %s";

// Timed server calls.
inline constexpr const char* kSyncEnd = "end   %s: %s %d duration: %7.5g";
inline constexpr const char* kSyncTooLong = "Took too long for %s: proctitle: %s %d duration: %7.5g";

}  // namespace vennelcore::health::msg
