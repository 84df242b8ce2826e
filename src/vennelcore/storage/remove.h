#pragma once
// Removal that never fails its caller, the copy of keyword arguments a
// debug dump of a fit is made from, and a debug dump of nested values.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::storage {

// Deletes the file or the whole directory tree at `path` (entries that
// cannot be removed stay; the rest goes). None, or nothing at the path, does
// nothing. When both `logger` and `message` are given, `message` is logged at
// DEBUG before the deletion. A symbolic link is deleted itself, never its
// target; a link to a directory is left alone. Never raises.
void remove(const std::optional<std::string>& path, const logging::LoggerArg& logger = nullptr,
            const std::optional<std::string>& message = std::nullopt) noexcept;

// remove() of each of `paths` (distinct paths), on up to `threads` threads
// side by side: every path is removed, in no fixed order. Never raises.
void remove_many(const std::vector<std::string>& paths, int threads = 1) noexcept;

// Removes the entries "*.bin" directly inside `tmp_dir` (not those whose
// names begin with ".") except those whose absolute, normalised path is
// that of an absolute entry of `exclusion_list`, taken in its normal form
// too ("/d/./tmp/a.bin" spares "/d/tmp/a.bin"; a relative entry spares
// nothing); through remove_many with `threads`.
void delete_temp_bin_files(const std::string& tmp_dir, const std::set<std::string>& exclusion_list,
                           int threads = 1);

// A new dict with the keys of `mykwargs` in order, each frame (a frame
// object, at the top level, in a list, in a tuple, or in a tuple inside a
// list) replaced by a frame object of its own, which is what the data-frame
// conversion of the system stands for here. Lists and tuples on that path
// are rebuilt as new plain containers; everything else, nested dicts
// included, is the very same value (a shared container) as in `mykwargs`.
ValueMap dict_copy(const ValueMap& mykwargs);

// Prints a tree of dicts and lists through print_debug: a dict entry with a
// container (or text) value as its key then the value dumped, other entries
// as "%s : %s"; list elements one by one; anything else whole.
void dumpobj(const Value& obj);

}  // namespace vennelcore::storage
