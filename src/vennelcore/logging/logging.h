#pragma once
// The logging and output-capture layer in one include.

#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/args.h"
#include "vennelcore/logging/config_link.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/header.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/logging/resources.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/logging/wrappers.h"
#include "vennelcore/system/bytes2human.h"
