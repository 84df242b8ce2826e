"""Engine helpers the scoring package's scripts call."""
