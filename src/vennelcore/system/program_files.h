#pragma once
// Where a program of the project finds its own files, relative to itself
// rather than to the build that made it: the folder of the running program
// (/proc/self/exe) and the data folder an installation puts beside it
// (<prefix>/share/vennel for <prefix>/bin/vennel). From the build tree the
// program's folder is the build directory, whose own places (the gathered
// templates) the callers give as their fall-backs.

#include <filesystem>
#include <initializer_list>

namespace vennelcore::system {

// The folder the running program lies in; empty when /proc/self/exe cannot
// be read.
std::filesystem::path program_dir();

// The installed data folder: the program's folder joined with the relative
// path from the install's program folder to its data folder
// ("../share/vennel" by default). Empty when program_dir() is.
std::filesystem::path installed_data_dir();

// The first of `candidates` that is a folder (empty ones skipped), else
// `otherwise`.
std::filesystem::path first_directory(std::initializer_list<std::filesystem::path> candidates,
                                      const std::filesystem::path& otherwise);

}  // namespace vennelcore::system
