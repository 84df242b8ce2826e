#pragma once
// Which libraries have started OpenMP threads in this process. A process that
// has run an OpenMP region must not fork without exec: the child inherits a
// thread pool it cannot use and hangs at its next parallel region. The
// library wrappers record their first use here; the worker pools read it to
// decide how they may start workers.

namespace vennelcore::system {

enum class OpenmpUser { xgboost, torch };

// Called by a wrapper before the first library call that may run OpenMP
// (building a data matrix, fitting, predicting). Cheap; safe from any thread.
void note_openmp_used(OpenmpUser user);

bool openmp_used(OpenmpUser user);
// True once any wrapper has recorded a use.
bool any_openmp_used();

}  // namespace vennelcore::system
