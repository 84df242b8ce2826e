#pragma once
// Saving a pipeline into its archive: the protobuf form "pipeline.pb" (the
// column table, the input and output columns, the steps with their records
// and the null rows of their tables), the text form under the file name the
// caller gives, and every op's own entries (tables, models, vocabularies,
// nested pipelines), all in one folder of the archive.
//
//   PipelineArchive ziph(dir / "pipeline.vexo");
//   save_vexo(writer, VexoWriter::PIPE_FILENAME, ziph, "", false);
//   ziph.close();
//
// A nested pipeline (an ExecPipe op's writer) is saved by its op into the
// same archive, in a folder below its outer pipeline's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

// The protobuf form's file name inside a pipeline's folder.
inline constexpr std::string_view kPipelineRecordName = "pipeline.pb";

// Saves `writer`'s pipeline into `ziph` below `folder`. With `parallel`, the
// ops' parameter texts are rendered on several threads (the text is the same).
void save_vexo(VexoWriter& writer, std::string_view filename, PipelineArchive& ziph, std::string_view folder,
               bool parallel = false);

// The protobuf form alone, filling `pipeline` and writing the ops' tables
// into `ziph` below `folder`.
void write_pipeline_record(const VexoWriter& writer, vexopb::Pipeline& pipeline, PipelineArchive& ziph,
                           std::string_view folder);

// A whole archive at `path` holding `writer`'s pipeline at its top; with
// `reproducible_seed`, its bytes depend on the pipeline alone (PipelineArchive).
void save_pipeline_archive(VexoWriter& writer, const std::filesystem::path& path,
                           std::optional<std::uint64_t> reproducible_seed = std::nullopt);

}  // namespace vennelcore::vexo
