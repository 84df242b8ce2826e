"""A one-row frame in the K-LIME model's column layout.

Input record format:
"""
$$record_format

import pandas

from $$module_name import LumexScorer

lumex_scorer = LumexScorer()
$$lumexdf_samples
print(lumex_scorer.score_reason_codes_batch(lumex_df))
