#pragma once
// Keyed left join: every row of `left` in its order, with the non-key
// columns of `keyed` brought in; NA where no key matches.
#include "framekit/frame/frame.h"

namespace framekit {

// `keyed` must have a key (Frame::set_key); `left` must have columns of the
// key's names (KeyError otherwise) with comparable types (TypeError
// otherwise: int with int, real with int or real, str with str, ...). An NA
// in a left key matches an NA key of `keyed`, as NA is its own value.
// Names of brought-in columns that clash with left's are deduplicated.
Frame join(const Frame& left, const Frame& keyed);

}  // namespace framekit
