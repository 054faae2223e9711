#!/bin/sh
# scripts/jobs against made-up machines: a folder standing for / with its own /proc and cgroups, and a nproc
# that answers 16 cores. Memory is plentiful throughout, so the cores decide every count.
set -u
source="${1:?source folder}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho 16\n' >"$scratch/bin/nproc"
chmod +x "$scratch/bin/nproc"
failures=0

# machine: a fresh root with 1000 GB available and the given /proc/self/cgroup lines.
machine() {
  rm -rf "$scratch/root"
  mkdir -p "$scratch/root/proc/self" "$scratch/root/sys/fs/cgroup"
  printf 'MemTotal: 1048576000 kB\nMemAvailable: 1048576000 kB\n' >"$scratch/root/proc/meminfo"
  printf '%s\n' "$@" >"$scratch/root/proc/self/cgroup"
}
put() { # file under the root, content
  mkdir -p "$(dirname "$scratch/root/$1")"
  printf '%s\n' "$2" >"$scratch/root/$1"
}
expect() { # what it is, count expected, kind [given]
  what=$1 expected=$2
  shift 2
  got=$(PATH="$scratch/bin:$PATH" CORVANE_JOBS_ROOT="$scratch/root" bash "$source/scripts/jobs" "$@" 2>"$scratch/said")
  if [ "$got" != "$expected" ]; then
    printf '%s: %s jobs, not %s (it said: %s)\n' "$what" "${got:-no}" "$expected" "$(cat "$scratch/said")"
    failures=$((failures + 1))
  fi
}

machine "0::/"
put sys/fs/cgroup/cgroup.controllers "cpu memory"
expect "no cgroup limit" 16 debug

machine "0::/box"
put sys/fs/cgroup/cgroup.controllers "cpu memory"
put sys/fs/cgroup/box/cpu.max "200000 100000"
expect "v2 cpu.max of two cores" 2 debug
expect "v2 quota for tests too" 2 test

machine "0::/outer/inner"
put sys/fs/cgroup/cgroup.controllers "cpu memory"
put sys/fs/cgroup/outer/cpu.max "150000 100000"
put sys/fs/cgroup/outer/inner/cpu.max "max 100000"
expect "v2 quota of a cgroup above, 1.5 cores rounded up" 2 release

machine "0::/box"
put sys/fs/cgroup/cgroup.controllers "cpu memory"
put sys/fs/cgroup/box/cpu.max "6400000 100000"
expect "v2 quota above the cores" 16 debug

machine "4:cpu,cpuacct:/docker/x" "0::/"
put sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us 100000
put sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us -1
put sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us 300000
put sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us 100000
expect "v1 quota of three cores" 3 debug

machine "1:cpu:/" "0::/"
put sys/fs/cgroup/cpu/cpu.cfs_period_us 100000
put sys/fs/cgroup/cpu/cpu.cfs_quota_us -1
expect "v1 without a quota" 16 debug

# A count given is taken as it is, quota or not; one that is not a positive whole number is refused.
machine "0::/box"
put sys/fs/cgroup/cgroup.controllers "cpu memory"
put sys/fs/cgroup/box/cpu.max "100000 100000"
expect "JOBS=5" 5 debug 5
for bad in abc 0 00 -2 4.5 4x; do
  got=$(PATH="$scratch/bin:$PATH" CORVANE_JOBS_ROOT="$scratch/root" bash "$source/scripts/jobs" debug "$bad" 2>"$scratch/said")
  status=$?
  if [ "$status" = 0 ] || [ -n "$got" ] || ! grep -q "JOBS=$bad is not a number of jobs: give a positive whole number" "$scratch/said"; then
    printf 'JOBS=%s: status %s, printed "%s", said "%s"\n' "$bad" "$status" "$got" "$(cat "$scratch/said")"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ]
