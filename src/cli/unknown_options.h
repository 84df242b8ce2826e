#pragma once
// What a command line that does not parse names first: the arguments no
// command takes, each option with the nearest one its command has.

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace vennel::cli {

// The message for the arguments `app` (parsed, or failed to parse) was given
// and no command takes, the nearest known option named beside each unknown
// one; none when every argument was taken.
std::optional<std::string> unknown_arguments_message(const CLI::App& app);

// Edit distance of two names, a swap of neighbouring letters counting once.
std::size_t name_distance(const std::string& a, const std::string& b);

}  // namespace vennel::cli
