#pragma once
// A test that talks to the stand-in backend: it starts `interp-backend` on
// 127.0.0.1 within the test's directory, waits until it answers, and connects
// the library to it. Every test ends with no frame left on the backend.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumex/core/lumex.h"
#include "lumex/utils/qiro.h"
#include "lumex/utils/qirobridge.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/interpretation/local_backend.h"

namespace lumex::testing {

class BackendTest : public vennelcore::test_support::EngineTest {
 protected:
  BackendTest() : EngineTest("vz_lumex_backend_") {}

  void SetUp() override {
    EngineTest::SetUp();
    backend_ = std::make_unique<vennelcore::interpretation::LocalBackend>(root());
    const std::string& a = backend_->address();
    port_ = std::stoi(a.substr(a.rfind(':') + 1));
    lumex_ = std::make_shared<core::LUMEX>();
    lumex_->config = vennelcore::core::Value::dict({{vennelcore::core::Value(std::string(core::LumexConfig::QIRO_URL)),
                                                    vennelcore::core::Value("127.0.0.1")},
                                                   {vennelcore::core::Value(std::string(core::LumexConfig::QIRO_PORT)),
                                                    vennelcore::core::Value(port_)}});
    lumex_->work_dir = root() + "/work";
    std::filesystem::create_directories(lumex_->work_dir);
    utils::qiro_init(lumex_->config);
  }
  void TearDown() override {
    if (!HasFailure()) {
      EXPECT_EQ(frames_left(), std::vector<std::string>{});
    }
    backend_.reset();
    EngineTest::TearDown();
  }

  std::string root() const { return std::filesystem::canonical(path("")).string(); }

  // The keys on the backend that name frames.
  std::vector<std::string> frames_left() {
    std::vector<std::string> frames;
    const auto listing = qiro::connection().get("3/DKV");
    for (const auto& k : listing.get(vennelcore::core::Value("keys")).as_sequence()) {
      try {
        (void)qiro::QiroFrame::get(k.as_string());
        frames.push_back(k.as_string());
      } catch (const std::exception&) {
        // a model or another object
      }
    }
    return frames;
  }

  std::unique_ptr<vennelcore::interpretation::LocalBackend> backend_;
  int port_ = 0;
  std::shared_ptr<core::LUMEX> lumex_;
};

}  // namespace lumex::testing
