#pragma once
// Interruption of a long run by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
//
// A program that drives experiments installs the handlers. The first such
// signal is only noted: the run's waits (the pools' result collection, the
// driver between its phases) end with `Interrupted` at their next look, so
// that the run records why it ended, ends its workers and removes its
// temporaries before the program ends by that signal (`end_by_signal`). A
// second signal ends the process at once, as the signal's default does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vennelcore::system {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE (a signal
// ignored at start stays ignored), and starts the watch that enforces the
// grace period below. Repeated SIGPIPEs (the lines of a run winding down on
// a console pipe that broke) are not a second signal.
void install_interrupt_handlers();

// A step that runs long without looking (one library call, a long loop of
// the driver's own) must not keep a noted signal waiting: once a signal has
// been noted for the grace period and the run has not taken it up, the
// watch runs the fallbacks in force (the latest first), which record the end
// and clean up as far as they safely can from another thread, and then ends
// the process by that signal. With no fallback in force the watch does
// nothing: whoever drops the last one has taken the signal up. A fallback
// runs at most once; dropping one waits for it should it be running.
class InterruptFallback {
 public:
  explicit InterruptFallback(std::function<void(int sig)> fn);
  ~InterruptFallback();
  InterruptFallback(const InterruptFallback&) = delete;
  InterruptFallback& operator=(const InterruptFallback&) = delete;

 private:
  std::uint64_t id_;
};

// The grace period (4 seconds unless set).
void set_interrupt_grace(std::chrono::milliseconds grace);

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
