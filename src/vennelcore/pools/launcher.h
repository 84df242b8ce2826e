#pragma once
// Starting worker processes. A worker is the engine's own program started in
// worker mode with posix_spawn (never a fork of the owner: a forked child of
// a process that runs OpenMP, libtorch or our own threads can hang), as a
// direct child of the owner, joined to it by a socket pair. The launcher
// sends the bootstrap at once; the worker reads it when it is up.
//
// The child gets: the socket on descriptor 3, standard input from /dev/null,
// the owner's standard output and error, no other descriptor, an empty
// signal mask and default dispositions for the signals the engine handles.
//
// Starting a process blocks its starter until the program is loaded, so a
// pool's workers are started side by side, on a few threads that live as
// long as the process: a worker's parent-death signal follows the thread
// that started it, and must not fire before the owner itself ends.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/pools/bootstrap.h"
#include "vennelcore/pools/unique_fd.h"

namespace vennelcore::pools {

// The descriptor a worker finds its socket on.
inline constexpr int kWorkerFd = 3;
// The program's sub-command for worker mode.
inline constexpr const char* kWorkerCommand = "worker";

// The program workers run: set explicitly (the `vennel` program names
// itself), else $VENNEL_WORKER_PROGRAM, else the `vennel` program beside the
// running one; OSError when there is none.
void set_worker_program(std::filesystem::path program);
std::filesystem::path worker_program();

// The environment a worker gets: the owner's, with OpenMP's idle threads set
// to sleep rather than spin unless the user chose otherwise.
std::vector<std::string> worker_environment();

struct SpawnedWorker {
  pid_t pid = -1;
  UniqueFd fd;  // the owner's end of the socket pair
};

class WorkerLauncher {
 public:
  // `command`: the program's sub-command that runs worker mode (a worker
  // node starts its request processes as "node-task").
  explicit WorkerLauncher(std::filesystem::path program = worker_program(),
                          std::string command = kWorkerCommand);

  // Starts one worker and sends it its bootstrap message, encoded
  // (`encode_payload` of a `bootstrap_message`, or of a bootstrap's own
  // value). OSError when the process cannot be started (the socket pair is
  // then closed, nothing is left).
  SpawnedWorker launch(const std::string& bootstrap_payload) const;

  // Starts one worker per payload, several at a time, and returns them in
  // the order given. When one cannot be started, those that were are ended
  // and the first failure is raised.
  std::vector<SpawnedWorker> launch_all(const std::vector<std::string>& bootstrap_payloads) const;

  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
  std::string command_;
};

}  // namespace vennelcore::pools
