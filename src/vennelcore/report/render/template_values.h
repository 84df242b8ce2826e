#pragma once
// The values a report template sees beside the plain core values: a report
// section (its attributes and table methods through its TemplateObject
// table), a picture placed inline in a DOCX report, and the undefined value
// a missing name or attribute gives (printed as nothing, false, empty).

#include <filesystem>
#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/report/template_object.h"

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

// A picture of the report folder at a width in millimetres. The Markdown
// form prints its path from "images" on; the DOCX form places the picture.
class InlineImage final : public core::ValueObject {
 public:
  InlineImage(std::filesystem::path path, int width_mm) : path_(std::move(path)), width_mm_(width_mm) {}
  std::string type_name() const override { return "InlineImage"; }
  std::string repr() const override;
  const std::filesystem::path& path() const { return path_; }
  int width_mm() const { return width_mm_; }

 private:
  std::filesystem::path path_;
  int width_mm_;
};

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

// What a picture of the report becomes for the template: for "md" the part
// of `path` from the first "images" on; for "docx" an InlineImage of
// `width_mm`. ValueError "template format type not supported" otherwise.
core::Value image_path_to_template_var(const std::string& path, std::string_view output_type,
                                       int width_mm = 180);

}  // namespace vennelcore::report::render
