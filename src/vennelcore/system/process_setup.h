#pragma once
// What every engine process does first, from its main: claim the argv area
// for process titles and arm the SIGUSR1 stack dump. Call it before any
// other thread starts (it replaces environ).

namespace vennelcore::system {

void setup_process(int argc, char** argv);

}  // namespace vennelcore::system
