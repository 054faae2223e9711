#!/usr/bin/env bash
# Runs every test of a build folder through CTest (one process per folder of tests), then lists the folders that
# passed only on a retry, with the tests that failed in them, and the ten slowest tests, so that a test that starts to
# fail now and then, or to take long, is seen. A crash fails the run however its retries went: an attempt whose
# process died by a signal, and a walk in which the program people run did (its record in shipped-crashes).
set -uo pipefail
build_dir=${1:?build folder}
jobs=${2:-$(nproc)}

# LeakSanitizer needs to trace the tested process; where the machine forbids that, leak checks go off.
leaks=1
if ! ASAN_OPTIONS=detect_leaks=1 "$build_dir/bin/CorvaneWireTests" --gtest_list_tests >/dev/null 2>&1; then
  leaks=0
  echo "LeakSanitizer cannot run on this machine: leak checks are off"
fi

# The suite runs under the locale it was given; CTest runs the lists' orders once more under C.UTF-8.
echo "Running under LANG=${LANG:-(unset)}${LC_ALL:+ LC_ALL=$LC_ALL}"

log="$build_dir/test-output.log"
results="$build_dir/test-results"
rm -rf "$results"
ASAN_OPTIONS=detect_leaks=$leaks QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

python3 - "$log" "$results" "$build_dir/shipped-crashes" <<'PY'
import glob, os, re, sys
import xml.etree.ElementTree as ET

# CTest prints one status line per attempt: "12/26 Test #12: CorvaneCore/Store ...   Passed   20.05 sec", and
# with --output-on-failure the failed attempt's output right after it, where GoogleTest names each failed test.
status_line = re.compile(r"Test\s+#\d+: (\S+) \.*\s*(\*\*\*\S+|Passed|Failed|Timeout|\S+)")
failed_test = re.compile(r"^\[  FAILED  \] (\S+\.\S+) \(")
attempts, last, failed, crashed = {}, {}, {}, {}
current = None
for text in open(sys.argv[1], errors="replace"):
    m = status_line.search(text)
    if m:
        current = m.group(1)
        attempts[current] = attempts.get(current, 0) + 1
        last[current] = m.group(2)
        # "***Exception: SegFault", "Child aborted" and the like: the folder's process died by a signal.
        if m.group(2).startswith("***Exception"):
            crashed.setdefault(current, []).append(text.split("***Exception:", 1)[-1].split("  ")[0].strip())
    m = failed_test.match(text)
    if m and current:
        failed.setdefault(current, set()).add(m.group(1))
flaky = sorted(n for n, c in attempts.items() if c > 1 and last[n] == "Passed")
if flaky:
    print("\nPassed only on a retry (mend these at their cause):")
    for group in flaky:
        tests = sorted(failed.get(group, ()))
        print(f"  {group} ({attempts[group]} attempts){': ' + ', '.join(tests) if tests else ''}")

crashes = bool(crashed)
if crashed:
    print("\nDied by a signal (the run fails, whatever a retry did):")
    for group in sorted(crashed):
        print(f"  {group}: {', '.join(crashed[group])}")
records = sorted(glob.glob(os.path.join(sys.argv[3], "*")))
if records:
    crashes = True
    print("\nThe program people run died by a signal in a walk (the run fails, whatever a retry did):")
    for record in records:
        print(open(record, errors="replace").read().rstrip())

times = {}
for report in glob.glob(sys.argv[2] + "/*.xml"):
    try:
        cases = ET.parse(report).getroot().iter("testcase")
    except ET.ParseError:
        continue
    for case in cases:
        times[case.get("classname") + "." + case.get("name")] = float(case.get("time", "0"))
print("\nTen slowest tests:")
for name, seconds in sorted(times.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {seconds:8.2f} s  {name}")
sys.exit(3 if crashes else 0)
PY
crashes=$?
if ((status == 0 && crashes == 3)); then status=1; fi
exit "$status"
