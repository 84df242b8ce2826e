#pragma once
// Scaffolding of the transformer tests: the engine started on a private data
// directory, small frame builders, and a save/load round trip.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers::testing {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

class TransformersTest : public test_support::EngineTest {
 protected:
  TransformersTest() : EngineTest("vz_transformers_") {}
};

// A process started at `dtype`: the start-up width and the setting
// `transformer_precision` agree, as they do after a load.
class ScopedPrecision {
 public:
  explicit ScopedPrecision(framekit::DType dtype)
      : saved_(config::config().get("transformer_precision")), dtype_(dtype) {
    config::config().set("transformer_precision",
                         core::Value(dtype == framekit::DType::float32 ? "float32" : "float64"));
  }
  ~ScopedPrecision() { config::config().set("transformer_precision", saved_); }
  ScopedPrecision(const ScopedPrecision&) = delete;
  ScopedPrecision& operator=(const ScopedPrecision&) = delete;

 private:
  core::Value saved_;
  metrics::ScopedDtypeGlobal dtype_;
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

// What `fit` prints with debug output on and DEBUGQiro4GPU set (or left
// unset), and how many of its lines name the CPU solver.
struct SolverDebug {
  std::string said;
  size_t cpu_lines = 0;
};
inline SolverDebug solver_debug(const std::string& dir_name, const std::function<void()>& fit,
                                bool variable_set = true) {
  const auto dir = logging::testing::fresh_dir(dir_name);
  auto s = logging::testing::settings_in(dir);
  s.debug_print = true;
  logging::ScopedLoggingSettings scope(s);
  if (variable_set) ::setenv("DEBUGQiro4GPU", "", 1);
  SolverDebug out;
  out.said = logging::testing::capture_output(dir, fit).first;
  ::unsetenv("DEBUGQiro4GPU");
  const std::string line = "PDEBUG : (('Using CPU SVD',),)";
  for (size_t at = out.said.find(line); at != std::string::npos; at = out.said.find(line, at + 1)) ++out.cpu_lines;
  return out;
}

}  // namespace vennelcore::transformers::testing
