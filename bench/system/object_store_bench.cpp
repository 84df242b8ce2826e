// The worker node's object-store client on large files: upload, then
// download, each timed, with the process's peak resident memory after both.
// Several files go up one after another the way an experiment directory
// does, the next file hashed while the current one is sent.
// compare_object_store.sh runs it beside curl --aws-sigv4 against the same
// s3rver.
//
//   object_store_bench [--serial] ENDPOINT ACCESS SECRET FILE...
// --serial hashes each file just before sending it, for comparison.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/upload_queue.h"

namespace {

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  return fa.eof() && fb.eof();
}

}  // namespace

int main(int argc, char** argv) {
  const bool serial = argc > 1 && std::string(argv[1]) == "--serial";
  if (serial) {
    --argc;
    ++argv;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s [--serial] ENDPOINT ACCESS SECRET FILE...\n", argv[0]);
    return 2;
  }
  namespace w = vennelcore::worker;
  namespace fs = std::filesystem;
  w::ObjectStore store(
      w::ObjectStoreSettings{.endpoint = argv[1], .access_key = argv[2], .secret_key = argv[3]});
  const std::vector<fs::path> files(argv + 4, argv + argc);
  auto key = [&](std::size_t i) {
    return files.size() == 1 ? std::string("ours.bin") : "ours/" + std::to_string(i);
  };
  using clock = std::chrono::steady_clock;
  if (!store.bucket_exists("bench")) store.make_bucket("bench");
  auto t0 = clock::now();
  if (serial) {
    for (std::size_t i = 0; i < files.size(); ++i) store.fput_object("bench", key(i), files[i]);
  } else {
    w::UploadQueue queue(files);
    for (std::size_t i = 0; i < files.size(); ++i) store.fput_object("bench", key(i), queue.next());
  }
  auto t1 = clock::now();
  std::vector<fs::path> back;
  for (std::size_t i = 0; i < files.size(); ++i) {
    back.push_back(files[i].string() + ".back");
    store.fget_object("bench", key(i), back.back());
  }
  auto t2 = clock::now();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("ours upload %.3f s\nours download %.3f s\nours peak RSS %ld KiB\n",
              std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
              ru.ru_maxrss);
  bool same = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    same = same && same_bytes(back[i], files[i]);
    fs::remove(back[i]);
  }
  return same ? 0 : 1;
}
