#!/usr/bin/env bash
# Runs a command in a virtual X server of its own. The server picks a free display itself (-displayfd), so
# that folders of tests started side by side never race for one, as `xvfb-run -a` can.
set -uo pipefail
folder=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$folder/display" 2>"$folder/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 1 200); do
  [[ -s $folder/display ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -s $folder/display ]]; then
  echo "the virtual X server did not start:" >&2
  cat "$folder/log" >&2
  exit 1
fi
# A session bus of its own: without one, the accessibility bridge and the display watches would have libdbus
# fork to autolaunch one, and a fork of a process with threads under AddressSanitizer can hang in the child.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]] && command -v dbus-run-session >/dev/null; then
  DISPLAY=":$(head -n1 "$folder/display")" dbus-run-session -- "$@"
else
  DISPLAY=":$(head -n1 "$folder/display")" "$@"
fi
