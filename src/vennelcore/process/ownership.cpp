/*
 * Answers whether a process may be signalled, judged by user, ancestry and caught signals.
 */
#include "vennelcore/process/ownership.h"

#include <signal.h>
#include <unistd.h>

namespace vennelcore::process {

bool same_user(const Process& p) {
  return p.uid() == static_cast<long>(::getuid());
}

bool has_stack_dump_handler(const Process& p) {
  try {
    // Signal n is bit n - 1 of the mask: SIGUSR1 as 10 tests bit 9.
    return (p.caught_signals() >> (SIGUSR1 - 1)) & 1U;
  } catch (const Exception&) {
    return false;
  }
}

bool is_self_or_descendant(const Process& p) {
  return is_descendant_of(p.pid(), static_cast<long>(::getpid()));
}

bool is_engine_process(const Process& p) {
  return same_user(p) && (is_self_or_descendant(p) || has_stack_dump_handler(p));
}

}  // namespace vennelcore::process
