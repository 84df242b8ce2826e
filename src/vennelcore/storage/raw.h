#pragma once
// Whole files as raw bytes, for files that another process may still be
// producing: up to 10 attempts, 0.2 s apart, while the file (or, for
// writing, its directory) is missing; then FileNotFoundError
// "read_safe: could not open %s after %d trials" (or "save_safe: ...").
// Under `hard_asserts` the first missing-file error is final. Any other
// error (a directory at the path, no permission) is raised at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace vennelcore::storage {

std::string read_binary_safe(const std::string& name);

// Replaces the file's content (through a temporary name in the same
// directory, so readers never meet a partial file) and returns the number of
// bytes written.
std::size_t save_binary_safe(const std::string& name, std::string_view obj);

}  // namespace vennelcore::storage
