// The nested-pipeline op: its writer saves the nested pipeline into the same
// archive, in the folder `pwd` below the outer pipeline's.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/ops/op_util.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// Nested saves under way on this thread: a writer that (through its ops)
// holds itself would otherwise save without end.
thread_local int nested_saves = 0;
constexpr int kMaxNesting = 32;

struct NestingGuard {
  NestingGuard() {
    if (nested_saves >= kMaxNesting) throw ValueError(pyformat(kExecPipeTooDeep, kMaxNesting));
    ++nested_saves;
  }
  ~NestingGuard() { --nested_saves; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// A text parameter that becomes part of entry paths; refused as soon as the
// op is made when it would leave the pipeline's folder.
const std::string& entry_part(const Value& v, std::string_view what) {
  if (!v.is_string()) throw TypeError(pyformat(kEntryPartNotText, std::string(what), v.type_name()));
  check_entry_part(v.as_string(), what);
  return v.as_string();
}

}  // namespace

void VqT_ExecPipe::take_arguments(ValueMap& kws) {
  const Value writer = take(kws, "writer");
  writer_ = writer.is_object() ? std::dynamic_pointer_cast<VexoWriter>(writer.as_object()) : nullptr;
  if (!writer_) throw TypeError(pyformat(kNotAWriter, writer.type_name()));
  const Value* pwd = kws.find(Value("pwd"));
  if (pwd == nullptr) throw KeyError("pwd");
  pwd_ = entry_part(*pwd, "pwd");
}

void VqT_ExecPipe::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                       ValueMap& params) const {
  entry_part(take(params, "filename"), "filename");
  take(params, "pwd");
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_ExecPipe::write_aux_files(PipelineArchive& ziph, std::string_view base_dir, bool) const {
  oputil::check_base_dir(base_dir);
  writer_->add_frame(iframe(), "input");
  writer_->add_frame(oframe(), "output");
  NestingGuard guard;
  save_vexo(*writer_, param(params(), "filename").as_string(), ziph, join_entry_path(base_dir, pwd_), false);
}

void VqT_ExecPipe::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view base_dir) const {
  oputil::check_base_dir(base_dir);
  pb_tran.mutable_exec_pipe_op()->set_file_name(
      oputil::entry_path(join_entry_path(base_dir, pwd_), kPipelineRecordName));
}

}  // namespace vennelcore::vexo
