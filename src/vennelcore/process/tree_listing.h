#pragma once
// The engine's own processes as `ps -auxwf` lists them, for the log.
//
// Only this process and its descendants are kept: the rest of the host's
// table (other users' processes and their command lines included) stays out.
// Every kept line has the protected settings masked, since a command line
// can carry an override text with a credential in it.

#include <string>
#include <vector>

namespace vennelcore::process {

// The lines of `ps_program -auxwf` (an absolute path; forest order and
// indentation as ps gives them) whose process is this one or one of its
// descendants, masked. The command's failures raise as run_command's do; a
// listing that ends badly still gives the lines it printed.
std::vector<std::string> own_process_tree_lines(const std::string& ps_program, double timeout);

}  // namespace vennelcore::process
