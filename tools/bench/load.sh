# What the benchmarks' scripts share (sourced, not run): the two cores a
# timed run takes, and the load that --loaded puts beside it.
#   bench_cores              the cores: KOLVANE_BENCH_CORES, 0,1 unless set
#   bench_load_start         four CPU-bound processes on those cores
#   bench_load_stop          ends them, by their process ids
# The harness (Xvfb, wineserver) is started on the same cores as the
# benchmark: the window server is in the path of every call a desktop step
# makes, and a server that ran wherever the machine had room would make
# the figures move with the other work on the machine.
BENCH_LOAD_PIDS=()
bench_cores() { echo "${KOLVANE_BENCH_CORES:-0,1}"; }
bench_load_start() {
  local cores
  cores=$(bench_cores)
  for _ in 1 2 3 4; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    BENCH_LOAD_PIDS+=($!)
  done
}
bench_load_stop() {
  local pid
  for pid in "${BENCH_LOAD_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  BENCH_LOAD_PIDS=()
}
