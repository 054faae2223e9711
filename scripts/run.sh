#!/usr/bin/env bash
# `make run`: builds the program and its helper, optimised, and starts it in the foreground, as the person
# who runs it (the installer asks sudo for what is missing). The display rule comes first, before anything
# is installed or built: the program's X platform needs a display that answers.
#   scripts/run.sh <release folder> [program arguments...]   (JOBS=N sets the build's job count)
#   scripts/run.sh --configure <folder>   only configures the folder as `make run` does (the Installer test)
#   scripts/run.sh --check-display        only the display rule: silent when the program can start here
#   scripts/run.sh --build <folder>       installs and builds as `make run` does, without starting it (`make test`
#                                         walks the program it builds)
set -euo pipefail

# Only what the program needs: its tests and benchmarks need packages that only the test list installs.
source_root=$(cd "$(dirname "$0")/.." && pwd)
configure() { # folder
  cmake -S "$source_root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF ${CMAKE_FLAGS:-}
}
if [[ ${1:-} == --configure ]]; then
  configure "${2:?folder}"
  exit
fi

building_only=0
if [[ ${1:-} == --check-display ]]; then
  checking_display=1
elif [[ ${1:-} == --build ]]; then
  checking_display=0
  building_only=1
  release_dir=${2:?release folder}
  shift 2
else
  checking_display=0
  release_dir=${1:?release folder}
  shift
fi

# Whether the X server of $DISPLAY accepts a connection: through xdpyinfo where it is installed, else by
# connecting to the server's socket (perl is on every Debian).
display_answers() {
  if command -v xdpyinfo >/dev/null; then
    timeout 10 xdpyinfo >/dev/null 2>&1
    return
  fi
  timeout 10 perl -MIO::Socket::UNIX -MIO::Socket::INET -e '
    my ($host, $number) = $ENV{DISPLAY} =~ /^(?:[^\/]*\/)?([^:]*):(\d+)(?:\.\d+)?$/ or exit 1;
    if ($host eq "" || $host eq "unix") {
      for my $path ("\0/tmp/.X11-unix/X$number", "/tmp/.X11-unix/X$number") {
        exit 0 if IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $path);
      }
      exit 1 if $host eq "unix";
      $host = "localhost";
    }
    exit(IO::Socket::INET->new(PeerAddr => $host, PeerPort => 6000 + $number, Timeout => 5) ? 0 : 1);
  ' 2>/dev/null
}

platform=${QT_QPA_PLATFORM:-}
((building_only)) && platform=none
if [[ -z $platform && -n ${DISPLAY:-} ]]; then platform=xcb; fi
if [[ -z $platform || $platform == xcb* ]]; then
  if [[ -z ${DISPLAY:-} ]]; then
    echo "corvane needs an X display, and DISPLAY is not set (under Wayland, XWayland provides one)" >&2
    exit 2
  fi
  if ! display_answers; then
    echo "corvane cannot reach the X display $DISPLAY" >&2
    exit 2
  fi
fi

((checking_display)) && exit 0

bash "$source_root/scripts/install-deps.sh" run
# `make bench` builds in a folder of its own, so that neither undoes the other's cache.
echo "configuring $release_dir"
configure "$release_dir" >/dev/null
jobs=$(bash "$source_root/scripts/jobs" release "${JOBS:-}")
if [[ ! -x $release_dir/bin/corvane ]]; then
  echo "a first build takes about 18 minutes of processor time, about 9 minutes on two cores; later ones take seconds"
fi
# Steps done of all, the share and the time so far.
export NINJA_STATUS=${NINJA_STATUS:-"[%f/%t %p %es] "}
cmake --build "$release_dir" -j "$jobs" --target corvane corvane-hook
((building_only)) && exit 0
exec "$release_dir/bin/corvane" "$@"
