"""Scoring in your own Python process with the package's scorer.

Input record format (one value per column, in this order):
"""
$$record_format

import numpy as np
import pandas as pd
import framekit

from $$module_name import Scorer

scorer = Scorer()

#  Score single rows (lists of values, one per input column):
$$score_samples

#  Per-feature prediction contributions of one row:
$$score_pred_contribs_samples

#  Score a whole frame at once:
$$score_batch_samples

$$score_batch_pred_contribs_samples

#  The frames through the fitted feature pipeline:
$$transform_batch_samples
