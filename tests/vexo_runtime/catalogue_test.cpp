// Every op class the engine can write has a kernel here, under the record
// case it writes; DatePolar, written in the text form only, has none.
#include <gtest/gtest.h>

#include "vennelcore/vexo/base/catalogue.h"
#include "vexo_runtime/kernel.h"

namespace vexo_runtime {
namespace {

TEST(VexoRuntimeCatalogue, EveryOpClassWithARecordHasAKernel) {
  for (const auto& cls : vennelcore::vexo::op_classes()) {
    SCOPED_TRACE(std::string(cls.class_name));
    if (cls.name == "DatePolar") {
      EXPECT_EQ(cls.record_field, 0);
      continue;
    }
    const auto op = static_cast<vexopb::Transform::OpCase>(cls.record_field);
    EXPECT_NE(kernel_for(op), nullptr);
    // The kernel table names the case as the record does.
    const auto* field = vexopb::Transform::descriptor()->FindFieldByNumber(cls.record_field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(op_name(op), field->name());
  }
  EXPECT_EQ(kernel_for(vexopb::Transform::OP_NOT_SET), nullptr);
}

}  // namespace
}  // namespace vexo_runtime
