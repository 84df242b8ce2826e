// The worker node's object-store client on one large file: upload, then
// download, each timed, with the process's peak resident memory after both.
// compare_object_store.sh runs it beside curl --aws-sigv4 against the same
// s3rver.
//
//   object_store_bench ENDPOINT ACCESS SECRET FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vennelcore/worker/object_store.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ENDPOINT ACCESS SECRET FILE\n", argv[0]);
    return 2;
  }
  namespace w = vennelcore::worker;
  w::ObjectStore store(
      w::ObjectStoreSettings{.endpoint = argv[1], .access_key = argv[2], .secret_key = argv[3]});
  const std::filesystem::path file = argv[4];
  const std::filesystem::path back = file.string() + ".back";
  using clock = std::chrono::steady_clock;
  if (!store.bucket_exists("bench")) store.make_bucket("bench");
  auto t0 = clock::now();
  store.fput_object("bench", "ours.bin", file);
  auto t1 = clock::now();
  store.fget_object("bench", "ours.bin", back);
  auto t2 = clock::now();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("ours upload %.3f s\nours download %.3f s\nours peak RSS %ld KiB\n",
              std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
              ru.ru_maxrss);
  const bool same = std::filesystem::file_size(back) == std::filesystem::file_size(file);
  std::filesystem::remove(back);
  return same ? 0 : 1;
}
