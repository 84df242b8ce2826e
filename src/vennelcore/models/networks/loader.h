#pragma once
// The network library as the model family sees it: the backend that
// `vennel_torch` exports, loaded on first use.

#include <cstdint>

#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// The loaded library's backend; RuntimeError with the loader's text when
// the library cannot be loaded or exports no backend.
net::NetBackend& network_backend();

// Once per process, when the settings first let the network family in and
// the library is usable: its native logging is quieted
// ("TF_CPP_MIN_LOG_LEVEL" "3", "0" with `debug_print` on) and, with
// `debug_print` on, the loader's flags and the library's version are shown
// between "BEGIN: import tf models" and "END: import tf models", after the
// callbacks' own lines (network_callbacks_setup). Without
// debug output the library is not loaded here: nothing would show it.
void announce_network_library();
// The library's part of its body, run at every call.
void network_library_setup();
// The training callbacks' part of the same set-up, run first: the loader's
// flags, then "BEGIN: import tf keras", the native logging quieted as above,
// "END: import tf keras", "BEGIN: import keras keras" and "END: import keras
// keras" (debug output only). It loads nothing, so it never fails on a
// library that does not load.
void network_callbacks_setup();

// Registers the CPU-only session that workers set up before they apply a
// network (utils::create_cpu_tf_session): the library has no GPU build and
// each network takes its devices from its own session configuration, so
// the session is the loaded library's backend; a library without one fails
// there.
void install_cpu_session();

// Intra- and inter-op threads for a network: the caller's thread budget (at
// least one), but no more than `useful`.
net::RuntimeConfig budgeted_runtime(std::int64_t useful);

}  // namespace vennelcore::models
