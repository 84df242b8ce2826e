#pragma once
// Scaffolding of the transformer tests: the engine started on a private data
// directory, small frame builders, and a save/load round trip.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/init.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/transformer.h"

namespace vennelcore::transformers::testing {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

class TransformersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_transformers_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string()}};
    o.use_redis = false;
    o.working_dir = dir_;
    vennelcore::init(o);
  }
  void TearDown() override {
    config::reset_config_console_sink();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

inline Column reals(std::initializer_list<double> v) {
  return Column::from_vector(std::vector<double>(v));
}
inline Column ints(std::initializer_list<int64_t> v) {
  return Column::from_vector(std::vector<int64_t>(v));
}
inline Column texts(std::initializer_list<std::string_view> v) {
  return Column::from_strings(v);
}
inline Column scalars(const std::vector<Scalar>& v) {
  return Column::from_scalars(v);
}

// The object as it comes back from its stored form.
template <class T>
std::shared_ptr<T> round_trip(const std::shared_ptr<T>& obj) {
  const std::string env = storage::dumps_obj(obj);
  return storage::loads_envelope<std::shared_ptr<T>>(storage::decode_envelope(env, "test object"),
                                                     "test object");
}

inline std::vector<Scalar> values(const Frame& f, std::string_view col) {
  return f.column(col).to_scalars();
}

}  // namespace vennelcore::transformers::testing
