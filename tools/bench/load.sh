# What the benchmarks' scripts share (sourced, not run): the two cores a
# timed run takes, and the load that --loaded puts beside it.
#   bench_cores              the cores: KOLVANE_BENCH_CORES, 0,1 unless set
#   bench_load_start         four CPU-bound processes on those cores
#   bench_load_stop          ends them, by their process ids
#   bench_harness_start [CORES]  starts tools/wine-harness (on CORES when
#                            given), unless one is started already
#   bench_harness_stop       stops it, if bench_harness_start started it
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

# A harness that was started before (a test run's, another benchmark's) is
# used as it is and left running: stopping it would end every program that
# runs in it, a test suite's included.
BENCH_HARNESS_OURS=
bench_harness_start() {
  if tools/wine-harness started; then
    echo "bench: using the harness already started in ${KOLVANE_WINE_DIR:-/tmp/kolvane-wine-$(id -u)}" >&2
  else
    BENCH_HARNESS_OURS=1
  fi
  # a start of a started harness only adds what this one asks for (the
  # browser launchers)
  if [ -n "${1:-}" ]; then taskset -c "$1" tools/wine-harness start; else tools/wine-harness start; fi
}
bench_harness_stop() {
  [ -n "$BENCH_HARNESS_OURS" ] && tools/wine-harness stop
  BENCH_HARNESS_OURS=
  return 0
}
