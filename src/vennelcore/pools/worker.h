#pragma once
// Worker mode: the loop a worker process runs. It reads its bootstrap,
// takes on the owner's settings, load-time values and title, then runs one
// task at a time as the owner sends them, answering each with its result or
// its error (kind, message, stack). It ends when the owner says so or goes
// away; it is killed with the owner (a parent-death signal), so an owner
// that crashes leaves no worker behind.
//
// A worker handed from one pool to the next keeps the settings it took on
// (as their owner encoded them) and, while parked, a fresh copy of them: a
// next pool whose settings are the same bytes puts that copy in force
// without reading them again.
//
// A worker that dies of a fatal signal first writes "<pid>.stack" (the
// signal and the native stack) into the pool's diagnostics directory, where
// the broken-pool report finds it.

#include <functional>

#include "vennelcore/pools/bootstrap.h"

namespace vennelcore::pools {

struct WorkerOptions {
  // Runs once the bootstrap is installed, before the first task (the
  // program's own start-up steps: logging, further task tables).
  std::function<void(const Bootstrap&)> after_bootstrap;
};

// Runs worker mode on socket `fd` and returns the process's exit status.
int worker_main(int fd, const WorkerOptions& options = {});

// In a worker: the bootstrap it runs under; nullptr in any other process.
// Its settings are in force as the process's settings (config::config()),
// and its own `settings` field is left empty.
const Bootstrap* current_worker();

}  // namespace vennelcore::pools
