#pragma once
// Reads a pipeline archive back with libzip, as any ZIP reader would: the
// entries in archive order, each with its compression method and bytes.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vennelcore::vexo::test_support {

struct ArchiveEntry {
  std::string name;
  std::uint16_t method = 0;  // 0: stored
  std::string data;
};

inline std::vector<ArchiveEntry> read_archive(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<ArchiveEntry> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    ArchiveEntry e{.name = st.name, .method = st.comp_method, .data = std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr ||
        (st.size > 0 && zip_fread(f, e.data.data(), st.size) != static_cast<zip_int64_t>(st.size)))
      throw std::runtime_error("cannot read " + e.name);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_close(z);
  return out;
}

// A scratch directory of its own for one test, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vz_vexo_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vennelcore::vexo::test_support
