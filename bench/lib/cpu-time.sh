# Sourced by the benches that weigh a program's CPU time (bash). What each run costs is the
# resource usage of the program itself, from its start to its exit, as the kernel counts it for
# the child: what the shell around it spends on forking and counting is left out (on this machine
# that alone is ~10 ms a run, as much as a short run's own work).
#
# The caller sets loops (runs averaged, back to back) and runs (averages, of which the least
# counts) before it calls cpu_once or cpu_seconds.

# cpu_average LOOPS INPUT CMD...: user + system seconds of one run of CMD, averaged over LOOPS runs
# back to back, with standard input from the file INPUT ('' for none), its output thrown away.
cpu_average() {
  /usr/bin/python3 - "$@" <<'PY'
import os, subprocess, sys
loops, source, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
total = 0.0
for _ in range(loops):
    stdin = open(source, "rb") if source else None
    proc = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    total += usage.ru_utime + usage.ru_stime
    if stdin:
        stdin.close()
print(f"{total / loops:.4f}", end="")
PY
}

# cpu_once CMD...: user + system seconds of one run, averaged over $loops runs back to back.
cpu_once() {
  cpu_average "$loops" "" "$@"
}

# least A B: the smaller of two numbers, B possibly empty.
least() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'
}

# cpu_seconds CMD...: the least of $runs averages of cpu_once.
cpu_seconds() {
  local best=""
  for _ in $(seq 1 "$runs"); do best="$(least "$(cpu_once "$@")" "$best")"; done
  echo "$best"
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# load: the load averages over 1, 5 and 15 minutes.
load() { cut -d' ' -f1-3 /proc/loadavg; }
