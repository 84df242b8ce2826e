#pragma once
// Interruption of a long run by SIGINT or SIGTERM.
//
// A program that drives experiments installs the handlers. The first such
// signal is only noted: the run's waits (the pools' result collection, the
// driver between its phases) end with `Interrupted` at their next look, so
// that the run records why it ended, ends its workers and removes its
// temporaries before the program ends by that signal (`end_by_signal`). A
// second signal ends the process at once, as the signal's default does.

#include <string>

namespace vennelcore::system {

// Installs the handlers of SIGINT and SIGTERM (a signal ignored at start
// stays ignored).
void install_interrupt_handlers();

// The signal noted, 0 when none.
int interrupt_signal() noexcept;

// Throws `Interrupted` ("Interrupted by SIGTERM") once a signal was noted.
void throw_if_interrupted();

// Forgets a noted signal (for a process that goes on after handling one).
void clear_interrupt() noexcept;

// The signal's name as the shell spells it ("SIGTERM"), or "signal N".
std::string signal_name(int sig);

// The text `Interrupted` carries for `sig`.
std::string interrupt_text(int sig);

// Ends the process by `sig` with its default action, so that the parent
// sees the signal in the exit status; exits with 128 + `sig` should the
// signal not end it.
[[noreturn]] void end_by_signal(int sig);

}  // namespace vennelcore::system
