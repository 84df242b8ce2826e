#pragma once
// Which processes this engine may signal.
//
// Signals go only to processes of the engine's own user that are the
// engine's: this process, its descendants, or an engine process elsewhere on
// the host. Every engine program arms the SIGUSR1 stack dump at start, so an
// engine process is told by a caught SIGUSR1; a process that never armed it
// would be ended by that signal, which is why the stack dumps ask for it.

#include "vennelcore/process/handle.h"

namespace vennelcore::process {

// Same real user as this process.
bool same_user(const Process& p);

// The process has a handler for SIGUSR1 (the stack dump), so the signal does
// not end it. False when it cannot be read.
bool has_stack_dump_handler(const Process& p);

// This process or one of its descendants.
bool is_self_or_descendant(const Process& p);

// Same user, and this process, a descendant, or a process with the engine's
// stack-dump handler armed.
bool is_engine_process(const Process& p);

}  // namespace vennelcore::process
