#pragma once
// Columns and frames of a scoring pipeline.
//
// A VexoColumn is a handle on one value stream of the pipeline: copies of the
// handle are the same column (as references to one object are), so the
// output frame of the op that fills a column and the input frames of the ops
// that read it hold the same column. Every column made anew gets an id of its
// own; ops and the runtime tell columns apart by id, never by name, since
// names repeat by design.
//
// A VexoFrame is an ordered list of columns, held by value: an op keeps the
// frames it was made with as they were, whatever its creator does with its
// own frame objects afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/vexo/base/types.h"

namespace vennelcore::vexo {

class VexoColumn {
 public:
  VexoColumn(std::string name, VexoType type);
  // `dtype` is a type designator for typemap ("float64", "int", "str").
  VexoColumn(std::string name, std::string_view dtype) : VexoColumn(std::move(name), typemap(dtype)) {}
  VexoColumn(std::string name, const char* dtype) : VexoColumn(std::move(name), typemap(std::string_view(dtype))) {}

  std::int64_t id() const { return state_->id; }
  const std::string& name() const { return state_->name; }
  // Renames the column for every holder of this handle.
  void set_name(std::string name) { state_->name = std::move(name); }
  VexoType type() const { return state_->type; }
  std::string_view typestr() const { return vexo::typestr(state_->type); }
  PyType pytype() const { return vexo::pytype(state_->type); }

  // A new handle standing for the same pipeline column (same id); renaming it
  // leaves this handle's name alone.
  VexoColumn shallowcopy() const;
  // A new column (a new id) with the same name and type.
  VexoColumn duplicate() const { return VexoColumn(name(), type()); }

  // Same column: same id.
  bool operator==(const VexoColumn& o) const { return id() == o.id(); }

 private:
  struct State {
    std::int64_t id;
    std::string name;
    VexoType type;
  };
  explicit VexoColumn(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class VexoFrame {
 public:
  VexoFrame() = default;
  explicit VexoFrame(std::vector<VexoColumn> columns) : columns_(std::move(columns)) {}
  VexoFrame(std::initializer_list<VexoColumn> columns) : columns_(columns) {}

  std::size_t size() const { return columns_.size(); }
  bool empty() const { return columns_.empty(); }
  auto begin() const { return columns_.begin(); }
  auto end() const { return columns_.end(); }
  const std::vector<VexoColumn>& columns() const { return columns_; }

  // IndexError when `i` is not a position of the frame.
  const VexoColumn& get_column(std::size_t i) const;
  VexoType types(std::size_t i) const { return get_column(i).type(); }
  std::vector<std::string> names() const;
  // Renames the columns position by position; ValueError unless one name per column.
  void set_names(const std::vector<std::string>& names);
  std::vector<std::int64_t> ids() const;

  // The frame of the columns of these names, in this order (the same
  // columns). KeyError naming the first name the frame lacks; with a
  // repeated name the first column of that name.
  VexoFrame select(const std::vector<std::string>& names) const;
  VexoFrame select(std::string_view name) const { return select(std::vector<std::string>{std::string(name)}); }
  // The frame of the columns at these positions (IndexError when one is not).
  VexoFrame select_positions(const std::vector<std::size_t>& positions) const;
  // Puts `column` in place of the first column named `name` (KeyError when none is).
  void set_column(std::string_view name, VexoColumn column);
  // Removes every column whose name is listed; names the frame lacks are
  // ignored. Returns this frame.
  VexoFrame& drop(const std::vector<std::string>& names);

  // Appends a column.
  VexoFrame& operator+=(VexoColumn column);
  // Appends the other frame's columns, in order.
  void cbind(const VexoFrame& other);

  // A frame of the same columns.
  VexoFrame shallowcopy() const { return *this; }
  // A frame of new columns (new ids) of the same names and types, in order.
  VexoFrame duplicate() const;

  // For messages: VexoFrame(['a', 'b']).
  std::string repr() const;

 private:
  std::vector<VexoColumn> columns_;
};

}  // namespace vennelcore::vexo
