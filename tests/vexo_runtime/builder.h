/*
 * Builds a pipeline record by hand, saves it and opens it with the runtime, and makes the columns
 * to feed it. A test declares columns first, passes the returned ids to step and output, sets the
 * op on the step it gets back, adds tables if the op needs them, and then calls save or open.
 * Record and table bytes gather in the Builder until then, and saving leaves them unchanged.
 */
#pragma once
// Pipelines for the runtime's tests, written as the engine writes them: the
// record and its entries in a pipeline archive (vexo::PipelineArchive).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/pipeline.pb.h"
#include "vexo_runtime/column.h"
#include "vexo_runtime/errors.h"
#include "vexo_runtime/runtime.h"

namespace vexo_runtime::testing {

// Ids are not checked: one that was never declared is written as given. Both the record and the
// entries are public, so a test can alter them before saving.
class Builder {
 public:
  std::int64_t column(const std::string& name, vexopb::VexoType type) {
    auto* c = record.add_columns();
    c->set_id(next_id_);
    c->set_name(name);
    c->set_type(type);
    // Ids count up from 1, so the first column gets 1 and the second 2, inputs included, as they
    // share the counter.
    return next_id_++;
  }
  std::int64_t input(const std::string& name, vexopb::VexoType type) {
    const std::int64_t id = column(name, type);
    record.add_input_ids(id);
    return id;
  }
  void output(std::int64_t id) { record.add_output_ids(id); }
  // The reference points into `record`, so it must not outlive the Builder.
  vexopb::Step& step(const std::vector<std::int64_t>& in, const std::vector<std::int64_t>& out) {
    auto* s = record.add_steps();
    for (auto id : in) s->add_input_ids(id);
    for (auto id : out) s->add_output_ids(id);
    return *s;
  }
  template <class Array, class T>
  void table(vexopb::TableRef* ref, const std::string& name, vexopb::VexoType type, const std::vector<T>& values) {
    Array a;
    for (const auto& v : values) a.add_values(v);
    ref->set_file_name(name);
    ref->set_data_type(type);
    // The entry's key must equal the file name in the ref, which is how the two are tied. Reusing
    // a name replaces the earlier bytes for both refs.
    entries[name] = a.SerializeAsString();
  }
  // Writes the archive into `dir` and returns its path.
  std::string save(const std::filesystem::path& dir, const std::string& file = "p.vexo") const {
    const auto path = dir / file;
    vennelcore::vexo::PipelineArchive z(path);
    z.add_entry(kPipelineEntry, record.SerializeAsString());
    for (const auto& [name, bytes] : entries) z.add_entry(name, bytes);
    // Closed before the path is returned, so that the caller opens a finished archive.
    z.close();
    return path.string();
  }
  Pipeline open(const std::filesystem::path& dir) const { return Pipeline::open_file(save(dir)); }

  vexopb::Pipeline record;
  std::map<std::string, std::string> entries;

 private:
  std::int64_t next_id_ = 1;
};

inline ColumnPtr f64(std::vector<double> v) {
  Column c;
  c.type = VType::FLOAT64;
  c.f64 = std::move(v);
  return std::make_shared<const Column>(std::move(c));
}
inline ColumnPtr f32(std::vector<float> v) {
  Column c;
  c.type = VType::FLOAT32;
  c.f32 = std::move(v);
  return std::make_shared<const Column>(std::move(c));
}
inline ColumnPtr i32(std::vector<std::int32_t> v) {
  Column c;
  c.type = VType::INT32;
  c.i32 = std::move(v);
  return std::make_shared<const Column>(std::move(c));
}
// `t` must be a type whose values are kept in the i64 vector.
inline ColumnPtr i64(std::vector<std::int64_t> v, VType t = VType::INT64) {
  Column c;
  c.type = t;
  c.i64 = std::move(v);
  return std::make_shared<const Column>(std::move(c));
}
// Texts; a null pointer stands for a missing text.
inline ColumnPtr str(std::vector<const char*> v) {
  Column c;
  c.type = VType::STR;
  // Both vectors grow together, one entry per row: {"a", nullptr} gives the texts "a" and "" with
  // the flags 0 and 1. The empty text stands in because a std::string cannot be built from a null
  // pointer.
  for (const char* s : v) {
    c.s.emplace_back(s ? s : "");
    c.s_na.push_back(s ? 0 : 1);
  }
  return std::make_shared<const Column>(std::move(c));
}

inline std::vector<double> doubles(const Column& c) {
  std::vector<double> out;
  for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c.get_double(i));
  return out;
}

}  // namespace vexo_runtime::testing
