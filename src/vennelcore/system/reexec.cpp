/*
 * Builds null-terminated pointer arrays over local copies of the arguments and entries, then
 * replaces the process image through execve.
 */
#include "vennelcore/system/reexec.h"

#include <unistd.h>

extern char** environ;

namespace vennelcore::system {

void reexec_self_with(const std::vector<std::string>& args, const std::vector<std::string>& entries) {
  // Copied because execve wants writable pointers; neither copy may change size once its pointers
  // are taken.
  std::vector<std::string> added = entries;
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) envp.push_back(*e);
  for (std::string& entry : added) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  ::execve("/proc/self/exe", argv.data(), envp.data());
}

}  // namespace vennelcore::system
