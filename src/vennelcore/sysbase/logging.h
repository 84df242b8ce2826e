#pragma once
// The logging and output-capture layer in one include.

#include "vennelcore/sysbase/bytes2human.h"
#include "vennelcore/sysbase/logging_anonymize.h"
#include "vennelcore/sysbase/logging_args.h"
#include "vennelcore/sysbase/logging_config_link.h"
#include "vennelcore/sysbase/logging_console.h"
#include "vennelcore/sysbase/logging_core.h"
#include "vennelcore/sysbase/logging_experiment.h"
#include "vennelcore/sysbase/logging_funnels.h"
#include "vennelcore/sysbase/logging_header.h"
#include "vennelcore/sysbase/logging_helpers.h"
#include "vennelcore/sysbase/logging_reports.h"
#include "vennelcore/sysbase/logging_resources.h"
#include "vennelcore/sysbase/logging_settings.h"
#include "vennelcore/sysbase/logging_wrappers.h"
