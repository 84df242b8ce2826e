#pragma once
// JSON persistence of explanations: the base through which an explainer
// stores its explanations in a file and reads them back.
//
// The file is one JSON object of four levels: feature name, class label,
// column label, row label, then the cell (a number; NaN and the infinities as
// bare tokens). Features and class labels are written as they are. Column and
// row labels are written in their Python literal form, which reads back to
// the same value: integer labels look as they always did (12 as "12"),
// a float grid keeps its floats ("1.5", "2.0"), and texts are quoted ("'mean'").
//
// A file is written once: it goes to a temporary in the target's directory
// and is then linked into place, so an existing file is never replaced and a
// failed write leaves nothing behind.
#include <optional>
#include <string>

#include "lumex/core/table.h"

namespace lumex::persistence {

class JsonPersistableExplanations {
 public:
  virtual ~JsonPersistableExplanations() = default;

  const std::string& default_json_file_name() const { return default_json_file_name_; }
  // nullopt keeps the current name.
  void set_default_json_file_name(const std::optional<std::string>& name);

  // LumexJsonSerializationError for explanations without a file form: a
  // tuple feature, or a feature with more than two class tables.
  static void check_explanations_serializability(const core::Explanations* explanations);

 protected:
  // The default file name when `path` is empty.
  std::string resolve_default(const std::string& path) const;
  // Writes a new file; FileExistsError when anything is at the path.
  void save_json_file(const core::Explanations* explanations, const std::string& path) const;
  // FileNotFoundError when nothing is there; LumexJsonDeserializationError,
  // naming the level, for a document outside the four-level layout.
  core::Explanations load_json_file(const std::string& path) const;

 private:
  std::string default_json_file_name_ = "explanations.json";
};

}  // namespace lumex::persistence
