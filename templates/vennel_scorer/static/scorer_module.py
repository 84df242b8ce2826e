"""The scorer of this scoring package: the experiment's fitted model and
training schema, scored by the engine."""
import os

import vennel

_HERE = os.path.dirname(os.path.abspath(__file__))


class Scorer(vennel.Scorer):
    def __init__(self):
        super().__init__(os.path.join(_HERE, "fitted_model.pickle"), os.path.join(_HERE, "schema.pickle"))
