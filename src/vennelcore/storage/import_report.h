#pragma once
// The parse-failure report of the data-file import, with the head of the
// input taken from where the import says (a file, or the bytes of a pipe it
// has already read).

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"

namespace vennelcore::storage {

// What a `head` throws for input the import does not read for a head (a
// device, a pipe whose bytes were never read): the report then says the head
// is unavailable and why.
class HeadNotRead : public OSError {
 public:
  explicit HeadNotRead(std::string message) : OSError(std::string(OSError::kind_name), std::move(message)) {}
};

// The report of anonymize_parse_exception (import.h), its file head given by
// `head`, unmasked. A head that cannot be read (the file gone, unreadable, a
// directory) fails the call with that error in the report's place; only
// HeadNotRead gives a report without a head. When `e` is itself such a
// report (a reader that failed after another one), the new report gives the
// error that report gave, so that the banner and the head appear once.
InvalidDataError parse_failure_report(const std::string& train_data,
                                      const std::vector<std::string>& failed_parse_methods,
                                      const std::exception& e, const std::function<std::string()>& head);

// Texts as a list value, printed as ['a', 'b'].
Value text_list(const std::vector<std::string>& items);

}  // namespace vennelcore::storage
