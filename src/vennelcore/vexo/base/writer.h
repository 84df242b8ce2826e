#pragma once
// The pipeline being written: what every exporter's `write_to_vexo` appends
// its ops to.
//
//   auto vexo = std::make_shared<VexoWriter>();
//   vexo->add_frame(input, "input");
//   *vexo += vexo::make<VqT_Scale>(in, out, {{"mean", 0.5}, {"scale", 2.0}});
//
// Ops keep the order of the appends. The writer also holds the pipeline's
// named frames ("input", "output"), the date formats of text columns read as
// dates (by column id) and the texts read as NA. A nested pipeline (run by
// an ExecPipe op) has a writer of its own made from its outer writer: it
// shares the outer writer's date formats and counters, so names it draws
// never meet those of the pipeline around it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/frame.h"

namespace vennelcore::vexo {

class VexoTransformer;

class VexoWriter : public core::ValueObject, public std::enable_shared_from_this<VexoWriter> {
 public:
  // The file name of a nested pipeline's text form inside its folder.
  static constexpr std::string_view PIPE_FILENAME = "pipeline.toml";

  VexoWriter() = default;
  // A nested pipeline's writer (`outer.shared_from_this()` makes the argument
  // of a writer held by a shared_ptr, as writers are). The outer writer owns
  // the nested pipeline's op, which owns this writer, so the link back is
  // weak: a strong one would keep both alive for ever.
  explicit VexoWriter(const std::shared_ptr<VexoWriter>& outer) : outer_(outer) {}

  // Appends `op` after every op appended before.
  VexoWriter& operator+=(std::shared_ptr<VexoTransformer> op);
  const std::vector<std::shared_ptr<VexoTransformer>>& ops() const { return ops_; }

  // Names a frame of the pipeline ("input", "output"); a later call with the
  // same role replaces it.
  void add_frame(const VexoFrame& frame, std::string_view role);
  // nullptr when no frame has that role.
  const VexoFrame* frame(std::string_view role) const;

  // The date format held for a text column read as a date, or none.
  std::optional<std::string> get_datetime_format_str(const VexoColumn& column) const;
  void set_datetime_format_str(const VexoColumn& column, std::string format);
  // Every format held, by column id (the outer writer's included).
  std::map<std::int64_t, std::string> datetime_formats() const;

  // The input texts read as NA.
  const std::vector<std::string>& na_values() const;
  void set_na_values(std::vector<std::string> values);

  // The outer writer, or none for the outermost (or once the outer is gone).
  std::shared_ptr<VexoWriter> outer() const { return outer_.lock(); }

  std::string type_name() const override { return "VexoWriter"; }
  std::string repr() const override { return "<vennelcore.vexo.VexoWriter object>"; }

 private:
  VexoWriter& root();
  const VexoWriter& root() const;

  std::weak_ptr<VexoWriter> outer_;
  std::vector<std::shared_ptr<VexoTransformer>> ops_;
  std::vector<std::pair<std::string, VexoFrame>> frames_;
  std::map<std::int64_t, std::string> datetime_formats_;
  std::vector<std::string> na_values_;
};

}  // namespace vennelcore::vexo
