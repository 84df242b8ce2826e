"""One-row scoring calls that arrive together, scored together: the scoring
packages' servers score a row per call, one call at a time, so while one
call is scored the rows of the calls that arrive meanwhile wait; the next of
them to go scores all the waiting rows at once, as one batch (a batch of
many rows costs little more than one row).

`RowBatches(one, many)` takes `one(row, *options)`, which scores one row,
and `many(rows, *options)`, which scores a list of rows and gives their
results in order; `score(row, *options)` gives what `one(row, *options)`
would. Rows go together only with rows of the same options. A batch that
fails is scored again row by row, so a call that fails fails with its own
row's error, and the other calls of its batch are answered."""
import threading


class _Call:
    def __init__(self, row, options):
        self.row = row
        self.options = options
        self.woken = threading.Event()
        self.done = False
        self.leads = False
        self.result = None
        self.error = None


class RowBatches:
    def __init__(self, one, many):
        self._one = one
        self._many = many
        self._lock = threading.Lock()
        self._waiting = []
        self._scoring = False

    def score(self, row, *options):
        call = _Call(row, options)
        with self._lock:
            self._waiting.append(call)
            if not self._scoring:
                self._scoring = call.leads = True
        if not call.leads:
            call.woken.wait()
        if not call.done:
            self._score_waiting()
        if call.error is not None:
            raise call.error
        return call.result

    def _score_waiting(self):
        with self._lock:
            batch, self._waiting = self._waiting, []
        try:
            groups = {}
            for call in batch:
                groups.setdefault(call.options, []).append(call)
            for options, calls in groups.items():
                self._score_group(options, calls)
        finally:
            for call in batch:
                if not call.done:
                    call.error = RuntimeError("the row was not scored")
                    call.done = True
            with self._lock:
                # The call that has waited longest scores the next batch.
                if self._waiting:
                    self._waiting[0].leads = True
                    self._waiting[0].woken.set()
                else:
                    self._scoring = False
            for call in batch:
                call.woken.set()

    def _score_group(self, options, calls):
        if len(calls) > 1:
            try:
                results = self._many([c.row for c in calls], *options)
            except Exception:  # each row again on its own, for its own error
                results = None
            if results is not None and len(results) == len(calls):
                for call, result in zip(calls, results):
                    call.result, call.done = result, True
                return
        for call in calls:
            try:
                call.result = self._one(call.row, *options)
            except Exception as e:
                call.error = e
            call.done = True
