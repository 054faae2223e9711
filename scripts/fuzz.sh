#!/bin/bash
# Runs the fuzz targets that `make fuzz` built, side by side at the lowest priority, each for a while, and
# says what each found. Each target keeps its corpus between runs and starts from the seeds its .cmake file
# in tests/fuzz names; an input that crashes it is written to the findings folder.
#
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [-T HANG] [-b BUILD_DIR] [TARGET...]
#
# SECONDS defaults to 600 per target, PARALLEL to 4, BUILD_DIR to build/fuzz, the targets to all of them. One input
# that runs HANG seconds (60 unless given) is a hang: at the lowest priority on a busy machine an input can wait
# seconds for a core. Exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
parallel=4
hang=60
build=build/fuzz
while getopts t:j:T:b: option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    T) hang=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

bin=$build/fuzz
if (($# == 0)); then
  set -- $(cd "$bin" && ls *.seeds 2>/dev/null | sed 's/\.seeds$//')
fi
(($# > 0)) || { echo "no fuzz targets in $bin: run make fuzz first" >&2; exit 2; }

# Fills the target's seed folder afresh from its listing: whole files, and files split into their lines.
seed() {
  local target=$1 folder=$build/fuzz-seeds/$1 kind path n=0
  rm -rf "$folder"; mkdir -p "$folder"
  while read -r kind path; do
    case $kind in
      files) n=$((n + 1)); cp "$path" "$folder/file-$n" ;;
      lines) n=$((n + 1)); awk -v prefix="$folder/line-$n-" \
                 'length($0) > 0 { name = sprintf("%s%05d", prefix, NR); printf "%s", $0 > name; close(name) }' "$path" ;;
    esac
  done < "$bin/$target.seeds"
}

run() {
  local target=$1 dict
  local log=$build/fuzz-logs/$target.log findings=$build/fuzz-findings/$target/
  mkdir -p "$build/fuzz-corpus/$target" "$findings" "$build/fuzz-logs"
  seed "$target"
  dict=$(awk '$1 == "dict" { print "-dict=" $2 }' "$bin/$target.seeds")
  # A hang counts as a finding; memory beyond 2 GB as well.
  nice -n 19 "$bin/$target" -max_total_time="$seconds" -timeout="$hang" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings" $dict "$build/fuzz-corpus/$target" "$build/fuzz-seeds/$target" > "$log" 2>&1 || true
}

for target; do
  [[ -x $bin/$target && -f $bin/$target.seeds ]] || { echo "$target: not built in $bin" >&2; exit 2; }
done
mkdir -p "$build/fuzz-logs"
started=$build/fuzz-logs/.started
touch "$started"
echo "fuzzing $# targets for $seconds s each, $parallel at a time; logs in $build/fuzz-logs"
for target; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run "$target" &
done
wait

status=0
for target; do
  log=$build/fuzz-logs/$target.log
  ran=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || true)
  found=$(find "$build/fuzz-findings/$target" -type f -newer "$started" 2>/dev/null | head -5)
  if grep -q '^==[0-9]*==ERROR\|^SUMMARY\|check failed\|deadly signal\|ALARM: working on the last Unit' "$log"; then
    status=1
    echo "$target: FOUND after $ran runs: ${found:-see $log}"
  else
    echo "$target: nothing found in ${took:-?} s, $ran runs"
  fi
done
exit $status
