"""Rows of scoring calls that arrive together are scored together, each call
answered with its own row's result or error.

    python3 row_batches_test.py PATH/TO/vennel/row_batches.py
"""
import importlib.util
import sys
import threading
import unittest

_spec = importlib.util.spec_from_file_location("row_batches", sys.argv[1])
row_batches = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(row_batches)


class Scorer:
    """Scores a row r as [r, r * 10] (a negative row is refused); the first
    call waits until `release` is set, so that the others arrive meanwhile."""

    def __init__(self):
        self.release = threading.Event()
        self.entered = threading.Event()
        self.batches = []
        self.lock = threading.Lock()

    def _wait_first(self):
        with self.lock:
            first = not self.batches
        if first:
            self.entered.set()
            self.release.wait(10)

    def one(self, row, scale):
        self._wait_first()
        with self.lock:
            self.batches.append([row])
        if row < 0:
            raise ValueError("the row %d is refused" % row)
        return [row, row * scale]

    def many(self, rows, scale):
        self._wait_first()
        with self.lock:
            self.batches.append(list(rows))
        if any(r < 0 for r in rows):
            raise ValueError("a row is refused")
        return [[r, r * scale] for r in rows]


class RowBatchesTest(unittest.TestCase):
    def run_calls(self, calls):
        """Runs score for each (row, scale) of `calls` on a thread of its own,
        the first alone until the others wait; gives the batches scored and
        each call's outcome."""
        scorer = Scorer()
        batches = row_batches.RowBatches(scorer.one, scorer.many)
        outcomes = [None] * len(calls)

        def run(i):
            try:
                outcomes[i] = batches.score(*calls[i])
            except ValueError as e:
                outcomes[i] = str(e)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
        threads[0].start()
        scorer.entered.wait(10)
        for t in threads[1:]:
            t.start()
        # The later calls wait behind the first, then go together.
        while len(batches._waiting) < len(calls) - 1:
            threading.Event().wait(0.01)
        scorer.release.set()
        for t in threads:
            t.join(10)
        return scorer.batches, outcomes

    def test_calls_that_wait_are_scored_in_one_batch_each_answered_its_own(self):
        calls = [(r, 10) for r in range(20)]
        batches, outcomes = self.run_calls(calls)
        self.assertEqual(outcomes, [[r, r * 10] for r in range(20)])
        self.assertEqual(batches, [[0], list(range(1, 20))])

    def test_rows_go_together_only_with_rows_of_the_same_options(self):
        calls = [(0, 10), (1, 10), (2, 100), (3, 10), (4, 100)]
        batches, outcomes = self.run_calls(calls)
        self.assertEqual(outcomes, [[0, 0], [1, 10], [2, 200], [3, 30], [4, 400]])
        self.assertEqual(sorted(batches), [[0], [1, 3], [2, 4]])

    def test_a_refused_row_fails_its_own_call_alone(self):
        calls = [(0, 10), (1, 10), (-5, 10), (3, 10)]
        batches, outcomes = self.run_calls(calls)
        self.assertEqual(outcomes, [[0, 0], [1, 10], "the row -5 is refused", [3, 30]])

    def test_a_call_alone_is_scored_as_one_row(self):
        scorer = Scorer()
        scorer.release.set()
        batches = row_batches.RowBatches(scorer.one, scorer.many)
        self.assertEqual([batches.score(r, 2) for r in range(3)], [[0, 0], [1, 2], [2, 4]])
        self.assertEqual(scorer.batches, [[0], [1], [2]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
