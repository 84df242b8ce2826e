#pragma once
// How the package builds of a model folder stay whole: builds of one folder
// take turns (an flock on a file of that folder), each works in a fresh
// sibling folder, and the finished folder replaces the old one only at the
// end, so a failed or aborted build leaves what was there before.
#include <filesystem>
#include <string_view>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

// An exclusive flock on `file`, held while the object lives; logs
// `waiting_message` (with the folder for %s) when another build holds it.
class BuildLock {
 public:
  BuildLock(const std::filesystem::path& file, const logging::LoggerArg& logger,
            std::string_view waiting_message);
  ~BuildLock();
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

 private:
  int fd_ = -1;
};

// A folder this build made, removed with what it holds unless released
// (`path.clear()`).
struct OwnedDir {
  std::filesystem::path path;
  ~OwnedDir();
};

// A new empty folder "<stem>.tmp-XXXXXXXX" in `dir`.
std::filesystem::path fresh_sibling(const std::filesystem::path& dir, std::string_view stem);

// The archive `name` a package build's script left in `work`, made the
// owner's alone (it holds the model, and a copy taken elsewhere keeps the
// mode); RuntimeError when the script left none.
std::filesystem::path package_archive(const std::filesystem::path& work, std::string_view name);

// Moves `work` to `dest`; an existing `dest` is moved aside first and
// removed once the new folder is in place.
void put_in_place(OwnedDir& work, const std::filesystem::path& dest);

}  // namespace vennelcore::scoring
