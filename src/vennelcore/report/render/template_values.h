#pragma once
// The values a report template sees beside the plain core values: a report
// section (its attributes and table methods through its TemplateObject
// table), a picture placed inline in a DOCX report, and the undefined value
// a missing name or attribute gives (printed as nothing, false, empty).

#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/tables/template_object.h"

namespace vennelcore::report::render {

class SectionValue final : public core::ValueObject {
 public:
  explicit SectionValue(std::shared_ptr<const TemplateObject> section) : section_(std::move(section)) {}
  std::string type_name() const override { return std::string(section_->class_name()); }
  std::string repr() const override { return "<" + type_name() + " object>"; }
  const TemplateObject& section() const { return *section_; }

 private:
  std::shared_ptr<const TemplateObject> section_;
};

inline core::Value section_value(std::shared_ptr<const TemplateObject> section) {
  if (!section) return core::Value();
  return core::Value(std::make_shared<SectionValue>(std::move(section)));
}

class Undefined final : public core::ValueObject {
 public:
  explicit Undefined(std::string name) : name_(std::move(name)) {}
  std::string type_name() const override { return "Undefined"; }
  std::string repr() const override { return ""; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

bool is_undefined(const core::Value& v);

}  // namespace vennelcore::report::render
