"""The reason-code scorer of this interpretation scoring package: the
interpretation's K-LIME scoring pipeline, run by the scoring runtime."""
import os

from vennel.lumex import LumexScorer as _LumexScorer

_HERE = os.path.dirname(os.path.abspath(__file__))


class LumexScorer(_LumexScorer):
    def __init__(self):
        pipeline = os.path.join(_HERE, "pipeline.vexo")
        super().__init__(os.path.join(_HERE, "klime_vexo.zip"), os.path.join(_HERE, "schema.pickle"),
                         pipeline_path=pipeline if os.path.isfile(pipeline) else None)


# The name the on-demand scorer programs import.
KLimeScorer = LumexScorer
