/*
 * Writes a pipeline as a protobuf record and a text form in one archive. save_vexo first fills the
 * record, during which each op's toprotobuf receives the archive, then asks the ops for their text
 * and auxiliary files, and adds the text last. The op loops follow writer.ops(), so steps and text
 * sections share one order. save_pipeline_archive wraps this in a temporary file that takes the
 * final name only after a successful close.
 */
#include "vennelcore/vexo/archive/save.h"

#include <set>

#include "vennelcore/core/tomlrepr.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/op_util.h"

namespace vennelcore::vexo {

namespace {

// Every column the pipeline names, once, in the order first met: the input
// frame, then each op's frames, then the output frame.
void add_columns(const VexoWriter& writer, vexopb::Pipeline& pipeline) {
  std::set<std::int64_t> seen;
  auto add = [&](const VexoFrame& f) {
    for (const auto& c : f) {
      // Columns are told apart by id, not by name. An id met again is skipped, so the first frame
      // that holds it supplies the name and type.
      if (!seen.insert(c.id()).second) continue;
      auto& col = *pipeline.add_columns();
      col.set_id(c.id());
      col.set_name(c.name());
      col.set_type(static_cast<vexopb::VexoType>(proto_type(c.type())));
    }
  };
  if (const VexoFrame* in = writer.frame("input")) add(*in);
  for (const auto& op : writer.ops()) {
    add(op->iframe());
    add(op->oframe());
  }
  if (const VexoFrame* out = writer.frame("output")) add(*out);
}

// A missing frame gives an empty list, so the text form still has its inputs and outputs lines.
std::string frame_names(const VexoFrame* f) {
  core::Value::List names;
  if (f != nullptr)
    for (const auto& n : f->names()) names.emplace_back(n);
  return core::tomlrepr(core::Value::list(std::move(names)));
}

}  // namespace

void write_pipeline_record(const VexoWriter& writer, vexopb::Pipeline& pipeline, PipelineArchive& ziph,
                           std::string_view folder) {
  add_columns(writer, pipeline);
  if (const VexoFrame* in = writer.frame("input"))
    for (auto id : in->ids()) pipeline.add_input_ids(id);
  if (const VexoFrame* out = writer.frame("output"))
    for (auto id : out->ids()) pipeline.add_output_ids(id);
  for (const auto& na : writer.na_values()) pipeline.add_na_values(na);
  for (const auto& [id, format] : writer.datetime_formats())
    (*pipeline.mutable_datetime_formats())[id] = format;
  // Discards null rows noted before this record began, which would otherwise be attached to its
  // first step.
  ziph.take_table_nulls();
  for (const auto& op : writer.ops()) {
    auto& step = *pipeline.add_steps();
    op->toprotobuf(*step.mutable_transform(), ziph, folder);
    for (auto id : op->iframe().ids()) step.add_input_ids(id);
    for (auto id : op->oframe().ids()) step.add_output_ids(id);
    // The queue is emptied after each op, because the rows carry a table name but nothing that
    // ties them to a step.
    for (auto& [name, rows] : ziph.take_table_nulls()) {
      auto& nulls = *step.add_table_nulls();
      nulls.set_file_name(name);
      for (auto r : rows) nulls.add_positions(r);
    }
  }
}

void save_vexo(VexoWriter& writer, std::string_view filename, PipelineArchive& ziph, std::string_view folder,
               bool parallel) {
  // Checked first, so a bad folder is refused before any entry is written.
  oputil::check_base_dir(folder);
  vexopb::Pipeline pipeline;
  write_pipeline_record(writer, pipeline, ziph, folder);
  ziph.add_entry(oputil::entry_path(folder, kPipelineRecordName), pipeline.SerializeAsString());

  // These two keys must precede the first [[transform]] header, since TOML assigns keys after a
  // header to that table.
  std::string text = "inputs = " + frame_names(writer.frame("input")) +
                     "\noutputs = " + frame_names(writer.frame("output")) + "\n";
  for (const auto& op : writer.ops()) {
    text += "\n[[transform]]\n" + op->tovexo(parallel);
    op->write_aux_files(ziph, folder, parallel);
  }
  ziph.add_entry(oputil::entry_path(folder, filename), text);
}

void save_pipeline_archive(VexoWriter& writer, const std::filesystem::path& path,
                           std::optional<std::uint64_t> reproducible_seed) {
  // A save that fails part-way leaves no archive behind (and an earlier one
  // in place): the archive is built under a name of its own first.
  std::filesystem::path partial = path;
  // The random suffix keeps two saves to the same path apart. The file stays in the target's
  // directory, so the final rename does not cross file systems.
  partial += ".partial-" + logging::uuid4_text();
  try {
    // Declared inside the try block so that it is destroyed before the handler removes the file.
    PipelineArchive ziph(partial, reproducible_seed);
    save_vexo(writer, VexoWriter::PIPE_FILENAME, ziph, "", false);
    ziph.close();
  } catch (...) {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the error that stopped the save
    // is the one passed on.
    std::filesystem::remove(partial, ec);
    throw;
  }
  std::filesystem::rename(partial, path);
}

}  // namespace vennelcore::vexo
