#pragma once
// What every engine process does first, from its main: start once more
// with OpenMP's short spin when the user chose no wait policy (see
// openmp_wait.h), make room for long process titles (re-executing once when
// the command line and environment are too short, see title_room.h), claim
// the argv area for them and arm the SIGUSR1 stack dump. Call it before any
// other thread starts (it may re-execute the program and it replaces
// environ).

namespace vennelcore::system {

void setup_process(int argc, char** argv);

}  // namespace vennelcore::system
