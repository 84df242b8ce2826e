/*
 * Writes the state of an FTRL fit to one object file so that it can be examined later.
 * pickle_ftrl_model first checks the debug level, then stores the learner's bytes with its
 * settings and, if given, the training frames, which frame_cells_value turns into plain values.
 * The returned path lets the caller remove the file.
 */
#include "vennelcore/models/ftrl/reproducer.h"

#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/ftrl/messages.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace fs = std::filesystem;
namespace msg = ftrl_messages;

namespace {

constexpr std::string_view kSuffix = "_ftrlobj.dat";

Value optional_frame(const std::optional<fk::Frame>& f) {
  return f ? frame_cells_value(*f) : Value();
}

}  // namespace

// Cells are grouped by column under the column's name, in row order: a column x with 1 and a
// missing cell becomes {x: [1, None]}.
Value frame_cells_value(const fk::Frame& X) {
  ValueMap cols;
  for (std::size_t j = 0; j < X.ncols(); ++j) {
    Value::List cells;
    for (const fk::Scalar& s : X.column(static_cast<std::int64_t>(j)).to_scalars()) {
      // Missing is tested first, so a cell of any column type becomes None before its value is
      // read. Whatever matches no test is read as an integer.
      if (s.is_na())
        cells.emplace_back();
      else if (s.is_str())
        cells.emplace_back(s.as_string());
      else if (s.is_real())
        cells.emplace_back(s.as_double());
      else if (s.is_bool())
        cells.emplace_back(s.as_bool());
      else
        cells.emplace_back(s.as_int());
    }
    cols.set(Value(X.names()[j]), Value::list(std::move(cells)));
  }
  return Value::dict(std::move(cols));
}

std::optional<std::string> pickle_ftrl_model(const std::optional<std::string>& tmp_dir, const fk::Ftrl& model,
                                             const Value& params, const Value& ftrlargs,
                                             const std::optional<FtrlReproducerData>& data) {
  // Below level 2 nothing is serialized or written, and the empty result tells the caller there is
  // no file to remove.
  if (config::config().get_int("debug_tvnmodel_level") < 2) return std::nullopt;
  logging::print_debug(pyformat(msg::kPickling, params.get("booster")));
  // No directory given: the current one. A missing directory fails the save.
  const fs::path dir = tmp_dir.value_or(".");
  const std::string path = (dir / (logging::uuid4_text() + std::string(kSuffix))).string();
  logging::print_debug(pyformat(msg::kOutputPickle, path));
  Value stored_data;
  // The tuple keeps three places even when a frame is absent, so X, y_bool and y_str can be told
  // apart by position.
  if (data)
    stored_data = Value::tuple({data->X ? frame_cells_value(*data->X) : Value(), optional_frame(data->y_bool),
                                optional_frame(data->y_str)});
  storage::save_obj(Value::tuple({Value::bytes(model.to_bytes()), params, ftrlargs, stored_data}), path);
  // The record may hold the caller's rows: readable by the owner only.
  storage::restrict_to_owner(path);
  // Returned only after the save and the permission change have both finished.
  return path;
}

}  // namespace vennelcore::models
