#pragma once
// What the engine benchmarks share: the engine started quietly without
// Redis, raw little-endian value files written by their peer scripts, and
// the time since a start.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/init.h"
#include "vennelcore/init_wiring.h"

namespace bench_support {

inline void start_engine() {
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::install_engine_wiring();
  vennelcore::init(o);
}

template <class T>
std::vector<T> read_raw(const std::filesystem::path& p) {
  std::vector<T> v(std::filesystem::file_size(p) / sizeof(T));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
  return v;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_support
