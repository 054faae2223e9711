#!/usr/bin/env bash
# Installs the Debian packages a use needs, only those missing:
#   scripts/install-deps.sh run      building and running the program (`make run`)
#   scripts/install-deps.sh [test]   that and what the tests, benchmarks and fuzz targets add (`make test`),
#                                    with the tool client's npm packages (tests/fixtures/mcp-client) put into
#                                    the build folder $BUILD_DIR (build/debug unless set)
#   scripts/install-deps.sh --check  checks the lists: every program the tests start is named below with the
#                                    package that gives it, that package is installed by these lists (or is on
#                                    every Debian), and the program is there
#   scripts/install-deps.sh --list run|test   prints a list's packages, one a line
# As a person, it asks sudo for the installation. A package that starts a service is installed without
# starting it, and the service is left disabled.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/.." && pwd)

# Building and running the program.
run_packages=(
  build-essential make cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev zlib1g-dev libvterm-dev libicu-dev
  libxcb1-dev        # the display's connection, which the main thread watches beside Qt's own thread
  tmux git procps    # the program's own tmux server, git, and `ps` in its stop scripts
  fonts-dejavu-core  # a font where the desktop has none
  adwaita-icon-theme # the freedesktop icon theme the program falls back on for its symbols
)

# What the tests, benchmarks and fuzz targets add.
test_packages=(
  clang lld libclang-rt-14-dev # the fuzz targets are built with clang; lld links the sanitized tests faster
  libgtest-dev libgmock-dev libbenchmark-dev
  python3                   # the test runner's report of retried and slow tests
  xvfb xauth x11-utils      # virtual X servers, and the programs in the list below
  dbus-daemon less sqlite3  # programs in the list below
  xterm                     # TerminalViewBench types into it beside the view, to compare their latency
  libxtst-dev               # the walks press keys and click through the X server
  fonts-wqy-microhei        # wide CJK glyphs for the terminal's tests
  fonts-noto-mono           # the monospaced font most desktops resolve "monospace" to, which Qt calls proportional
  openssh-client openssh-server # ssh and a local sshd for the tests of other computers; sshd is left stopped
  busybox                   # a third sh that the scripts for other computers are run by
  acl                       # setfacl gives a file an access list that a remote save must not drop unasked
  mawk gawk                 # the watch loop runs under both awks (mawk is Debian's default)
  nodejs npm                # the MCP SDK's client that drives the helper's tool server
  rsync                     # the benches copy into another computer beside rsync -a
  at-spi2-core              # the accessibility bus the walks of the built program read its window through
)

# Every program a test starts (or types into a shell), with the package that gives it.
test_programs=(
  tmux:tmux git:git ps:procps pgrep:procps sed:sed make:make python3:python3
  Xvfb:xvfb xwininfo:x11-utils xmessage:x11-utils dbus-daemon:dbus-daemon less:less sqlite3:sqlite3
  sh:dash dash:dash bash:bash env:coreutils sleep:coreutils true:coreutils yes:coreutils chown:coreutils cat:coreutils cp:coreutils
  script:bsdutils setpriv:util-linux setsid:util-linux diff:diffutils
  ssh:openssh-client ssh-keygen:openssh-client sshd:openssh-server
  xterm:xterm busybox:busybox gzip:gzip getconf:libc-bin mawk:mawk gawk:gawk
  node:nodejs npm:npm rsync:rsync scp:openssh-client od:coreutils dd:coreutils setfacl:acl truncate:coreutils touch:coreutils ls:coreutils
  /usr/libexec/at-spi-bus-launcher:at-spi2-core /usr/libexec/at-spi2-registryd:at-spi2-core
)

# Packages whose installation would start (and enable) a service.
service_packages=(openssh-server)
declare -A services=([openssh-server]="ssh.service ssh.socket")

in_list() { # word, list...
  local word=$1; shift
  local item
  for item in "$@"; do [[ $item == "$word" ]] && return 0; done
  return 1
}

check_lists() {
  local failed=0 entry program package found
  for entry in "${test_programs[@]}"; do
    program=${entry%%:*}
    package=${entry#*:}
    if ! in_list "$package" "${run_packages[@]}" "${test_packages[@]}" &&
      [[ $(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null) != yes ]]; then
      echo "the tests run $program, from $package, which no list installs" >&2
      failed=1
    fi
    if ! type -P "$program" >/dev/null; then
      echo "the tests run $program, which is not installed" >&2
      failed=1
    fi
  done
  # The programs the tests' sources start by name (and the first word of what they type into a shell): each
  # one that is installed here must be in the list, or a machine without it fails.
  local named
  named=$(grep -rhoP --include='*.cpp' --include='*.h' \
    '(?:start|execute|setProgram|paste)\(QStringLiteral\("\K[^" ]+(?=[" ])|\.executable = QStringLiteral\("\K[^"]+|execlp\("\K[^"]+' \
    "$source_root/tests" "$source_root/bench" | sort -u)
  for program in $named; do
    # A path elsewhere is a made-up one (a program that is not there); builtins are no programs.
    case $program in /bin/* | /usr/bin/*) program=${program##*/} ;; */*) continue ;; esac
    type -P "$program" >/dev/null || continue
    local listed=0
    for entry in "${test_programs[@]}"; do [[ ${entry%%:*} == "$program" ]] && listed=1; done
    if ((!listed)); then
      echo "a test runs $program, which the installer's list of test programs does not name" >&2
      failed=1
    fi
  done
  # The README names both lists, package by package, between its markers: they must be these lists.
  local list_name difference
  for list_name in run test; do
    difference=$(diff <(readme_list "$list_name") <(list_packages "$list_name" | sort) | grep '^[<>]' || true)
    if [[ -n $difference ]]; then
      echo "the README's list of what \`make $list_name\` installs is not the installer's (< README, > installer):" >&2
      echo "$difference" >&2
      failed=1
    fi
  done
  return "$failed"
}

list_packages() { # run|test
  case $1 in
    run) printf '%s\n' "${run_packages[@]}" ;;
    test) printf '%s\n' "${test_packages[@]}" ;;
  esac
}

# The packages the README names between "<!-- run packages -->" (or test) and the next "<!-- end -->", sorted.
readme_list() { # run|test
  sed -n "/<!-- $1 packages -->/,/<!-- end -->/p" "$source_root/README.md" |
    sed -e "s/.*<!-- $1 packages -->//" -e 's/<!-- end -->.*//' | grep -o '`[^`]*`' | tr -d '`' | sort
}

use=${1:-test}
case $use in
  --check) check_lists; exit ;;
  --list)
    case ${2:-} in
      run | test) list_packages "$2" ;;
      *) echo "usage: $0 --list run|test" >&2; exit 2 ;;
    esac
    exit ;;
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test|--check|--list run|test]" >&2; exit 2 ;;
esac

# The tool client's packages, exactly as its lock file names them, in the build folder (never in the source
# tree); again only when the lock file changed.
install_client() {
  [[ $use == test ]] || return 0
  local fixture=$source_root/tests/fixtures/mcp-client
  local into=${BUILD_DIR:-build/debug}
  [[ $into == /* ]] || into=$source_root/$into
  into=$into/mcp-client
  if [[ -d $into/node_modules ]] && cmp -s "$fixture/package-lock.json" "$into/package-lock.json"; then return 0; fi
  if ! command -v npm >/dev/null; then
    # Debian's own npm; a machine with its own Node.js keeps that one.
    "${as_root[@]}" apt-get install -y -q --no-install-recommends npm
  fi
  mkdir -p "$into"
  cp "$fixture/package.json" "$fixture/package-lock.json" "$into/"
  (cd "$into" && npm ci --no-audit --no-fund --loglevel=error)
}

# sudo starts the command with a clean environment: the frontend is passed on the command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo DEBIAN_FRONTEND=noninteractive); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # A Node.js from elsewhere brings its own npm, which Debian's nodejs package would conflict with.
    if [[ $p == nodejs || $p == npm ]] && command -v node >/dev/null && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  fi
done
if ((!${#missing[@]})); then
  install_client
  exit 0
fi

new_services=()
for p in "${missing[@]}"; do
  if in_list "$p" "${service_packages[@]}"; then new_services+=("$p"); fi
done
# While they install, policy-rc.d (which invoke-rc.d and deb-systemd-invoke ask) refuses to start services.
made_policy=0
if ((${#new_services[@]})) && [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\n# Left by corvane'"'"'s installer while it runs: no service starts.\nexit 101\n' |
    "${as_root[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${as_root[@]}" chmod 755 /usr/sbin/policy-rc.d
  made_policy=1
fi
remove_policy() { if ((made_policy)); then "${as_root[@]}" rm -f /usr/sbin/policy-rc.d; fi; }
trap remove_policy EXIT

echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# Installed here, so not the person's: left disabled and stopped.
for p in "${new_services[@]}"; do
  if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
    # shellcheck disable=SC2086
    "${as_root[@]}" systemctl disable --now ${services[$p]} >/dev/null 2>&1 || true
  elif command -v systemctl >/dev/null; then
    # shellcheck disable=SC2086
    "${as_root[@]}" systemctl disable ${services[$p]} >/dev/null 2>&1 || true
  fi
  echo "$p is installed for the tests; its service is not enabled or started"
done
install_client
