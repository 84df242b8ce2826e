#pragma once
// How one whole model (unfitted, or fitted with its library model and
// pipeline) is kept in one file, so that a worker can fit or predict with
// it and the file can be moved: it holds no path and no live object, only
// the model's class name, parameters and state, with the library model and
// the pipelines as their bytes. The context is the reader's own.
//
// The default store writes that state as a Value record; a model family
// that saves itself whole (cereal) may install its own store instead.

#include <functional>
#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

struct ModelFileHooks {
  std::function<void(models::MainModel& model, const std::string& path)> save;
  std::function<std::shared_ptr<models::MainModel>(const std::string& path,
                                                   std::shared_ptr<system::RundriverRuntimeContext> context)>
      load;
};

// Empty members fall back on the record store.
void set_model_file_hooks(ModelFileHooks hooks);

// Through the installed hooks.
void save_model_file(models::MainModel& model, const std::string& path);
std::shared_ptr<models::MainModel> load_model_file(const std::string& path,
                                                   std::shared_ptr<system::RundriverRuntimeContext> context);

// The record store itself: the state as a Value dict, and back. A record
// naming no model class of this build is a ValueError naming both.
Value model_record(models::MainModel& model);
std::shared_ptr<models::MainModel> model_from_record(
    const Value& record, const std::string& what, std::shared_ptr<system::RundriverRuntimeContext> context);

}  // namespace vennelcore::experiment
