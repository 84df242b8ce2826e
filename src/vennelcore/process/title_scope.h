#pragma once
// Keeps the process title of a scope: the title read on entry is set back
// when the scope ends normally. When it ends by an exception the title stays
// as the failed work left it, so a process listing shows where it failed.

#include <exception>
#include <string>

namespace vennelcore::process {

class TitleScope {
 public:
  TitleScope();
  ~TitleScope();
  TitleScope(const TitleScope&) = delete;
  TitleScope& operator=(const TitleScope&) = delete;
  const std::string& saved() const { return saved_; }

 private:
  std::string saved_;
  int exceptions_;
};

}  // namespace vennelcore::process
