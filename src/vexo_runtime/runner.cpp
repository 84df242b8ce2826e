#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "framekit/base/thread_pool.h"
#include "vexo_runtime/kernel.h"
#include "vexo_runtime/run_state.h"
#include "vexo_runtime/runtime.h"
#include "vexo_runtime/tables.h"

namespace vexo_runtime {

// The columns of a pipeline record, each at a position (its slot) that a
// run keeps its values at. A column's name is where the record's bytes hold
// it, read from the bytes a run holds, so that a record of many columns
// costs a few words per column, not its names and a hash node besides.
struct ColumnTable {
  struct Entry {
    std::int64_t id = 0;
    std::uint32_t name_at = 0, name_size = 0;  // in the record's bytes
    VType type = VType::FLOAT64;
  };
  std::vector<Entry> columns;

  // The record's next column, whose name lies at `name_at` in its bytes.
  void add(std::int64_t id, std::string_view name, std::uint32_t name_at, vexopb::VexoType type) {
    Entry e{.id = id, .name_at = name_at, .name_size = static_cast<std::uint32_t>(name.size())};
    if (!vtype_of(type, e.type)) fail(messages::kColumnWithoutType, name, id);
    if (!insert(id, static_cast<std::uint32_t>(columns.size()))) fail(messages::kDuplicateColumnId, id);
    columns.push_back(e);
  }
  std::string_view name(const std::string& bytes, std::size_t slot) const {
    return std::string_view(bytes).substr(columns[slot].name_at, columns[slot].name_size);
  }
  // The id's slot, or kNoSlot.
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};
  std::uint32_t slot(std::int64_t id) const {
    if (index_.empty()) return kNoSlot;
    for (std::size_t h = hash(id);; h = (h + 1) & (index_.size() - 1)) {
      const std::uint32_t at = index_[h];
      if (at == kNoSlot) return kNoSlot;
      if (columns[at].id == id) return at;
    }
  }
  ColumnSpec at(const std::string& bytes, std::int64_t id, const char* role) const {
    const std::uint32_t s = slot(id);
    if (s == kNoSlot) fail(messages::kUnknownPipelineColumn, role, id);
    return {.id = columns[s].id, .name = std::string(name(bytes, s)), .type = columns[s].type};
  }

 private:
  // Slots by id: open addressing over a power of two at most half full.
  std::vector<std::uint32_t> index_;

  std::size_t hash(std::int64_t id) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 20) &
           (index_.size() - 1);
  }
  bool insert(std::int64_t id, std::uint32_t slot) {
    if ((columns.size() + 1) * 2 > index_.size()) {
      std::vector<std::uint32_t> old(std::max<std::size_t>(16, index_.size() * 2), kNoSlot);
      old.swap(index_);
      for (const std::uint32_t at : old)
        if (at != kNoSlot) place(columns[at].id, at);
    }
    return place(id, slot);
  }
  bool place(std::int64_t id, std::uint32_t slot) {
    for (std::size_t h = hash(id);; h = (h + 1) & (index_.size() - 1)) {
      if (index_[h] == kNoSlot) {
        index_[h] = slot;
        return true;
      }
      if (columns[index_[h]].id == id) return false;
    }
  }
};

namespace {

using google::protobuf::internal::WireFormatLite;

constexpr int kStepsField = vexopb::Pipeline::kStepsFieldNumber;
constexpr int kColumnsField = vexopb::Pipeline::kColumnsFieldNumber;

// A pipeline record split into its columns, its steps and the rest: the
// columns go into the table one by one, and the steps are kept as the byte
// ranges they take in the record, each parsed when a run reaches it, so that
// a record of many steps (a few per term in the text stages) costs its bytes
// while it runs, not a message per column and step for the whole run.
struct SplitRecord {
  std::unique_ptr<vexopb::Pipeline> head;  // the record without its columns and steps
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // offset, length
};

// Adds the column message at [from, from + len) of `bytes` to the table:
// its id, type and where its name lies; false for bytes that do not parse.
bool add_column(const std::string& bytes, std::uint32_t from, std::uint32_t len, ColumnTable& table) {
  google::protobuf::io::CodedInputStream s(reinterpret_cast<const std::uint8_t*>(bytes.data()) + from,
                                           static_cast<int>(len));
  s.PushLimit(static_cast<int>(len));
  std::int64_t id = 0;
  std::uint64_t type = 0;
  std::uint32_t name_at = 0, name_size = 0;
  while (s.BytesUntilLimit() > 0) {
    const std::uint32_t tag = s.ReadTag();
    if (tag == 0) return false;
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire = WireFormatLite::GetTagWireType(tag);
    std::uint64_t v = 0;
    if (field == vexopb::Column::kIdFieldNumber && wire == WireFormatLite::WIRETYPE_VARINT) {
      if (!s.ReadVarint64(&v)) return false;
      id = static_cast<std::int64_t>(v);
    } else if (field == vexopb::Column::kTypeFieldNumber && wire == WireFormatLite::WIRETYPE_VARINT) {
      if (!s.ReadVarint64(&type)) return false;
    } else if (field == vexopb::Column::kNameFieldNumber && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!s.ReadVarint32(&name_size)) return false;
      name_at = from + static_cast<std::uint32_t>(s.CurrentPosition());
      if (!s.Skip(static_cast<int>(name_size))) return false;
    } else if (!WireFormatLite::SkipField(&s, tag)) {
      return false;
    }
  }
  table.add(id, std::string_view(bytes).substr(name_at, name_size), name_at,
            static_cast<vexopb::VexoType>(static_cast<int>(type)));
  return true;
}

SplitRecord split_record(const std::string& bytes, const Archive& archive, const std::string& entry,
                         ColumnTable& table) {
  const auto bad = [&] { fail(messages::kBadRecord, archive.label(), entry, "Pipeline"); };
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) bad();
  SplitRecord out;
  std::string head;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  while (static_cast<std::size_t>(in.CurrentPosition()) < bytes.size()) {
    const int at = in.CurrentPosition();
    const std::uint32_t tag = in.ReadTag();
    if (tag == 0) bad();
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    if ((field == kStepsField || field == kColumnsField) &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      std::uint32_t len = 0;
      if (!in.ReadVarint32(&len)) bad();
      const int from = in.CurrentPosition();
      if (!in.Skip(static_cast<int>(len))) bad();
      if (field == kStepsField)
        out.steps.emplace_back(static_cast<std::uint32_t>(from), len);
      else if (!add_column(bytes, static_cast<std::uint32_t>(from), len, table))
        bad();
      continue;
    }
    if (!WireFormatLite::SkipField(&in, tag)) bad();
    head.append(bytes, static_cast<std::size_t>(at), static_cast<std::size_t>(in.CurrentPosition() - at));
  }
  out.head = std::make_unique<vexopb::Pipeline>();
  if (!out.head->ParseFromString(head)) bad();
  return out;
}

// The input and output ids of a step's bytes, read without its transform
// (what binding the steps needs of each); false for bytes that do not parse.
bool step_ids(const std::string& bytes, std::pair<std::uint32_t, std::uint32_t> span, std::vector<std::int64_t>& in,
              std::vector<std::int64_t>& out) {
  in.clear();
  out.clear();
  google::protobuf::io::CodedInputStream s(reinterpret_cast<const std::uint8_t*>(bytes.data()) + span.first,
                                           static_cast<int>(span.second));
  constexpr int kIn = vexopb::Step::kInputIdsFieldNumber, kOut = vexopb::Step::kOutputIdsFieldNumber;
  s.PushLimit(static_cast<int>(span.second));
  while (s.BytesUntilLimit() > 0) {
    const std::uint32_t tag = s.ReadTag();
    if (tag == 0) return false;
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    if (field != kIn && field != kOut) {
      if (!WireFormatLite::SkipField(&s, tag)) return false;
      continue;
    }
    std::vector<std::int64_t>& ids = field == kIn ? in : out;
    std::uint64_t v = 0;
    if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_VARINT) {
      if (!s.ReadVarint64(&v)) return false;
      ids.push_back(static_cast<std::int64_t>(v));
    } else if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      std::uint32_t len = 0;
      if (!s.ReadVarint32(&len)) return false;
      const auto limit = s.PushLimit(static_cast<int>(len));
      while (s.BytesUntilLimit() > 0) {
        if (!s.ReadVarint64(&v)) return false;
        ids.push_back(static_cast<std::int64_t>(v));
      }
      s.PopLimit(limit);
    } else {
      return false;
    }
  }
  return true;
}

void parse_step(vexopb::Step& step, const std::string& bytes, std::pair<std::uint32_t, std::uint32_t> span,
                const Archive& archive, const std::string& entry) {
  step.Clear();
  if (!step.ParseFromArray(bytes.data() + span.first, static_cast<int>(span.second)))
    fail(messages::kBadRecord, archive.label(), entry, "Pipeline");
}

}  // namespace

namespace {

std::vector<ColumnSpec> specs(const ColumnTable& t, const std::string& bytes,
                              const google::protobuf::RepeatedField<std::int64_t>& ids, const char* role) {
  std::vector<ColumnSpec> out;
  for (const std::int64_t id : ids) out.push_back(t.at(bytes, id, role));
  return out;
}

// What a run needs of one step, looked up once per record: the slots of its
// columns, as ranges of the record's flat lists. A fault of the record (no
// op, no kernel, an unknown id) is reported when a run reaches the step, so
// that the steps before it fail first, as they would run. A step's binding
// also stands for the step in the run's cache.
struct StepBinding {
  // Positions in Bindings::slots of the inputs, then of the outputs; in
  // Bindings::drops of the input slots no later step reads.
  std::uint32_t in_begin = 0, out_begin = 0, out_end = 0, drop_begin = 0, drop_end = 0;
};

struct Bindings {
  std::vector<StepBinding> steps;
  std::vector<std::uint32_t> slots;  // kNoSlot for an unknown id
  // Per output slot entry: whether a later step (or the pipeline's output)
  // reads it.
  std::vector<std::uint8_t> kept;
  std::vector<std::uint32_t> drops;
};

// The bindings of the steps of `bytes` (a record split as `split`).
Bindings bind_steps(const std::string& bytes, const SplitRecord& split, const ColumnTable& table,
                    const Archive& archive, const std::string& entry) {
  const vexopb::Pipeline& p = *split.head;
  const int nsteps = static_cast<int>(split.steps.size());
  Bindings out;
  out.steps.resize(split.steps.size());
  const auto at = [](const std::vector<std::uint32_t>& v) { return static_cast<std::uint32_t>(v.size()); };
  // The slots of every step, then the last step that reads each slot; a
  // pipeline output is read after every step. A step's op is looked up when
  // a run parses it whole.
  std::vector<std::int64_t> in_ids, out_ids;
  for (int s = 0; s < nsteps; ++s) {
    if (!step_ids(bytes, split.steps[static_cast<std::size_t>(s)], in_ids, out_ids))
      fail(messages::kBadRecord, archive.label(), entry, "Pipeline");
    StepBinding& b = out.steps[static_cast<std::size_t>(s)];
    b.in_begin = at(out.slots);
    for (const std::int64_t id : in_ids) out.slots.push_back(table.slot(id));
    b.out_begin = at(out.slots);
    for (const std::int64_t id : out_ids) out.slots.push_back(table.slot(id));
    b.out_end = at(out.slots);
  }
  std::vector<int> last(table.columns.size(), -1);
  for (int s = 0; s < nsteps; ++s) {
    const StepBinding& b = out.steps[static_cast<std::size_t>(s)];
    for (std::uint32_t e = b.in_begin; e < b.out_begin; ++e)
      if (out.slots[e] != ColumnTable::kNoSlot) last[out.slots[e]] = s;
  }
  for (const std::int64_t id : p.output_ids())
    if (const std::size_t slot = table.slot(id); slot != ColumnTable::kNoSlot) last[slot] = nsteps;
  out.kept.assign(out.slots.size(), 0);
  for (int s = 0; s < nsteps; ++s) {
    StepBinding& b = out.steps[static_cast<std::size_t>(s)];
    b.drop_begin = at(out.drops);
    for (std::uint32_t e = b.in_begin; e < b.out_begin; ++e)
      if (const std::uint32_t slot = out.slots[e]; slot != ColumnTable::kNoSlot && last[slot] <= s) out.drops.push_back(slot);
    b.drop_end = at(out.drops);
    for (std::uint32_t e = b.out_begin; e < b.out_end; ++e)
      out.kept[e] = out.slots[e] != ColumnTable::kNoSlot && last[out.slots[e]] > s;
  }
  return out;
}

}  // namespace

// A pipeline record with what a run looks up in it, made once per run. The
// record's bytes are read again for each batch (its steps are parsed as
// they run), so a run holds the bytes of the records it is running only.
struct PreparedRecord {
  std::string entry;
  std::unique_ptr<vexopb::Pipeline> head;  // without its columns and steps
  std::vector<std::pair<std::uint32_t, std::uint32_t>> step_spans;
  ColumnTable table;
  std::vector<ColumnSpec> in_specs, out_specs;
  std::vector<std::size_t> in_slots, out_slots;
  // A column is dropped after the last step that reads it, so that a run
  // holds the columns still to be read, not every column of the pipeline.
  Bindings bound;
  // The bytes read to prepare the record, kept for the first batch to run
  // (which takes them), as a record is run right after it is prepared.
  mutable std::string unrun_bytes;
  std::unique_ptr<std::mutex> unrun_lock = std::make_unique<std::mutex>();

  // The record's bytes for one run of it: those kept, else read again.
  std::string bytes_to_run(const Archive& archive) const {
    {
      const std::lock_guard guard(*unrun_lock);
      if (!unrun_bytes.empty()) return std::exchange(unrun_bytes, std::string());
    }
    return archive.read(entry, EntryKind::pipeline);
  }

  PreparedRecord(const Archive& archive, std::string entry_name) : entry(std::move(entry_name)) {
    std::string bytes = archive.read(entry, EntryKind::pipeline);
    SplitRecord split = split_record(bytes, archive, entry, table);
    in_specs = specs(table, bytes, split.head->input_ids(), "input frame");
    out_specs = specs(table, bytes, split.head->output_ids(), "output frame");
    bound = bind_steps(bytes, split, table, archive, entry);
    step_spans = std::move(split.steps);
    head = std::move(split.head);
    for (const auto& spec : in_specs) in_slots.push_back(table.slot(spec.id));
    for (const auto& spec : out_specs) out_slots.push_back(table.slot(spec.id));
    unrun_bytes = std::move(bytes);
  }
};

namespace {

std::vector<ColumnPtr> run_record(const Archive& archive, const PreparedRecord& pp, const std::vector<ColumnPtr>& inputs,
                                  RunState& run) {
  const std::string bytes = pp.bytes_to_run(archive);
  const auto& columns = pp.table.columns;
  const int nsteps = static_cast<int>(pp.step_spans.size());
  std::vector<ColumnPtr> values(columns.size());
  const std::size_t nrows = inputs.empty() ? 0 : inputs.front()->size();
  for (std::size_t i = 0; i < pp.in_slots.size(); ++i) values[pp.in_slots[i]] = inputs.at(i);
  const Bindings& bound = pp.bound;
  // One context and one step message serve every step, cleared, not made,
  // per step.
  StepContext c;
  vexopb::Step step;
  c.archive = &archive;
  c.run = &run;
  c.nrows = nrows;
  c.first_row = run.first_row;
  for (int s = 0; s < nsteps; ++s) {
    const StepBinding& b = bound.steps[static_cast<std::size_t>(s)];
    parse_step(step, bytes, pp.step_spans[static_cast<std::size_t>(s)], archive, pp.entry);
    const auto op = step.transform().op_case();
    if (op == vexopb::Transform::OP_NOT_SET) fail(messages::kNoOp, s);
    const Kernel kernel = kernel_for(op);
    if (!kernel) fail(messages::kNoKernel, s, static_cast<int>(op));
    const SparseInput sparse_in = reads_sparse(op);
    c.index = s;
    c.op = op_name(op);
    c.step = &step;
    c.key = &b;
    c.in.clear();
    c.in_names.clear();
    c.out_types.clear();
    c.out_names.clear();
    c.out.clear();
    for (std::uint32_t e = b.in_begin; e < b.out_begin; ++e) {
      const std::size_t slot = bound.slots[e];
      if (slot == ColumnTable::kNoSlot)
        fail(messages::kUnknownColumnId, s, c.op, step.input_ids(static_cast<int>(e - b.in_begin)));
      const ColumnPtr& v = values[slot];
      if (!v) fail(messages::kColumnNotComputed, s, c.op, columns[slot].id, pp.table.name(bytes, slot));
      const bool dense = v->sparse && (sparse_in == SparseInput::none ||
                                       (sparse_in == SparseInput::zero_fill && !v->zero_fill()));
      c.in.push_back(dense ? std::make_shared<const Column>(v->dense()) : v);
      c.in_names.push_back(pp.table.name(bytes, slot));
    }
    for (std::uint32_t e = b.out_begin; e < b.out_end; ++e) {
      const std::size_t slot = bound.slots[e];
      if (slot == ColumnTable::kNoSlot)
        fail(messages::kUnknownColumnId, s, c.op, step.output_ids(static_cast<int>(e - b.out_begin)));
      c.out_types.push_back(columns[slot].type);
      c.out_names.push_back(pp.table.name(bytes, slot));
    }
    kernel(c);
    c.in.clear();  // the inputs go when their last reader is done, below
    if (c.out.size() != c.out_types.size()) fail(messages::kArity, s, c.op, "gives", c.out.size(), c.out_types.size());
    for (std::size_t j = 0; j < c.out.size(); ++j) {
      if (c.out[j].type != c.out_types[j] || c.out[j].size() != nrows)
        fail(messages::kColumnType, s, c.op, c.out_names[j], type_name(c.out[j].type), type_name(c.out_types[j]));
      // Read by no later step: an earlier value of the id goes too.
      const std::uint32_t e = b.out_begin + static_cast<std::uint32_t>(j);
      values[bound.slots[e]] = bound.kept[e] ? std::make_shared<const Column>(std::move(c.out[j])) : nullptr;
    }
    for (std::uint32_t e = b.drop_begin; e < b.drop_end; ++e) values[bound.drops[e]] = nullptr;
  }
  std::vector<ColumnPtr> out;
  for (std::size_t i = 0; i < pp.out_specs.size(); ++i) {
    const ColumnPtr& v = values[pp.out_slots[i]];
    if (!v) fail(messages::kColumnNotComputed, nsteps, "output frame", pp.out_specs[i].id, pp.out_specs[i].name);
    out.push_back(v);
  }
  return out;
}

}  // namespace

void run_exec_pipe(StepContext& c) {
  const std::string& entry = c.tr().exec_pipe_op().file_name();
  RunState& run = *c.run;
  if (std::find(run.stack.begin(), run.stack.end(), entry) != run.stack.end()) fail(messages::kNestingLoop, entry);
  if (static_cast<int>(run.stack.size()) >= run.options->max_nesting)
    fail(messages::kNestingTooDeep, entry, run.options->max_nesting);
  const PreparedRecord& pp = cached<PreparedRecord>(run, c.key, [&] { return PreparedRecord(*c.archive, entry); });
  const int n_in = static_cast<int>(pp.in_specs.size()), n_out = static_cast<int>(pp.out_specs.size());
  if (pp.in_specs.size() != c.in.size())
    fail(messages::kNestedArity, entry, "input", n_in, fmt::format("reads {}", c.in.size()));
  if (pp.out_specs.size() != c.out_types.size())
    fail(messages::kNestedArity, entry, "output", n_out, fmt::format("writes {}", c.out_types.size()));
  for (int i = 0; i < n_in; ++i) {
    const auto& spec = pp.in_specs[static_cast<std::size_t>(i)];
    if (spec.type != c.in[static_cast<std::size_t>(i)]->type)
      fail(messages::kColumnType, c.index, c.op, spec.name, type_name(c.in[static_cast<std::size_t>(i)]->type), type_name(spec.type));
  }
  run.stack.push_back(entry);
  const auto outs = run_record(*c.archive, pp, c.in, run);
  run.stack.pop_back();
  c.out.clear();
  for (const auto& col : outs) c.out.push_back(*col);
}

Pipeline::Pipeline() = default;
Pipeline::Pipeline(Pipeline&&) noexcept = default;
Pipeline& Pipeline::operator=(Pipeline&&) noexcept = default;
Pipeline::~Pipeline() = default;

Pipeline Pipeline::open_file(const std::string& path, const RunOptions& options) {
  return open(Archive::open_file(path, options.limits), options);
}

Pipeline Pipeline::open(Archive archive, const RunOptions& options) {
  Pipeline p;
  p.options_ = options;
  p.archive_ = std::make_unique<Archive>(std::move(archive));
  p.record_ = std::make_unique<PreparedRecord>(*p.archive_, kPipelineEntry);
  p.inputs_ = p.record_->in_specs;
  p.outputs_ = p.record_->out_specs;
  p.na_values_.assign(p.record_->head->na_values().begin(), p.record_->head->na_values().end());
  return p;
}

std::string Pipeline::datetime_format(std::int64_t id) const {
  const auto& m = record_->head->datetime_formats();
  const auto it = m.find(id);
  return it == m.end() ? std::string() : it->second;
}

void Pipeline::run_batches(const std::vector<ColumnPtr>& inputs, const BatchSink& sink) const {
  bool given = false;
  run_stream(
      [&]() -> std::optional<std::vector<ColumnPtr>> {
        if (given) return std::nullopt;
        given = true;
        return inputs;
      },
      sink);
}

namespace {

// The row ranges [first, end) of a batch of n rows run as blocks side by
// side: blocks of `block_rows` rows, the last one shorter, or the whole
// batch when there is one thread or it holds no more than one block.
std::vector<std::pair<std::size_t, std::size_t>> row_blocks(std::size_t n, std::size_t threads,
                                                            std::size_t block_rows) {
  block_rows = std::max<std::size_t>(block_rows, 1);
  if (threads < 2 || n <= block_rows) return {{0, n}};
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t first = 0; first < n; first += block_rows)
    out.emplace_back(first, std::min(n, first + block_rows));
  return out;
}

std::vector<ColumnPtr> rows_of(const std::vector<ColumnPtr>& cols, std::size_t first, std::size_t end) {
  if (first == 0 && (cols.empty() || end == cols.front()->size())) return cols;
  std::vector<ColumnPtr> part;
  part.reserve(cols.size());
  for (const auto& col : cols) part.push_back(std::make_shared<const Column>(col->slice(first, end)));
  return part;
}

}  // namespace

void Pipeline::run_stream(const BatchSource& source, const BatchSink& sink) const {
  RunCache cache;
  std::size_t row = 0;
  const std::size_t threads =
      static_cast<std::size_t>(options_.nthreads > 0 ? options_.nthreads : framekit::get_nthreads());
  // One block of rows through the pipeline; `first` is its first row in the input.
  const auto run_block = [&](const std::vector<ColumnPtr>& part, std::size_t first) {
    RunState run;
    run.options = &options_;
    run.stack.push_back(kPipelineEntry);
    run.first_row = first;
    run.cache = &cache;
    std::vector<ColumnPtr> outs = run_record(*archive_, *record_, part, run);
    for (auto& col : outs)
      if (col->sparse) col = std::make_shared<const Column>(col->dense());
    return outs;
  };
  // The empty input is one batch of no rows, as a pipeline without inputs
  // (its columns made by its own steps) is one batch of none.
  bool ran = false;
  while (std::optional<std::vector<ColumnPtr>> inputs = source()) {
    if (inputs->size() != inputs_.size()) fail(messages::kInputCount, inputs_.size(), inputs->size());
    for (std::size_t i = 0; i < inputs->size(); ++i) {
      const Column& col = *(*inputs)[i];
      if (col.type != inputs_[i].type)
        fail(messages::kInputColumnType, inputs_[i].name, type_name(col.type), type_name(inputs_[i].type));
      if (col.size() != (*inputs)[0]->size())
        fail(messages::kInputLength, inputs_[i].name, col.size(), (*inputs)[0]->size());
    }
    const std::size_t n = inputs->empty() ? 0 : inputs->front()->size();
    if (n == 0 && ran) continue;
    const std::size_t batch = options_.batch_rows > 0 ? options_.batch_rows : std::max<std::size_t>(n, 1);
    for (std::size_t first = 0; first < n || first == 0; first += batch) {
      const std::size_t end = std::min(n, first + batch);
      std::vector<ColumnPtr> part = rows_of(*inputs, first, end);
      const auto blocks = row_blocks(end - first, threads, options_.block_rows);
      if (blocks.size() == 1) {
        const std::vector<ColumnPtr> outs = run_block(part, row + first);
        part.clear();
        sink(row + first, outs);
      } else {
        // Every block runs to its end; the blocks' outputs go to the sink in
        // row order up to the first that failed, whose error is raised, as
        // one batch after another would have it.
        std::vector<std::vector<ColumnPtr>> outs(blocks.size());
        const std::vector<std::exception_ptr> errors = framekit::parallel_tasks_keeping_errors(
            blocks.size(),
            [&](std::size_t k) {
              const auto [b0, b1] = blocks[k];
              outs[k] = run_block(rows_of(part, b0, b1), row + first + b0);
            },
            threads);
        part.clear();
        for (std::size_t k = 0; k < blocks.size(); ++k) {
          if (errors[k]) std::rethrow_exception(errors[k]);
          sink(row + first + blocks[k].first, outs[k]);
          outs[k].clear();
        }
      }
      ran = true;
      if (end == n) break;
    }
    row += n;
  }
}

std::vector<ColumnPtr> Pipeline::run(const std::vector<ColumnPtr>& inputs) const {
  std::vector<Column> joined;
  std::vector<ColumnPtr> only;
  run_batches(inputs, [&](std::size_t first, const std::vector<ColumnPtr>& outs) {
    if (first == 0) {
      only = outs;
      return;
    }
    if (joined.empty())
      for (const auto& col : only) joined.push_back(*col);
    only.clear();
    for (std::size_t j = 0; j < outs.size(); ++j) joined[j].append(*outs[j]);
  });
  if (joined.empty()) return only;
  std::vector<ColumnPtr> out;
  for (auto& col : joined) out.push_back(std::make_shared<const Column>(std::move(col)));
  return out;
}

}  // namespace vexo_runtime
