/*
 * Measures how many bytes the title area lacks and makes up the difference with one environment
 * entry of blanks. One function hands that entry to its caller, the other rebuilds the arguments
 * from /proc and restarts the process itself. Both ask wants_room first, where the mere presence
 * of the variable, whatever its value, says no; this keeps the restarted process from restarting
 * again.
 */
#include "vennelcore/system/title_room.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/reexec.h"

namespace vennelcore::system {

namespace {

// The blanks alone cover the gap, with the name and '=' on top: 40 bytes present and 256 wanted
// give 216 blanks.
std::string padding_entry(std::size_t missing) {
  std::string padding(kTitleRoomVariable);
  padding += '=';
  padding.append(missing, ' ');
  return padding;
}

// Once a title was set, the command line no longer holds the arguments.
bool wants_room(std::size_t have, std::size_t room) {
  return have > 0 && have < room && proctitle_capacity() == 0 &&
         std::getenv(std::string(kTitleRoomVariable).c_str()) == nullptr;
}

}  // namespace

std::optional<std::string> title_room_entry(int argc, char** argv, std::size_t room) {
  const std::size_t have = title_area_bytes(argc, argv);
  if (!wants_room(have, room)) return std::nullopt;
  return padding_entry(room - have);
}

void reserve_title_room_from_proc(std::size_t room) {
  const std::size_t have = title_area_bytes_from_proc();
  if (!wants_room(have, room)) return;
  const std::optional<std::string> cmdline = procfs::read_text_file("/proc/self/cmdline");
  if (!cmdline || cmdline->empty()) return;
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends with a NUL, so empty ones must be kept: "a\0\0b\0" gives "a", "" and "b". A
  // last piece without a NUL runs to the end of the text.
  while (start < cmdline->size()) {
    std::size_t nul = cmdline->find('\0', start);
    if (nul == std::string::npos) nul = cmdline->size();
    args.push_back(cmdline->substr(start, nul - start));
    start = nul + 1;
  }
  reexec_self_with(args, {padding_entry(room - have)});
}

}  // namespace vennelcore::system
