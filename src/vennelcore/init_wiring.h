#pragma once
// The one place where a program joins the engine's layers: the worker
// tasks of every layer go into the pools' registry, and the hooks through
// which a lower layer calls a higher one are pointed at their owners.
// Programs call it once at the start of main, before worker mode and before
// any engine work, so a worker knows every task its owner may send.

namespace vennelcore {

void install_engine_wiring();

}  // namespace vennelcore
