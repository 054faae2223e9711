#!/bin/sh
# The await check names exactly the fixture's lines marked "flagged" and fails on them.
set -u
source="${1:?source folder}"
fixture="$source/tests/fixtures/layout/awaits.cpp"
found=$(perl "$source/scripts/check-awaits" "$fixture") && { echo "the check passed a fixture it must fail"; exit 1; }
named=$(printf '%s\n' "$found" | cut -d: -f2 | tr '\n' ' ')
marked=$(grep -n '// flagged' "$fixture" | cut -d: -f1 | tr '\n' ' ')
[ "$named" = "$marked" ] || { printf 'named lines: %s\nmarked lines: %s\n%s\n' "$named" "$marked" "$found"; exit 1; }
