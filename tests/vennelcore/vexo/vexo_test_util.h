#pragma once
// Frames, records and failure checks for the op tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo::vexo_tests {

using T = VexoType;

// A frame of new columns named a, b, c, ... (inputs) or y, z, ... (outputs).
inline VexoFrame frame_of(std::vector<VexoType> types, char first = 'a') {
  VexoFrame f;
  for (std::size_t i = 0; i < types.size(); ++i) f += VexoColumn(std::string(1, static_cast<char>(first + i)), types[i]);
  return f;
}
inline VexoFrame in(std::vector<VexoType> types) {
  return frame_of(std::move(types), 'a');
}
inline VexoFrame out(std::vector<VexoType> types) {
  return frame_of(std::move(types), 'y');
}

// An archive in a fresh directory, for the ops' toprotobuf (inline ops never touch it).
class ScratchArchive {
 public:
  ScratchArchive()
      : dir_(std::filesystem::temp_directory_path() /
             ("vexo_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++))) {
    std::filesystem::create_directories(dir_);
    archive_ = std::make_unique<PipelineArchive>(dir_ / "p.vexo");
  }
  ~ScratchArchive() {
    archive_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PipelineArchive& get() { return *archive_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  std::unique_ptr<PipelineArchive> archive_;
};

inline vexopb::Transform record_of(const VexoTransformer& op, std::string_view base_dir = "vexo") {
  ScratchArchive ziph;
  vexopb::Transform t;
  op.toprotobuf(t, ziph.get(), base_dir);
  return t;
}

// The kind and text of what `fn` throws: "AssertionError: text", "KeyError: 'op'",
// or "ok" when it throws nothing.
inline std::string outcome(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.kind() + ": " + e.py_str();
  }
  return "ok";
}

}  // namespace vennelcore::vexo::vexo_tests
