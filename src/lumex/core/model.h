#pragma once
// The model under interpretation: the library context, a name, the data with
// the model's predictions joined to their right (held in memory or as a
// backend frame), the model object and its functions, and the backend the
// caller chose. Explainers only read it; nothing changes it after
// construction.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "lumex/core/data.h"
#include "lumex/core/lumex.h"
#include "lumex/core/model_object.h"
#include "lumex/core/table.h"
#include "lumex/utils/qiro.h"
#include "vennelcore/core/value.h"

namespace lumex::core {

enum class LumexDataBackend { QIRO = 1, PANDAS = 2, FRAMEKIT = 3 };

// A table in memory (or none) and the created flag, false for memory.
using PreparedData = std::variant<QiroFramePair, std::pair<std::optional<framekit::Frame>, bool>>;
// One column of the working table: a column in memory, or a one-column
// backend frame.
using ColumnObject = std::variant<framekit::Column, qiro::QiroFrame>;
// A row filter of the whole working table (in memory): true keeps the row.
using ColumnFilter = std::function<std::vector<bool>(const framekit::Frame&)>;

using ActivationMethod = std::function<vennelcore::core::Value(const vennelcore::core::Value&)>;
using FitMethod = std::function<void(const framekit::Frame&)>;

// Everything after the name, each with its default.
struct ModelArgs {
  Data data = {};
  Data predictions = {};
  std::shared_ptr<ModelObject> model = nullptr;
  // Unset: the model's own predict, bound to the model. Set to an empty
  // function: no predict method.
  std::optional<PredictMethod> predict_method = std::nullopt;
  ActivationMethod activation_method = nullptr;
  FitMethod fit_method = nullptr;
  LumexDataBackend data_backend = LumexDataBackend::QIRO;
};

class InterpretableModel {
 public:
  // A model that holds no data (its working table is empty) and predicts
  // with `predict_method`.
  InterpretableModel(std::shared_ptr<LUMEX> lumex, std::string name, PredictMethod predict_method);
  // Checks the arguments, then loads the data (which may reach the backend).
  // With the context and name alone: no data, the default functions.
  InterpretableModel(std::shared_ptr<LUMEX> lumex, std::string name, ModelArgs args = {});
  virtual ~InterpretableModel() = default;

  // True when the working table has no rows.
  bool empty() const;

  // The element type of a column given by name or position: the column's
  // type name in memory ("ltype.real", "ltype.str", ...), the backend's type
  // word for a backend frame ("Numeric", "Enum", "String").
  std::string col_type(const vennelcore::core::Value& column) const;
  // The sample variance of the column's values that are not missing (NaN
  // when fewer than two), over the rows `col_filter` keeps. A backend
  // frame is downloaded first.
  double col_variance(const vennelcore::core::Value& column, const ColumnFilter& col_filter = nullptr) const;
  ColumnObject find_column(const vennelcore::core::Value& column) const;

  // `data` brought into a backend's form without touching a model.
  static std::optional<PreparedData> prepare_data(const Data& data,
                                                  const vennelcore::core::Value& config = vennelcore::core::Value(),
                                                  LumexDataBackend data_backend = LumexDataBackend::QIRO);
  static std::string _idx2col(const std::vector<std::string>& columns, const vennelcore::core::Value& column);
  static void _valid_col_name(const vennelcore::core::Value& column, const std::vector<std::string>& columns);
  // (none, false) for no data, (the same frame, false) for a backend frame;
  // otherwise a new backend frame, to be removed by its holder, and true.
  static QiroFramePair to_qiro_frame(const Data& data, const vennelcore::core::Value& config = vennelcore::core::Value());
  // A table in memory: the same table, or headerless values labelled
  // `column_prefix` + position; none for none.
  static std::optional<framekit::Frame> to_pandas(const Data& data, const std::string& column_prefix = "c");

  // The column labels of the working table.
  std::vector<std::string> columns() const;

  std::shared_ptr<LUMEX> lumex;
  std::string name;
  Data data_as_model = framekit::Frame();
  bool delete_data_as_model = false;
  std::shared_ptr<ModelObject> model;
  PredictMethod predict_method;
  ActivationMethod activation_method;
  FitMethod fit_method;
  LumexDataBackend data_backend = LumexDataBackend::QIRO;

 private:
  void _set_data(const Data& data, const Data& predictions, LumexDataBackend backend,
                 const vennelcore::core::Value& config);
  void _set_as_qiroframe(const vennelcore::core::Value& config, const Data& data, const Data& predictions);
  void _set_as_pandas(const Data& data, const Data& predictions);
};

}  // namespace lumex::core
