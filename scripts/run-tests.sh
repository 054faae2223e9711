#!/usr/bin/env bash
# Runs every test of a build folder through CTest, then lists the tests that passed only on a retry and the ten
# slowest, so that a test that starts to fail now and then, or to take long, is seen.
set -uo pipefail
build_dir=${1:?build folder}
jobs=${2:-$(nproc)}

# LeakSanitizer needs to trace the tested process; where the machine forbids that, leak checks go off.
leaks=1
if ! ASAN_OPTIONS=detect_leaks=1 "$build_dir/bin/CorvaneWireTests" --gtest_list_tests >/dev/null 2>&1; then
  leaks=0
  echo "LeakSanitizer cannot run on this machine: leak checks are off"
fi

log="$build_dir/test-output.log"
ASAN_OPTIONS=detect_leaks=$leaks QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

# CTest prints one status line per attempt: "12/660 Test #12: Name ......   Passed    0.05 sec".
python3 - "$log" <<'PY'
import re, sys
line = re.compile(r"Test\s+#\d+: (\S+) \.*\s*(\*\*\*\S+|Passed|Failed|Timeout|\S+)(?:.*?)\s+([\d.]+) sec")
attempts, last, times = {}, {}, {}
for text in open(sys.argv[1], errors="replace"):
    m = line.search(text)
    if not m:
        continue
    name, status, seconds = m.group(1), m.group(2), float(m.group(3))
    attempts[name] = attempts.get(name, 0) + 1
    last[name] = status
    times[name] = max(times.get(name, 0.0), seconds)
flaky = sorted(n for n, c in attempts.items() if c > 1 and last[n] == "Passed")
if flaky:
    print("\nPassed only on a retry (mend these at their cause):")
    for n in flaky:
        print(f"  {n} ({attempts[n]} attempts)")
print("\nTen slowest tests:")
for n, s in sorted(times.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {s:8.2f} s  {n}")
PY
exit "$status"
