# data.table's CSV read and write of one file, timed as framekit_bench csv
# times framekit's: Rscript peer_datatable_csv.R FILE THREADS. Prints
# "read<TAB>seconds<TAB>bytes" and "write<TAB>seconds<TAB>bytes".
suppressPackageStartupMessages(library(data.table))
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]
threads <- as.integer(args[2])
setDTthreads(threads)
t <- system.time(x <- fread(file, nThread = threads))[["elapsed"]]
cat(sprintf("read\t%.6f\t%.0f\n", t, file.size(file)))
out <- paste0(file, ".dt.out")
t <- system.time(fwrite(x, out, nThread = threads))[["elapsed"]]
cat(sprintf("write\t%.6f\t%.0f\n", t, file.size(out)))
invisible(file.remove(out))
