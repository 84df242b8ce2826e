# data.table's CSV read and write of one file, timed as framekit_bench csv
# times framekit's: Rscript peer_datatable_csv.R FILE THREADS. Prints
# "read<TAB>seconds<TAB>bytes<TAB>cpu seconds" and the same for "write"
# (cpu: user and system time of the process, all threads).
suppressPackageStartupMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]
threads <- as.integer(args[2])
setDTthreads(threads)
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
t <- system.time(x <- fread(file, nThread = threads))
cat(sprintf("read\t%.6f\t%.0f\t%.6f\n", t[["elapsed"]], file.size(file), cpu(t)))
out <- paste0(file, ".dt.out")
t <- system.time(fwrite(x, out, nThread = threads))
cat(sprintf("write\t%.6f\t%.0f\t%.6f\n", t[["elapsed"]], file.size(out), cpu(t)))
invisible(file.remove(out))
