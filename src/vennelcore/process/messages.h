#pragma once
// Fixed texts of process control and task tracing, one place to grep.

#include <string_view>

namespace vennelcore::process::messages {

// Processes.
inline constexpr std::string_view kNoSuchProcess = "process no longer exists (pid=%d)";
inline constexpr std::string_view kAccessDenied = "access denied (pid=%d)";
inline constexpr std::string_view kCannotReadProc = "cannot read /proc/%d";
inline constexpr std::string_view kNotEngineProcess =
    "process %d is not one of this engine's processes; not signalled";
inline constexpr std::string_view kEmptyName = "a process name to look for must not be empty";
inline constexpr std::string_view kTerminateOrKillException = "Terminate or kill exception: %d %d %s";
inline constexpr std::string_view kOnTerminate = "process %s terminated with exit code %s";
inline constexpr std::string_view kSurvivedSigterm = "process %s survived SIGTERM; trying SIGKILL";
inline constexpr std::string_view kSurvivedSigkill = "process %s survived SIGKILL; giving up";

// Priority and limits.
inline constexpr std::string_view kRenice = "renice to %d level";
inline constexpr std::string_view kReniceRefused = "Could not set desired nice level of %d";
inline constexpr std::string_view kSetRlimit = "Set rlimit %s of %s -> %s";
inline constexpr std::string_view kSetRlimitRefused = "Could not set desired rlimit %s of %s -> %s";
inline constexpr std::string_view kSetUlimitFailed = "Couldn't set ulimit %s";

// Stack dumps.
inline constexpr std::string_view kDumpStacks1 = "dump_stacks exception1: %s";
inline constexpr std::string_view kDumpStacks2 = "dump_stacks exception2: %s";
inline constexpr std::string_view kDumpGdbs1 = "dump_gdbs exception1: %s";
inline constexpr std::string_view kDumpGdbs2 = "dump_gdbs exception2: %s";
inline constexpr std::string_view kDumpGdbs3 = "dump_gdbs exception3: %s";
inline constexpr std::string_view kDumpGdbs4 = "dump_gdbs exception4: %s";
inline constexpr std::string_view kNoStackDumpHandler = "process %d has no stack-dump handler; not signalled";

// Files.
inline constexpr std::string_view kErrno = "[Errno %d] %s: %r";
inline constexpr std::string_view kCannotOpen = "cannot open";
inline constexpr std::string_view kCannotCreate = "cannot create";
inline constexpr std::string_view kCannotLock = "cannot lock";
inline constexpr std::string_view kCannotRead = "cannot read";
inline constexpr std::string_view kCannotWrite = "cannot write";
inline constexpr std::string_view kUnknownException = "unknown exception";

// Stack files and the broken-pool diagnosis.
inline constexpr std::string_view kWithStderr = " with stderr=(%s)";
inline constexpr std::string_view kSearchStack = "search_stack: %s\n";
inline constexpr std::string_view kSubStack = "sub_stack: %s\n";
inline constexpr std::string_view kDiagnosisFileFailed = "broken-pool diagnosis skipped %s: %s";

// Trace events.
inline constexpr std::string_view kTraceEventType = "TraceEvent argument '%s' must be %s";
inline constexpr std::string_view kTraceEventLoadNone = "TraceEvent.load argument must be a dict";
inline constexpr std::string_view kTraceEventMissing = "TraceEvent() missing required argument: '%s'";
inline constexpr std::string_view kTraceEventUnexpected =
    "TraceEvent() got an unexpected keyword argument %s";
inline constexpr std::string_view kTraceSimpleDescription = "trace_simple needs a text 'description'";

// CPU use.
inline constexpr std::string_view kCpuPercentException = "get_cpu_percent exception: %s";
inline constexpr std::string_view kCpuPercentDictException = "get_cpu_percent_dict exception: %s";
inline constexpr std::string_view kMarkCountsMissing =
    "mark_count and relmark_count were None in get_cpu_percent_dict";

// Process-title marks of traced tasks and transformer calls.
inline constexpr std::string_view kMarkBegin = "-begin";
inline constexpr std::string_view kMarkBeginF = "-begin-f";
inline constexpr std::string_view kMarkRunningSubprot = "-running(subprot=True)";
inline constexpr std::string_view kMarkRunningProt = "-running(prot=%s)";
inline constexpr std::string_view kMarkRunning = "-running";
inline constexpr std::string_view kMarkException = "-exception(prot=%s)";
inline constexpr std::string_view kMarkBeginFindException = "-begin_find_exception";
inline constexpr std::string_view kMarkFinally = "-finally(prot=%s)";
inline constexpr std::string_view kMarkEnd = "-end(prot=%s)";
inline constexpr std::string_view kMarkTransEnd = "-end";
inline constexpr std::string_view kMarkTransException = "-exception";

// Task tracing.
inline constexpr std::string_view kGpuIdList = "gpu_id_list: %s";
inline constexpr std::string_view kTriggerSizeCompare =
    "'>' not supported between instances of '%s' and 'float'";
inline constexpr std::string_view kBrokenPoolRetry =
    "Caught broken pool during SUBPROCESS_FAIL_PROTECTION, adding to reduce_count %s: e=%s ex=%s";
inline constexpr std::string_view kBrokenPoolLimit =
    "Caught broken pool during SUBPROCESS_FAIL_PROTECTION, but reached limit of reduce_count %s: e=%s ex=%s";
inline constexpr std::string_view kTracingFailed = "tracing of %s failed at %s: %s";
inline constexpr std::string_view kTracedException = "Traced Exception: %s";
inline constexpr std::string_view kProfileHeading = "Profile:";
inline constexpr std::string_view kProfileColumns = "   ncalls  tottime  cumtime function";
inline constexpr std::string_view kProfileRow = "%9d %8.3f %8.3f %s";
inline constexpr std::string_view kTransNoReceiver =
    "tracedtrans_func needs the receiver as its first argument";

// Command output.
inline constexpr std::string_view kCommandNonZero = "Command '%s' returned non-zero exit status %d.";
inline constexpr std::string_view kCommandDied = "Command '%s' died with signal %d.";
inline constexpr std::string_view kCommandTimedOutAfter = "Command '%s' timed out after %g seconds";
// A program the search path does not hold.
inline constexpr std::string_view kNoSuchProgram = "[Errno 2] No such file or directory: '%s'";
inline constexpr std::string_view kCommandNotUtf8 = "'utf-8' codec can't decode the output of %s";

}  // namespace vennelcore::process::messages
