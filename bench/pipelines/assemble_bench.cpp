// Assembly of one fold in a training worker over a wide frame: 20 rows and
// W columns, one gene per original column (as the search makes them for a
// wide numeric frame), for W = 2500, 5000 and 10000 (or the widths given).
//   assemble_bench [width ...]
// Prints the seconds of one assembly and the growth of the process's peak
// resident size over it; both should grow in step with the width.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/assemble.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/init.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"

namespace {

namespace evo = vennelcore::evolution;
namespace fs = std::filesystem;
using vennelcore::core::Value;
using vennelcore::utils::TuneLevel;

long peak_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void run(const std::string& dir, int width) {
  constexpr size_t kRows = 20;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (int c = 0; c < width; ++c) {
    std::vector<double> v(kRows);
    for (size_t r = 0; r < kRows; ++r) v[r] = static_cast<double>((c * 31 + static_cast<int>(r) * 7) % 100);
    cols.push_back(framekit::Column::from_vector(v));
    names.push_back("c" + std::to_string(c));
  }
  const framekit::Frame frame(cols, names);
  const std::vector<double> y(kRows, 1.0);
  for (bool train : {true, false}) {
    vennelcore::storage::write_dataframe(frame,
                                         evo::get_data_path(TuneLevel::LARGE, dir, 0, std::nullopt, train));
    vennelcore::storage::save_obj(evo::array_to_value(framekit::NdArray::from_vector(y)),
                                  evo::get_data_path(TuneLevel::LARGE, dir, 0, std::string("None"), train));
  }
  Value map = Value::dict();
  for (int c = 0; c < width; ++c) {
    Value one = Value::list();
    one.append(Value(names[static_cast<size_t>(c)]));
    map.set(
        c, Value::dict({{0, Value::list({evo::get_data_path(TuneLevel::LARGE, dir, 0, std::nullopt, true),
                                         evo::get_data_path(TuneLevel::LARGE, dir, 0, std::nullopt, false),
                                         Value::none(), Value::none(), Value::list(), "FilterGene", one})}}));
  }
  const long before = peak_kb();
  const auto t0 = std::chrono::steady_clock::now();
  const evo::AssembledData d = evo::assemble_data(TuneLevel::LARGE, "y", 0, map, "None", dir);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("width %6d: %zu columns assembled in %7.3f s, peak resident size +%ld MB\n", width,
              d.train.ncols(), s, (peak_kb() - before) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> widths;
  for (int i = 1; i < argc; ++i) widths.push_back(std::atoi(argv[i]));
  if (widths.empty()) widths = {2500, 5000, 10000};
  std::string tmpl = (fs::temp_directory_path() / "vz_assemble_bench_XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"}};
  o.working_dir = dir;
  o.use_redis = false;
  vennelcore::init(o);
  for (int w : widths) run(dir.string(), w);
  fs::remove_all(dir);
  return 0;
}
