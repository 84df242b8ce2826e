#pragma once
// How the engine's frame writers reach the disk, chosen once per process at
// start-up: "auto" lets framekit pick its way, "write" asks for plain
// sequential writes. Only a Linux host (or a container on one) whose data
// directory takes a trial frame file and gives it back intact gets "auto".

#include <string>

namespace vennelcore::host {

// The trial: a one-cell frame file "dts_<uuid4>" in `dir`, written, read
// back with open_dt (whose trials follow the published settings: call it
// once they are in place) and removed again. Never throws; any failure of
// the trial gives "write". The trial leaves the directory as it found it:
// it neither sweeps nor disturbs other writers' temporaries, and removes its
// own file.
std::string get_dt_strategy(const std::string& dir);

// The same with the system name given: that of the host, or of the machine
// that runs the container (tests give "Darwin" or "Windows").
std::string get_dt_strategy(const std::string& dir, const std::string& system_name);

}  // namespace vennelcore::host
