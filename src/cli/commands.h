#pragma once
// Sub-commands of the `vennel` program. Each entry function adds a
// register_* call in commands.cpp and keeps its code in its own file.
#include <string_view>

namespace CLI {
class App;
}

namespace vennel::cli {

std::string_view version();

// Adds every sub-command to the program.
void register_commands(CLI::App& app);

// Exit status chosen by the sub-command that ran.
int exit_code();
void set_exit_code(int code);

}  // namespace vennel::cli
