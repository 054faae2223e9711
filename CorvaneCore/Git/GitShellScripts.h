#pragma once

// The small /bin/sh scripts the git service runs, on this computer or another. Each begins with `u`, the
// lookup of a utility on the system's default search path (its absolute path there, else its bare name),
// so that a person's PATH cannot put another "rm" or "kill" in the way.

namespace corvane::gitscripts {

// `u name` sets `w` to the utility's path. The default search path is asked once per script, and no
// lookup runs in a subshell of its own.
#define CORVANE_GIT_UTILITY_LOOKUP "g=$(command -p getconf PATH 2>/dev/null)\n" CORVANE_GIT_UTILITY_FUNCTION

#define CORVANE_GIT_UTILITY_FUNCTION                                                                         \
    "u() {\n"                                                                                                \
    "  w=$1; o=$IFS; IFS=:\n"                                                                                \
    "  for x in $g; do\n"                                                                                    \
    "    if [ -n \"$x\" ] && [ -f \"$x/$1\" ] && [ -x \"$x/$1\" ]; then w=$x/$1; break; fi\n"                \
    "  done\n"                                                                                               \
    "  IFS=$o\n"                                                                                             \
    "}\n"

// The name under which a commit's command hands its shell the default search path, read once by this
// program on this computer; empty elsewhere, where the script asks `getconf` itself. Every commit
// command sets it, so a value in a person's environment never reaches the script.
inline constexpr char searchPathVariable[] = "CORVANE_SEARCH_PATH";

// Arguments: the marker folder (may be empty), the token, the message's byte count, then git's command
// line. TERM is caught by the shell alone, so that a stop that signals the whole group ends git and its
// hooks while the script lives on to remove its files. The pid file is written before the marker is
// looked for; a stop places the marker before it looks for the pid file. No subshell: each fork costs
// about as much as the rest of the script.
inline constexpr char commit[] =
    "g=$CORVANE_SEARCH_PATH; unset CORVANE_SEARCH_PATH\n"
    "[ -n \"$g\" ] || g=$(command -p getconf PATH 2>/dev/null)\n" CORVANE_GIT_UTILITY_FUNCTION
    R"sh(d=$1; t=$2; n=$3; shift 3
f="$d/corvane-commit-$t"; m="$d/corvane-stop-$t"
u rm; R=$w; u head; H=$w
trap : TERM
c=0
if [ -n "$d" ]; then
  set -C
  if { printf '%s\n' "$$" > "$f"; } 2>/dev/null; then c=1; fi
  set +C
  if [ -e "$m" ]; then
    if [ "$c" = 1 ]; then "$R" -f "$f"; fi
    "$R" -f "$m"
    exit 86
  fi
fi
"$H" -c "$n" | "$@"
s=$?
if [ "$c" = 1 ]; then "$R" -f "$f"; fi
if [ -n "$d" ] && { [ -e "$m" ] || [ -L "$m" ]; }; then "$R" -f "$m"; fi
exit $s
)sh";

// Arguments: the marker folder, the token. 0: the commit's group was signalled; 4: marked, no commit
// found; 5: nothing could be done.
inline constexpr char stop[] = CORVANE_GIT_UTILITY_LOOKUP R"sh(d=$1; t=$2
f="$d/corvane-commit-$t"; m="$d/corvane-stop-$t"
u cat; C=$w; u ps; P=$w; u sleep; S=$w; u rm; R=$w
if [ -z "$d" ] || [ ! -d "$d" ] || [ ! -O "$d" ]; then exit 5; fi
k=5
if (set -C; : > "$m") 2>/dev/null; then k=4
elif [ -f "$m" ] && [ -O "$m" ]; then k=4; fi
if [ ! -f "$f" ] || [ ! -O "$f" ]; then exit $k; fi
p=$("$C" "$f" 2>/dev/null)
case $p in ''|*[!0-9]*) exit $k;; esac
a=$("$P" -ww -o args= -p "$p" 2>/dev/null)
case $a in *"$t"*) ;; *) exit $k;; esac
kill -s TERM -- "-$p" 2>/dev/null || exit $k
i=0
while [ "$i" -lt 20 ] && kill -s 0 -- "-$p" 2>/dev/null; do "$S" 0.1; i=$((i + 1)); done
kill -s KILL -- "-$p" 2>/dev/null
"$R" -f "$f" "$m"
exit 0
)sh";

// Arguments: the marker folder, the token. Removes a stop marker left for a commit that has ended.
inline constexpr char removeMarker[] = CORVANE_GIT_UTILITY_LOOKUP R"sh(u rm; "$w" -f "$1/corvane-stop-$2"
)sh";

// Argument: a path. Prints a symbolic link's target; status 3 when the path is not a link.
inline constexpr char linkTarget[] = CORVANE_GIT_UTILITY_LOOKUP R"sh([ -L "$1" ] || exit 3
u readlink; exec "$w" -- "$1"
)sh";

#undef CORVANE_GIT_UTILITY_LOOKUP
#undef CORVANE_GIT_UTILITY_FUNCTION

} // namespace corvane::gitscripts
