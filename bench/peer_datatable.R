# data.table's timings of the operations framekit_bench times, on the same
# files: Rscript peer_datatable.R DIR THREADS. One "operation<TAB>seconds"
# line per timing.
suppressPackageStartupMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
threads <- as.integer(args[2])
setDTthreads(threads)

timed <- function(op, expr) {
  t <- system.time(expr)[["elapsed"]]
  cat(sprintf("%s\t%.6f\n", op, t))
  flush(stdout())
}

timed("read_csv_mixed", mixed <- fread(file.path(dir, "mixed.csv"), nThread = threads))
timed("read_csv_numeric", numeric <- fread(file.path(dir, "numeric.csv"), nThread = threads))
out <- file.path(dir, "out_datatable.csv")
timed("write_csv_mixed", fwrite(mixed, out, nThread = threads))
invisible(file.remove(out))

timed("groupby_sum", g <- mixed[, .(r1 = sum(r1, na.rm = TRUE), i2 = sum(as.numeric(i2), na.rm = TRUE)), keyby = s1])

lookup <- data.table(s2 = sprintf("key%06d", 0:99999), val = (0:99999) * 0.5)
setkey(lookup, s2)
timed("join_keyed", j <- lookup[mixed, on = "s2"])
stopifnot(nrow(j) == nrow(mixed))

sorted <- copy(mixed)
timed("sort_2keys", setorder(sorted, i1, r1))
