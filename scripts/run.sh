#!/usr/bin/env bash
# `make run`: builds the program and its helper, optimised, and starts it in the foreground, as the person
# who runs it (the installer asks sudo for what is missing). The display rule comes first, before anything
# is installed or built: the program's X platform needs a display.
set -euo pipefail
release_dir=${1:?release folder}
jobs=${2:-$(nproc)}
shift 2 || true

platform=${QT_QPA_PLATFORM:-}
if [[ -z $platform && -n ${DISPLAY:-} ]]; then platform=xcb; fi
if [[ ( -z $platform || $platform == xcb* ) && -z ${DISPLAY:-} ]]; then
  echo "corvane needs an X display, and DISPLAY is not set (under Wayland, XWayland provides one)" >&2
  exit 2
fi

bash scripts/install-deps.sh
# Configured exactly as `make bench` configures this folder, so that neither undoes the other's cache.
cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF ${CMAKE_FLAGS:-} >/dev/null
cmake --build "$release_dir" -j "$jobs" --target corvane corvane-hook
exec "$release_dir/bin/corvane" "$@"
