#!/bin/bash
# Runs examples/slurm/convert-array.sh on a one-node Slurm cluster that it starts on this
# machine (munged, slurmctld and slurmd with their configuration, sockets, state and logs in a
# temporary folder; no init system needed) and checks against one unsharded ostrel-convert run:
#  - a 4-task array writes exactly the same files, byte for byte;
#  - an array of which two tasks are cancelled halfway leaves only complete files, and
#    submitting it again completes the set: no partial, hidden or extra file.
# Every daemon and job it started ends with it. Needs root (slurmd starts the jobs); otherwise
# it exits with 77, the skip status.
#   tests/slurm/slurm_array_test.sh <folder of ostrel-convert>
set -uo pipefail

app=${1:?usage: slurm_array_test.sh <folder of ostrel-convert>}
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../examples/slurm/convert-array.sh
app=$(cd "$app" 2>/dev/null && pwd) || { echo "FAIL: no folder $1" >&2; exit 1; }
convert=$app/ostrel-convert
# The conversion options of every run: slow enough per page that a task can be cancelled
# while it is writing.
opts=(-r 300)
tasks=4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: slurmd must run as root to start the jobs of this test's one-node cluster" >&2
  exit 77
fi
for tool in munged mungekey slurmctld slurmd sbatch squeue scancel scontrol sinfo gs; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install slurm-wlm, munge and ghostscript (scripts/packages.txt)"
done
[ -x "$convert" ] || fail "no program $convert"
# Settings of an enclosing Slurm job or of the user would steer this cluster's commands.
# shellcheck disable=SC2046
unset $(compgen -v | grep -E '^(SLURM|SBATCH|SQUEUE|SCANCEL|SINFO|SCONTROL)_')
[ -r "$script" ] || fail "no script $script"

# Everything lives in one folder. The marker variable names it in the environment of every
# process started from here (daemons, job steps, their programs), so that the cleanup finds
# exactly those.
tmp=$(mktemp -d /tmp/ostrel-slurm.XXXXXX) || fail "cannot make a temporary folder"
export OSTREL_SLURM_TEST=$tmp
pids=()

dump_logs() {
  local f
  for f in "$tmp"/log/*; do
    [ -s "$f" ] || continue
    echo "---- ${f#"$tmp"/}" >&2
    # Without libpmix the MPI plugins complain at every start; no job here uses MPI.
    grep -v 'pmix\|PMIx\|MPI:' "$f" | tail -n 25 >&2
  done
}

cleanup() {
  local status=$? p pid deadline
  trap - EXIT INT TERM
  ((status == 0 || status == 77)) || dump_logs
  # Jobs first, while slurmd still runs to end their steps; then the daemons.
  if [ -e "$tmp/slurm.conf" ] && ((${#pids[@]} > 1)); then
    timeout 5 scancel --quiet --partition=test 2>/dev/null
    deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)) && [ -n "$(timeout 5 squeue -h -o %i 2>/dev/null)" ]; do
      sleep 0.2
    done
  fi
  for ((p = ${#pids[@]} - 1; p >= 0; p--)); do
    kill -TERM "${pids[p]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    deadline=$((SECONDS + 5))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # Anything still carrying the marker (a job step slurmd did not end) goes too.
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" != $$ ] || continue
    if tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "OSTREL_SLURM_TEST=$tmp"; then
      echo "ending leftover process $pid: $(tr '\0' ' ' 2>/dev/null <"$p/cmdline")" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A TCP port that nothing listens on (from /proc, as ss or netstat may be missing).
free_port() {
  local used="" port address state
  while read -r _ address _ state _; do
    [ "$state" != 0A ] || used+="$((16#${address##*:}))"$'\n'
  done < <(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  while :; do
    port=$((20000 + RANDOM % 40000))
    grep -qx "$port" <<<"$used" || [ "$port" = "${1:-}" ] || break
  done
  echo "$port"
}

# ---- Input: a dozen small PDFs of 1 to 12 pages, in a folder whose name has a space.
in="$tmp/in pdfs"
mkdir -p "$in" "$tmp/log" || fail "cannot write $tmp"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
  name=$(printf 'doc%02d' "$n")
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$in/$name.pdf" -c "
    /Helvetica findfont 28 scalefont setfont
    1 1 $n { /p exch def
      0 1 40 { /i exch def i 40 div 0.5 p 12 div setrgbcolor
               newpath 306 396 i 6 mul 10 add 0 360 arc stroke } for
      72 720 moveto ($name page ) show p 3 string cvs show showpage } for" ||
    fail "gs could not write $in/$name.pdf"
done

# ---- The cluster: munged, slurmctld, slurmd; all paths in $tmp.
chmod 755 "$tmp" # munged wants its socket's folders searchable by all
mkdir -p "$tmp/run" "$tmp/munge" "$tmp/state" "$tmp/spool" "$tmp/out"
chmod 700 "$tmp/munge"
mungekey --create --keyfile="$tmp/munge/munge.key" || fail "mungekey could not make a key"
munged -F --force --socket="$tmp/run/munge.socket" --key-file="$tmp/munge/munge.key" \
  --pid-file="$tmp/run/munged.pid" --seed-file="$tmp/munge/munged.seed" \
  2>"$tmp/log/munged.log" &
pids+=($!)

host=$(uname -n)
host=${host%%.*}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=ostreltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/run/munge.socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
# The node has as many CPUs as the array has tasks, whatever the machine has, so that all
# tasks run at once.
SlurmdParameters=config_overrides
ReturnToService=2
# sbatch --wait polls every 2 s when finished jobs are kept this short a time.
MinJobAge=4
KillWait=10
NodeName=node0 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$tasks State=UNKNOWN
PartitionName=test Nodes=node0 Default=YES MaxTime=10 State=UP
EOF
# slurmd sets up its cgroup plugin even when no other plugin uses cgroups, and without a
# cgroup file system (a chroot) autodetection fails; the v1 plugin starts without one.
cat >"$tmp/cgroup.conf" <<EOF
CgroupPlugin=cgroup/v1
CgroupAutomount=no
EOF

deadline=$((SECONDS + 10))
until munge -S "$tmp/run/munge.socket" -n </dev/null >/dev/null 2>&1; do
  ((SECONDS < deadline)) || fail "munged did not start"
  sleep 0.1
done
# In the foreground the daemons log on standard error.
slurmctld -D -f "$SLURM_CONF" 2>"$tmp/log/slurmctld.log" &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N node0 2>"$tmp/log/slurmd.log" &
pids+=($!)
deadline=$((SECONDS + 30))
until [ "$(sinfo -h -n node0 -o %T 2>/dev/null)" = idle ]; do
  ((SECONDS < deadline)) || fail "the node did not come up: $(sinfo -h -N -o '%N %T %E' 2>&1)"
  sleep 0.2
done
echo "cluster up on ports $ctld_port and $slurmd_port after ${SECONDS}s"

# ---- The reference: one unsharded run.
ref=$tmp/ref
"$convert" --progress none "${opts[@]}" -o "$ref" "$in" ||
  fail "the unsharded run failed with status $?"
total=$(find "$ref" -type f | wc -l)
[ -n "$(find "$ref" -name 'doc10-01.*')" ] || fail "no page doc10-01 in $ref"
echo "reference: $total files after ${SECONDS}s"

# The array's jobs find ostrel-convert on PATH.
export PATH="$app:$PATH"
submit() { # OUT sbatch-options...
  local out=$1
  shift
  timeout 100 sbatch --export=ALL --chdir="$tmp" --time=3 --output="$tmp/log/%A_%a.out" \
    --cpus-per-task=1 "$@" "$script" "$in" "$out" "${opts[@]}"
}

# OUT against the reference: the same names, the same bytes.
same_as_reference() { # OUT what
  local out=$1 what=$2 names f
  if ! names=$(diff <(cd "$ref" && find . -mindepth 1 | sort) <(cd "$out" && find . -mindepth 1 | sort)); then
    fail "$what: the files differ from the unsharded run's (< only there, > only here):
$names"
  fi
  while IFS= read -r f; do
    cmp -s "$ref/$f" "$out/$f" || fail "$what: $f differs from the unsharded run's"
  done < <(cd "$ref" && find . -type f)
}

# ---- A 4-task array writes the files of the unsharded run.
out=$tmp/out/whole
submit "$out" --array=0-$((tasks - 1)) --wait || fail "the array failed (sbatch status $?)"
same_as_reference "$out" "the 4-task array"
grep -q -- '--shard 3/4 --if-exists skip .*-j 1 ' "$tmp"/log/*_3.out ||
  fail "task 3 did not run shard 3/4 with -j from --cpus-per-task: $(cat "$tmp"/log/*_3.out)"
echo "4-task array: the same $total files after ${SECONDS}s"

# ---- Two tasks cancelled halfway, then the array submitted again.
out=$tmp/out/resumed
job=$(submit "$out" --array=0-$((tasks - 1)) --parsable) || fail "sbatch failed"
job=${job%%;*}
# The tasks write their shares side by side; once half of all files exist, each is about
# halfway through its own.
deadline=$((SECONDS + 60))
while :; do
  written=$(find "$out" -type f ! -name '.*' 2>/dev/null | wc -l)
  ((written * 2 < total)) || break
  ((SECONDS < deadline)) || fail "the array wrote only $written of $total files in 60 s"
  sleep 0.05
done
running=$(squeue -h -j "$job" -t RUNNING -o %K | sort | tr '\n' ' ')
[[ " $running" == *" 1 "* && " $running" == *" 2 "* ]] ||
  fail "tasks 1 and 2 were not both running when $written of $total files existed (running: $running)"
scancel "${job}_1" "${job}_2" || fail "scancel failed"
deadline=$((SECONDS + 60))
while [ -n "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; do
  ((SECONDS < deadline)) || fail "the array did not end within 60 s of cancelling two tasks"
  sleep 0.2
done
left=$(find "$out" -type f | wc -l)
((left < total)) ||
  fail "the cancelled tasks had finished before they were cancelled ($written of $total files existed then): the pages are too fast for this test"
hidden=$(find "$out" -name '.*')
[ -z "$hidden" ] || fail "hidden files left by the cancelled tasks:
$hidden"
while IFS= read -r f; do
  [ -f "$ref/$f" ] || fail "the cancelled array wrote $f, which the unsharded run did not"
  cmp -s "$ref/$f" "$out/$f" || fail "a partial or different file after the cancel: $f"
done < <(cd "$out" && find . -type f)
echo "cancelled tasks 1 and 2 at $written of $total files; $left complete files left after ${SECONDS}s"

submit "$out" --array=0-$((tasks - 1)) --wait || fail "the array submitted again failed (sbatch status $?)"
same_as_reference "$out" "the array submitted again after the cancel"
echo "submitted again: the same $total files after ${SECONDS}s"
