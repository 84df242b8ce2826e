"""Reason codes of the K-LIME model in your own Python process.

Input record format (one value per column, in this order):
"""
$$record_format

import numpy as np
import pandas as pd
import framekit

from $$module_name import LumexScorer

lumex_scorer = LumexScorer()

#  Reason codes of single rows:
$$score_samples

#  Reason codes of a whole frame:
$$score_batch_samples
