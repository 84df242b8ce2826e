#pragma once
// The watch over a driving program's run. A run writes "STARTED" into its
// directory and replaces it with its outcome when it ends; a process that
// dies at once (a crash in a native library, the developers' injected
// segmentation fault, the kernel's out-of-memory kill, SIGKILL) replaces
// nothing, and the directory would say "STARTED" for ever. So the program,
// while it is still the only thread, forks a small watcher that outlives
// it: the program tells the watcher where its run is, and once the program
// has gone, however it went, the watcher hands that directory to the
// caller's function, which records the end that the run could not.

#include <functional>
#include <string>

namespace vennelcore::system {

// What the watcher is told: the run's directory and its experiment id.
struct WatchedRun {
  std::string dir;
  std::string experiment_id;
};

// Forks the watcher. Call it while this is the only thread (before the
// engine's start-up): the watcher runs `on_gone` in that copy of the
// process, once this process has ended, with the run announced last (not
// called when none was), then exits. The watcher ignores the interrupting
// signals, so that a Ctrl-C of the program's group leaves it to do its
// part. A failure to fork only leaves the run unwatched.
void start_run_watch(std::function<void(const WatchedRun&)> on_gone);

// Tells the watcher, when there is one, which run this process drives now.
void announce_watched_run(const std::string& dir, const std::string& experiment_id);

// Tells the watcher that the run announced last has ended as the run itself
// recorded (an error or an interruption it took up): the watcher then
// leaves its directory as the run left it.
void withdraw_watched_run();

}  // namespace vennelcore::system
