#pragma once
// The files of one upload run, taken in their listed order. While one file
// is sent, the next is opened and hashed on a helper thread, so the pass
// over a file's content that signs its upload delays only the first file.
// The uploads themselves still go one after another.

#include <cstddef>
#include <filesystem>
#include <future>
#include <vector>

#include "vennelcore/worker/object_store.h"

namespace vennelcore::worker {

class UploadQueue {
 public:
  explicit UploadQueue(std::vector<std::filesystem::path> files);
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;
  // Waits for a preparation still running; its result is dropped.
  ~UploadQueue() = default;

  bool done() const { return at_ == files_.size(); }
  // The next file, opened and hashed (its preparation's error is raised
  // here), and the preparation of the file after it begins.
  UploadSource next();

 private:
  void prepare_ahead();
  std::vector<std::filesystem::path> files_;
  std::size_t at_ = 0;
  std::future<UploadSource> ahead_;
};

}  // namespace vennelcore::worker
