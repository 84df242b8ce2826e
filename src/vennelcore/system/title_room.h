#pragma once
// Room for long process titles. A title overwrites the argument and
// environment strings the kernel placed at the top of the stack, so a
// process started with a short command line and a small environment
// (`env -i A=1 vennel ...`) has room for a dozen characters only, while the
// engine's titles ("vennel-<experiment>-<stage>" with task and pool marks)
// run to well over a hundred.
//
// At start-up a process whose area is smaller than the room wanted runs
// itself once more (same pid, arguments and descriptors) with the
// environment variable VENNEL_TITLE_ROOM holding blanks that make up the
// difference. The variable stays in the environment, so processes the
// engine starts inherit the room and need no second start of their own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::system {

// Room reserved for a title, in bytes.
inline constexpr std::size_t kTitleRoom = 256;
inline constexpr std::string_view kTitleRoomVariable = "VENNEL_TITLE_ROOM";

// The padding entry ("VENNEL_TITLE_ROOM=<blanks>") the program needs when
// its title area is smaller than `room` and the padding variable is not set
// yet, or nothing. `setup_process` (process_setup.h) starts the program once
// more with it, before any other thread starts and before init_proctitle.
std::optional<std::string> title_room_entry(int argc, char** argv, std::size_t room = kTitleRoom);

// The same for code that never saw main's argv (tests, embedding hosts):
// the arguments come from /proc/self/cmdline.
void reserve_title_room_from_proc(std::size_t room = kTitleRoom);

}  // namespace vennelcore::system
