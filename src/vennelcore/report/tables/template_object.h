#pragma once
// What the report templates see of a section: its attributes by their exact
// names (leading underscores included), in the order the section sets them,
// and its table operations with their argument names. Each section lists
// them once in a table of getters; the templates, the section dumps and the
// contract test all walk that table.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report {

class TemplateObject {
 public:
  virtual ~TemplateObject() = default;
  virtual std::string_view class_name() const = 0;
  virtual std::vector<std::string_view> attribute_names() const = 0;
  // AttributeError naming the class and the attribute when it has none.
  virtual Value attribute(std::string_view name) const = 0;
  struct MethodInfo {
    std::string_view name;
    std::vector<std::string_view> args;
    // The leading arguments a caller must give; the others have defaults.
    std::size_t required = static_cast<std::size_t>(-1);
  };
  virtual std::vector<MethodInfo> methods() const = 0;
  // TypeError when the argument count differs, AttributeError when unknown.
  virtual Value call(std::string_view name, const std::vector<Value>& args) const = 0;

  // Every attribute, then the result of every method without arguments
  // under "name()", in JSON-ready form: records as their masked maps,
  // frames as {"columns", "dtypes", "data"}.
  Value dump() const;
};

// A section's rows: attribute getters and methods.
template <class T>
struct Getter {
  std::string_view name;
  Value (*get)(const T&);
};
template <class T>
struct Method {
  std::string_view name;
  std::span<const std::string_view> args;
  Value (*call)(const T&, const std::vector<Value>&);
  // The leading arguments a caller must give; the call fills in the rest.
  std::size_t required = static_cast<std::size_t>(-1);
};

[[noreturn]] void throw_no_attribute(std::string_view cls, std::string_view name);
[[noreturn]] void throw_arg_count(std::string_view method, std::size_t expected, std::size_t given);

// The TemplateObject operations over `T::kGetters` and `T::kMethods`.
template <class T>
class TemplateTable : public TemplateObject {
 public:
  std::string_view class_name() const override { return T::kClassName; }
  std::vector<std::string_view> attribute_names() const override {
    std::vector<std::string_view> out;
    for (const auto& g : T::kGetters) out.push_back(g.name);
    return out;
  }
  Value attribute(std::string_view name) const override {
    for (const auto& g : T::kGetters)
      if (g.name == name) return g.get(static_cast<const T&>(*this));
    throw_no_attribute(T::kClassName, name);
  }
  std::vector<MethodInfo> methods() const override {
    std::vector<MethodInfo> out;
    for (const auto& m : T::kMethods) out.push_back({m.name, {m.args.begin(), m.args.end()}, m.required});
    return out;
  }
  Value call(std::string_view name, const std::vector<Value>& args) const override {
    for (const auto& m : T::kMethods) {
      if (m.name != name) continue;
      const std::size_t need = std::min(m.required, m.args.size());
      if (args.size() < need || args.size() > m.args.size())
        throw_arg_count(name, m.args.size(), args.size());
      return m.call(static_cast<const T&>(*this), args);
    }
    throw_no_attribute(T::kClassName, name);
  }
};

// JSON-ready form of an attribute value (see TemplateObject::dump).
Value template_json(const Value& v);

}  // namespace vennelcore::report
