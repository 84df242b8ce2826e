#include "vennelcore/system/program_files.h"

// Set by the build from GNUInstallDirs (CMakeLists.txt): the data folder
// relative to the program folder of an install.
#ifndef VENNEL_DATA_FROM_PROGRAM
#define VENNEL_DATA_FROM_PROGRAM "../share/vennel"
#endif

namespace vennelcore::system {

namespace fs = std::filesystem;

fs::path program_dir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

fs::path installed_data_dir() {
  const fs::path dir = program_dir();
  return dir.empty() ? dir : (dir / VENNEL_DATA_FROM_PROGRAM).lexically_normal();
}

fs::path first_directory(std::initializer_list<fs::path> candidates, const fs::path& otherwise) {
  std::error_code ec;
  for (const fs::path& p : candidates)
    if (!p.empty() && fs::is_directory(p, ec)) return p;
  return otherwise;
}

}  // namespace vennelcore::system
