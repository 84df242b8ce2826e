#include "lumex/persistence/explainstore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "fmt/format.h"
#include "framekit/base/temp_file.h"
#include "lumex/exceptions.h"
#include "lumex/messages.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/system/console.h"

namespace lumex::persistence {

namespace fs = std::filesystem;
using core::ClassMap;
using core::Explanations;
using core::Table;
using vennelcore::FileExistsError;
using vennelcore::FileNotFoundError;
using vennelcore::OSError;
using vennelcore::core::Value;
using vennelcore::core::ValueMap;

void JsonPersistableExplanations::set_default_json_file_name(const std::optional<std::string>& name) {
  if (name) default_json_file_name_ = *name;
}

void JsonPersistableExplanations::check_explanations_serializability(const Explanations* explanations) {
  if (!explanations || explanations->empty()) return;
  for (const auto& [feature, classes] : *explanations) {
    if (feature.is_tuple()) throw LumexJsonSerializationError(std::string(messages::kJsonMultidimensional));
    if (classes.size() > 2) throw LumexJsonSerializationError(std::string(messages::kJsonMultinomial));
  }
}

std::string JsonPersistableExplanations::resolve_default(const std::string& path) const {
  return path.empty() ? default_json_file_name_ : path;
}

namespace {

std::string key_text(const Value& v) {
  // The feature and class levels hold texts; a label of another kind is
  // written by its text form.
  return v.is_string() ? v.as_string() : vennelcore::core::py_str(v);
}

Value to_document(const Explanations& explanations) {
  Value doc = Value::dict();
  for (const auto& [feature, classes] : explanations) {
    Value per_class = Value::dict();
    for (const auto& [label, table] : classes) {
      Value frame = Value::dict();
      for (std::size_t c = 0; c < table.ncols(); ++c) {
        Value column = Value::dict();
        const auto values = table.column(c);
        for (std::size_t r = 0; r < table.nrows(); ++r)
          column.set(vennelcore::core::py_repr(table.index()[r]), values[r]);
        frame.set(vennelcore::core::py_repr(table.columns()[c]), column);
      }
      per_class.set(label, frame);
    }
    doc.set(key_text(feature), per_class);
  }
  return doc;
}

// A column or row label from its key: the Python literal it was written as;
// keys a literal cannot read (written by another writer) stay texts.
Value label_of(const std::string& key) {
  if (key == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (key == "inf") return std::numeric_limits<double>::infinity();
  if (key == "-inf") return -std::numeric_limits<double>::infinity();
  try {
    return vennelcore::core::parse_py_literal(key);
  } catch (const vennelcore::ValueError&) {
    return Value(key);
  }
}

[[noreturn]] void wrong_level(const std::string& path, int level, std::string_view what, const Value& found) {
  throw LumexJsonDeserializationError(
      fmt::format(fmt::runtime(messages::kJsonLevel), path, level, what, found.type_name()));
}

}  // namespace

void JsonPersistableExplanations::save_json_file(const Explanations* explanations,
                                                 const std::string& path_in) const {
  if (!explanations) throw LumexJsonSerializationError(std::string(messages::kJsonNoExplanations));
  const std::string path = resolve_default(path_in);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec)))
    throw FileExistsError(fmt::format(fmt::runtime(messages::kJsonExists), path));
  // Encoded whole before anything is written: a value without a JSON form
  // fails here and leaves no file.
  const std::string text = vennelcore::core::py_json_dumps(to_document(*explanations));
  framekit::TempFile tmp;
  if (int err = tmp.create(path); err != 0)
    throw OSError(fmt::format(fmt::runtime(messages::kJsonWriteFailed), path, std::strerror(err)));
  try {
    // Readable as files the process writes usually are (the temporary starts private).
    tmp.set_mode(0644);
    vennelcore::system::write_all(tmp.fd(), text);
  } catch (const std::exception& e) {
    throw OSError(fmt::format(fmt::runtime(messages::kJsonWriteFailed), path, e.what()));
  }
  if (int err = tmp.commit_no_replace(false); err != 0) {
    if (err == EEXIST) throw FileExistsError(fmt::format(fmt::runtime(messages::kJsonExists), path));
    throw OSError(fmt::format(fmt::runtime(messages::kJsonWriteFailed), path, std::strerror(err)));
  }
}

Explanations JsonPersistableExplanations::load_json_file(const std::string& path_in) const {
  const std::string path = resolve_default(path_in);
  std::error_code ec;
  if (!fs::exists(path, ec)) throw FileNotFoundError(fmt::format(fmt::runtime(messages::kJsonMissing), path));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  if (!in.good() && !in.eof()) throw OSError(fmt::format(fmt::runtime(messages::kJsonReadFailed), path));
  const Value doc = vennelcore::core::parse_py_json(buf.str());
  if (!doc.is_dict()) wrong_level(path, 1, "features", doc);
  Explanations result;
  for (const auto& [feature, classes] : doc.as_dict()) {
    if (!classes.is_dict()) wrong_level(path, 2, "class labels", classes);
    ClassMap per_class;
    for (const auto& [label, frame] : classes.as_dict()) {
      if (!frame.is_dict()) wrong_level(path, 3, "columns", frame);
      // Rows in the order they first appear; a cell a column lacks is NaN.
      std::vector<Value> rows;
      std::vector<Value> columns;
      ValueMap row_pos;
      for (const auto& [col_key, column] : frame.as_dict()) {
        if (!column.is_dict()) wrong_level(path, 4, "rows", column);
        columns.push_back(label_of(col_key.as_string()));
        for (const auto& [row_key, cell] : column.as_dict()) {
          if (!row_pos.contains(row_key)) {
            row_pos.set(row_key, static_cast<std::int64_t>(rows.size()));
            rows.push_back(label_of(row_key.as_string()));
          }
        }
      }
      Table table(rows, columns);
      std::size_t c = 0;
      for (const auto& [col_key, column] : frame.as_dict()) {
        for (const auto& [row_key, cell] : column.as_dict()) {
          if (!cell.is_number() && !cell.is_null())
            throw LumexJsonDeserializationError(
                fmt::format(fmt::runtime(messages::kJsonCell), path, vennelcore::core::py_repr(cell)));
          const auto r = static_cast<std::size_t>(row_pos.at(row_key).as_int());
          table.at(r, c) = cell.is_null() ? std::numeric_limits<double>::quiet_NaN() : cell.as_double();
        }
        ++c;
      }
      per_class.set(label.as_string(), std::move(table));
    }
    result.set(feature, std::move(per_class));
  }
  return result;
}

}  // namespace lumex::persistence
