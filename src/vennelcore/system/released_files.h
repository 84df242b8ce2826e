#pragma once
// Freeing a removed file's blocks off the caller's thread.
//
// On a file system mounted with online discard, the last reference to a
// file with blocks is dropped only once the device has acknowledged the
// discard of those blocks: an unlink, or a rename over an existing file,
// waits on the device in the calling thread (about a millisecond a file,
// tens under load). A HeldFile keeps a reference to the file at a path, so
// that the unlink or rename that follows only changes the directory: the
// name goes (or is replaced) at once, exactly as without the hold. Its
// release_later() gives the reference to one background thread, whose close
// frees the blocks a moment later.
//
// Names and contents are never touched by the background thread; only the
// space of files that no name refers to any more comes back later. The
// descriptors are close-on-exec, and the engine's workers are spawned with
// every descriptor past the standard three closed, so no child process ever
// keeps one. Holds still pending when the process ends are dropped by the
// kernel at its exit.

#include <cstddef>
#include <string>

namespace vennelcore::system {

class HeldFile {
 public:
  // Holds the file (or link) that `path` names; holds nothing when there
  // is none or it cannot be opened.
  explicit HeldFile(const std::string& path);
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // A hold not released is dropped here, in the caller's thread.
  ~HeldFile();

  bool holds() const { return fd_ >= 0; }
  // Hands the hold to the background thread (which drops it soon); when too
  // many are pending, drops it here instead.
  void release_later();

 private:
  int fd_ = -1;
};

// Removes the file, link or empty directory `path` names, its blocks freed
// off this thread; true when something was removed (none there is no error).
bool remove_releasing(const std::string& path);

// Waits until every hold handed over so far has been dropped.
void wait_for_released_files();

// Holds handed over and not yet dropped.
std::size_t pending_released_files();

}  // namespace vennelcore::system
