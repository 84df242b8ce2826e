/*
 * Holds the texts that the pools put in process titles, log lines, reports and exceptions, as
 * compile-time string views with no code of their own. Texts with {} follow fmt's placeholders and
 * those with % follow Python's, so changing a text from one style to the other means changing its
 * call site too. The number, order and kind of the placeholders must match the arguments passed
 * there. Text without placeholders is used as it stands or joined to other text.
 */
#pragma once
// Fixed texts of the pools: titles, console lines, errors. A message is one
// literal so that a search for its text lands here.

#include <string_view>

namespace vennelcore::pools::messages {

// Task registry, wire and launcher.
inline constexpr std::string_view kTaskWithoutFunction = "task {} has no function";
inline constexpr std::string_view kTaskNameTaken = "task name {} is already registered with another function";
inline constexpr std::string_view kSocketFailed = "worker socket {} failed: {}";
inline constexpr std::string_view kPeerClosedMidMessage = "worker socket closed in the middle of a message";
inline constexpr std::string_view kMessageTooLarge =
    "worker message of {} bytes is over the limit of {} bytes";
inline constexpr std::string_view kUnknownMessageType = "worker message of unknown type {}";
inline constexpr std::string_view kSpawnFailed = "cannot start a worker process ({}): {}";
// The text lists the ways to name a worker program, so it has to change together with the lookup.
inline constexpr std::string_view kNoWorkerProgram =
    "no program to run workers with: set one, or VENNEL_WORKER_PROGRAM, or put the vennel program beside this one";
inline constexpr std::string_view kBootstrapMissing = "worker bootstrap lacks the entry {}";
inline constexpr std::string_view kBootstrapWrongKind = "worker bootstrap entry {} is of the wrong kind";

inline constexpr std::string_view kTracedNeedsTaskName =
    "traced_func needs the wrapped task's name as its first argument";

// Ordered thread batches.
inline constexpr std::string_view kOrderedPoolJobs = "%s must be at least 1, got %d";
inline constexpr std::string_view kPoolOnRowBlockThread =
    "%s cannot run on a thread that scores a block of rows beside others";

// Executors.
inline constexpr std::string_view kPoolBrokenWhileRunning =
    "A process in the process pool was terminated abruptly while the future was running or pending.";
// Speaks of a pool that is already broken, where the text above speaks of the tasks that were
// pending or running when it broke. Both use the wording of Python's concurrent.futures.
inline constexpr std::string_view kPoolNotUsable =
    "A child process terminated abruptly, the process pool is not usable anymore";
inline constexpr std::string_view kSubmitAfterShutdown = "cannot schedule new futures after shutdown";
// Worded as Python reports a method call on None. submit_simple() raises it as an AttributeError
// when the pool has no executor, as after a start with no task counted.
inline constexpr std::string_view kNoExecutor = "'NoneType' object has no attribute 'submit'";
inline constexpr std::string_view kTaskCancelled = "the task was cancelled before it started";
inline constexpr std::string_view kUnknownError = "unknown error";

// Pool construction and submission.
inline constexpr std::string_view kArgsNotSequence = "args of a pool task must be a list or a tuple, not {}";
// Takes the type name of the value that was passed; submit(), submit_tryget() and submit_simple()
// raise it as a TypeError.
inline constexpr std::string_view kKwargsNotMap = "kwargs of a pool task must be a dict, not {}";
// Raised as a KeyError at submission, before the task reaches a worker.
inline constexpr std::string_view kUnknownTask = "no task is registered under the name {}";
// Takes the pool's description, then its task count. It is raised as a ValueError, so that a task
// is refused rather than lost.
inline constexpr std::string_view kNoTasksCounted =
    "pool {}: a task was submitted before any task was counted (num_tasks is {})";
inline constexpr std::string_view kWorkerPoolSize = "worker pool size: %d";
inline constexpr std::string_view kNumTasks = "num_tasks=%d";
inline constexpr std::string_view kBrokenPoolDummy = "Broken Pool in finish A dummy";
inline constexpr std::string_view kBrokenPoolSimple = "Broken Pool in finish A simple";
// The %s receives the whole list of warm-up pids, not one pid for each line.
inline constexpr std::string_view kWorkerPidsLine = "self.worker_pids=%s";
// The argument's index, then its serialised size in bytes; one line is printed for each positional
// argument before the oversize error is raised.
inline constexpr std::string_view kArgSize = "arg %d: size: %d";
// Key and value as text, then the serialised size of each, in that order.
inline constexpr std::string_view kKwargSizes = "kwargs[%s] = %s : sizes: %d %d";
// The three sizes are those of the function name, the positional arguments and the keyword
// arguments; the closing %s takes the list of kKwargSizes lines.
inline constexpr std::string_view kPayloadTooLarge =
    "Payload for subprocess too large: function: %d args: %d kwargs: %d : %s";
inline constexpr std::string_view kResultTooLarge = "return of subprocess too large: %d : %s";

// Titles (after `parent_proctitle`).
inline constexpr std::string_view kTitleInitpool = "_initpool";
inline constexpr std::string_view kTitleWaitForCompletion = "_wait_for_completion";
// Four numbers and two strings; the two wait titles below have the same placeholders in the same
// order.
inline constexpr std::string_view kTitleGetResult = "_getresult: %d/%d (%d %d) %s %s";
inline constexpr std::string_view kTitleWaitBegin = "Wait in subproc(begin): %d/%d (%d %d) %s %s";
inline constexpr std::string_view kTitleWaitEnd = "Wait in subproc(end): %d/%d (%d %d) %s %s";
inline constexpr std::string_view kTitleStillWorking = "_wait_for_completion_still_working %d";
inline constexpr std::string_view kTitleStallingTooLong = "_wait_for_completion_stalling_too_long";
inline constexpr std::string_view kTitleBrokenBegin = "BrokenProcessPool in subprocess(begin): %s";
inline constexpr std::string_view kTitleBrokenEnd = "BrokenProcessPool in subprocess(end): %s";
inline constexpr std::string_view kTitleExceptionBegin = "Exception1 in subprocess(begin): %s";
inline constexpr std::string_view kTitleExceptionEnd = "Exception1 in subprocess(end): %s";
// Shows while self_shutdown() runs; the title that was there before returns afterwards.
inline constexpr std::string_view kTitleShutdown = "_shutdown";
// A finish with tasks goes through this title, trying, donetrying, preshutdown, postshutdown and
// postkill in that order, so the title in a process listing tells how far it has got.
inline constexpr std::string_view kTitlePoolFinish = "_poolfinish";
// Joined to parent_proctitle directly, not to the title before it, so "-poolfinish-trying1"
// replaces "_poolfinish" rather than following it.
inline constexpr std::string_view kTitlePoolFinishTrying = "-poolfinish-trying1";
inline constexpr std::string_view kTitlePoolFinishDoneTrying = "-poolfinish-donetrying1";
inline constexpr std::string_view kTitlePreShutdown = "_poolfinish-preshutdown";
inline constexpr std::string_view kTitlePostShutdown = "_poolfinish-postshutdown";
inline constexpr std::string_view kTitlePostKill = "_poolfinish-postkill";

// Stall watchdog.
inline constexpr std::string_view kStallReport =
    "Stalling, checking threads for stalled_period=%d %s %s : proctitle: %s";
// A doubled %% prints one percent sign, so a CPU value of 3 reads "CPU: 3 %".
inline constexpr std::string_view kStallKill =
    "Stalling for too long > %g and CPU: %s %% and GPU: %s %% for n_gpus=%d : proctitle: %s";

// Failure diagnosis.
inline constexpr std::string_view kBrokenProcessPool = "Broken process pool";
// This and the report lines below carry their own newline, so they can be joined without a
// separator.
inline constexpr std::string_view kReportHead = "Subprocess failed:\n";
inline constexpr std::string_view kReportDescription = "%s\n";
inline constexpr std::string_view kReportProcessor = "processor: %s\n";
inline constexpr std::string_view kReportPoolType = "pool_type: %s\n";
inline constexpr std::string_view kReportMaxWorkers = "max_workers: %d\n";
inline constexpr std::string_view kReportNumTasks = "num_tasks: %d\n";
inline constexpr std::string_view kReportProcesses = "self.p._processes: %s\n";
inline constexpr std::string_view kReportAdditionalInfo = "Additional info: %s\n";
inline constexpr std::string_view kReportSuffix = ".brokenstack";
// start_executor() adds a fresh UUID to this, which gives each process pool a directory name of
// its own under the temporary directory.
inline constexpr std::string_view kDiagnosticsPrefix = "pool_diagnostics_";

// Completion.
inline constexpr std::string_view kPoolTimedOut =
    "pool %s: %d of %d tasks unfinished after its time limit of %g seconds";

// Throttling.
inline constexpr std::string_view kTooBusy =
    "System is too busy - stalling submission of new tasks. Count: %d";
inline constexpr std::string_view kLowMemory =
    "System is running low on memory - stalling submission of new tasks. Count: %d";
inline constexpr std::string_view kRestrictingWorkers = "Restricting workers: %d -> %d";
// Both process limits go into the one %s, between the fork count and max_workers;
// kLowExperimentForks takes the same arguments.
inline constexpr std::string_view kLowVazForks =
    "System is running low on vaz forks - stalling submission of new tasks. forks: %d nproc_soft/hard: %s max_workers: %d Count: %d";
inline constexpr std::string_view kLowExperimentForks =
    "System is running low on experiment forks - stalling submission of new tasks. forks: %d nproc_soft/hard: %s max_workers: %d Count: %d";
// %.1f keeps one decimal, so 12.34 seconds prints as 12.3.
inline constexpr std::string_view kResourceWaitGaveUp =
    "Waited %.1f seconds for resources (%s), the longest wait allowed - submitting anyway";
inline constexpr std::string_view kCouldntGetVm = "Couldn't get vm, using psutil: %s";

// Job pools.
inline constexpr std::string_view kGpusPerModel = "GPUs: %d permodel: %d";

// One-task calls.
inline constexpr std::string_view kOnetaskRetry =
    "Trying call_subprocesss_onetask again for func=%s after exception=%s";
inline constexpr std::string_view kOnetaskFailed =
    "Failed call_subprocesss_onetask again for func=%s after exception=%s";
// Python's wording for comparing a value that has no order with an int.
inline constexpr std::string_view kReduceCountCompare =
    "'>' not supported between instances of '%s' and 'int'";
inline constexpr std::string_view kOnetaskNoTrials =
    "call_subprocess_onetask for func=%s was given %d trials; at least 1 is needed";

// Fork-safety guards.
inline constexpr std::string_view kMarkImport = "%s importing xgboost/lightgbm in PID %d (Parent %d)";
inline constexpr std::string_view kPostmarkImport =
    "Done %s importing xgboost/lightgbm in PID %d (Parent %d)";
inline constexpr std::string_view kXgboostInProcess = "xgboost already in same process when calling %s : %s";
inline constexpr std::string_view kLightgbmInProcess =
    "lightgbm already in same process when calling %s : %s";

// Worker ends, as the failure report's worker table shows them.
inline constexpr std::string_view kWorkerRunning = "running";
inline constexpr std::string_view kWorkerReapedElsewhere = "ended (reaped elsewhere)";
inline constexpr std::string_view kWorkerKilledBySignal = "killed by signal {}";
inline constexpr std::string_view kWorkerExited = "exited with status {}";
inline constexpr std::string_view kWorkerEnded = "ended";
inline constexpr std::string_view kWorkerParked = "parked for the next pool";
// Takes the pid and how the worker ended, and follows kPoolBrokenWhileRunning after a space:
// "(worker 4120 killed by signal 9 while running the task)".
inline constexpr std::string_view kWorkerDiedUnder = "(worker {} {} while running the task)";
// The title of a parked worker: it runs nothing of its last pool, so it
// no longer carries that pool's title.
inline constexpr std::string_view kParkedWorkerTitle = "vennel-parked-worker";
inline constexpr std::string_view kWorkerModeFailed = "vennel worker {}: {}";

// Stand-ins of process control and GPU sizing.
inline constexpr std::string_view kSubStack = "sub_stack: {}\n";
inline constexpr std::string_view kCannotOpen = "cannot open {}: {}";
inline constexpr std::string_view kCannotWrite = "cannot write {}: {}";
inline constexpr std::string_view kBoosterNotAllowed = "booster=%s not in allowed_boosters=%s";
// Python's wording for a zero divisor. hand_over_gpus() raises it for an empty GPU list, where %
// in C++ would be undefined behaviour.
inline constexpr std::string_view kModuloByZero = "integer division or modulo by zero";

}  // namespace vennelcore::pools::messages
