# data.table's timings of the operations framekit_bench times, on the same
# files: Rscript peer_datatable.R DIR THREADS [REPS]. One
# "operation<TAB>seconds" line per timing, the best of REPS runs.
suppressPackageStartupMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
threads <- as.integer(args[2])
reps <- if (length(args) >= 3) as.integer(args[3]) else 1L
setDTthreads(threads)

# Runs `fn` reps times; `prepare` (untimed) runs before each run.
timed <- function(op, fn, prepare = function() NULL) {
  best <- Inf
  for (r in seq_len(reps)) {
    prepare()
    best <- min(best, system.time(fn())[["elapsed"]])
  }
  cat(sprintf("%s\t%.6f\n", op, best))
  flush(stdout())
}

mixed <- NULL
timed("read_csv_mixed", function() mixed <<- fread(file.path(dir, "mixed.csv"), nThread = threads))
timed("read_csv_numeric", function() fread(file.path(dir, "numeric.csv"), nThread = threads))
out <- file.path(dir, "out_datatable.csv")
timed("write_csv_mixed", function() fwrite(mixed, out, nThread = threads))
invisible(file.remove(out))

timed("groupby_sum", function() mixed[, .(r1 = sum(r1, na.rm = TRUE), i2 = sum(as.numeric(i2), na.rm = TRUE)), keyby = s1])

lookup <- data.table(s2 = sprintf("key%06d", 0:99999), val = (0:99999) * 0.5)
setkey(lookup, s2)
timed("join_keyed", function() stopifnot(nrow(lookup[mixed, on = "s2"]) == nrow(mixed)))

sorted <- NULL
timed("sort_2keys", function() setorder(sorted, i1, r1), prepare = function() sorted <<- copy(mixed))
