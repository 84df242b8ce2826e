#pragma once
// The date parser and format detector live with the utilities
// (vennelcore/utils/date_tokens.h), below the transformers that parse dates
// too; the experiment layer keeps its names for them.
#include "vennelcore/utils/date_tokens.h"

namespace vennelcore::experiment {

using utils::CHtoken;
using utils::DirectiveOption;
using utils::NumOption;
using utils::OptionPtr;
using utils::Score;
using utils::TokenList;
using utils::TokenPtr;
using utils::WordOption;

}  // namespace vennelcore::experiment
