#pragma once
// Frames, op construction and archive reading for the table and model op
// tests.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_reader.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/archive/table.h"
#include "vennelcore/vexo/archive/table_entry.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo::test_support {

// A frame of new columns "c0", "c1", ... of the given type texts.
inline VexoFrame frame_of(const std::vector<std::string>& dtypes, const std::string& prefix = "c") {
  VexoFrame f;
  for (std::size_t i = 0; i < dtypes.size(); ++i) f += VexoColumn(prefix + std::to_string(i), dtypes[i]);
  return f;
}

// The kind and text of the error `fn` throws ("" when none).
struct Thrown {
  std::string kind;
  std::string text;
};
inline Thrown thrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return {e.kind(), e.py_str()};
  }
  return {};
}

// One op written into an archive of its own, read back.
struct Written {
  vexopb::Transform record;
  std::map<std::string, ArchiveEntry> entries;
  std::vector<std::string> order;
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> nulls;

  std::vector<core::Value> table(const vexopb::TableRef& ref) const {
    return decode_table(table_kind_of(ref.data_type()), entries.at(ref.file_name()).data, ref.file_name());
  }
};

inline Written write_op(const VexoTransformer& op, std::string_view base_dir = "pipe") {
  ScratchDir dir;
  Written w;
  {
    PipelineArchive ziph(dir.path() / "p.vexo");
    op.toprotobuf(w.record, ziph, base_dir);
    w.nulls = ziph.take_table_nulls();
    ziph.close();
  }
  for (auto& e : read_archive(dir.path() / "p.vexo")) {
    w.order.push_back(e.name);
    EXPECT_EQ(e.method, 0) << e.name << " is compressed";
    w.entries.emplace(e.name, std::move(e));
  }
  return w;
}

inline core::Value L(std::initializer_list<core::Value> items) {
  return core::Value::list(items);
}
inline core::Value T(std::initializer_list<core::Value> items) {
  return core::Value::tuple(items);
}

}  // namespace vennelcore::vexo::test_support
