#!/bin/sh
# scripts/disk-room: silent when there is room, one line when there is not, and never a failing status, for a
# build folder that exists and for one not made yet.
set -u
source="${1:?source folder}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/made"
failures=0
expect() { # what, folder, GB needed, whether a line is expected (yes/no)
  said=$(bash "$source/scripts/disk-room" "$2" "$3" 2>&1 >/dev/null)
  status=$?
  if [ $status -ne 0 ]; then
    echo "$1: exit status $status"; failures=$((failures + 1))
  fi
  case "$4:$said" in
    yes:only*"GB free where $2 is built"*) ;;
    no:) ;;
    *) echo "$1: said '$said'"; failures=$((failures + 1)) ;;
  esac
}
expect "room in an existing folder" "$scratch/made" 0 no
expect "room in a folder not made yet" "$scratch/not/yet" 0 no
expect "no room in an existing folder" "$scratch/made" 1000000 yes
expect "no room in a folder not made yet" "$scratch/not/yet" 1000000 yes
[ $failures -eq 0 ] && echo "disk-room: all cases hold"
exit $failures
