#pragma once
// The model under interpretation, as the explainers see it: the library
// context (whose working directory holds an explainer's files by default) and
// the predict method explainers fall back to. Data loading, the backend forms
// and the conversions extend this class.
#include <memory>
#include <string>

#include "lumex/core/lumex.h"
#include "lumex/core/table.h"

namespace lumex::core {

class InterpretableModel {
 public:
  InterpretableModel(std::shared_ptr<LUMEX> lumex, std::string name, PredictMethod predict_method = nullptr)
      : lumex(std::move(lumex)), name(std::move(name)), predict_method(std::move(predict_method)) {}
  virtual ~InterpretableModel() = default;

  std::shared_ptr<LUMEX> lumex;
  std::string name;
  // A function of the rows alone: a model's own two-argument predict is bound
  // to its model before it is stored here.
  PredictMethod predict_method;
};

}  // namespace lumex::core
