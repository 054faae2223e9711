# Finds this user's agent processes in the process table: input is one line per process, its /proc folder, the
# owner of its exe link and, for this user's own, its executable. Prints "ctl|<own>|<codex>|<passed over>" and then
# the agent facts. Another user's processes are left out: they cannot hold this user's locks or sessions.
function names_agent(p) { p = "/" p "/"; return index(p, "/claude/") > 0 || index(p, "/codex/") > 0 }
function names_codex(p) { p = "/" p "/"; return index(p, "/codex/") > 0 }
function first_word(s,   i) { i = index(s, " "); return i ? substr(s, 1, i - 1) : s }
function is_runtime(exe,   b) {
    # Most programs hold none of the names: no pattern is run for them.
    if (!index(exe, "node") && !index(exe, "bun") && !index(exe, "deno")) return 0
    b = exe
    sub(/ \(deleted\)$/, "", b)
    sub(/.*\//, "", b)
    return b ~ /^(node|nodejs|bun|deno)[0-9.]*$/
}
function first_line(path,   line, r) {
    RS = "\n"
    line = ""
    r = (getline line < path)
    close(path)
    return r > 0 ? line : ""
}
# Whether a candidate runs as this user. Its exe link is its effective user's, but root's while the process may not
# be dumped: any other owner (and, for root, any) is told by the effective uid its status gives.
function is_users(pid,   path, line, f, r) {
    if (own[pid] == uid && uid != "0") return 1
    path = proc "/" pid "/status"
    RS = "\n"
    r = ""
    while ((getline line < path) > 0)
        if (substr(line, 1, 4) == "Uid:") { split(line, f, /[ \t]+/); r = f[3]; break }
    close(path)
    return r != "" && r == uid
}
function stat_line(pid) {
    if (!(pid in statc)) statc[pid] = first_line(proc "/" pid "/stat")
    return statc[pid]
}
# The fields after the last ") ", so that field 3 of the stat line comes first.
function stat_fields(l, f,   i) {
    while ((i = index(l, ") ")) > 0) l = substr(l, i + 2)
    return split(l, f, " ")
}
function cmdline(pid,   path, w, n, words, i, s) {
    path = proc "/" pid "/cmdline"
    RS = "\0"
    n = 0
    while ((getline w < path) > 0) words[++n] = w
    close(path)
    RS = "\n"
    while (n > 0 && words[n] == "") n--
    s = ""
    for (i = 1; i <= n; i++) s = s (i > 1 ? " " : "") words[i]
    gsub(/[\001-\037\177]/, "?", s)
    return s
}
BEGIN {
    proc = ENVIRON["VQ_PROC"]; uid = ENVIRON["VQ_UID"]; self = ENVIRON["VQ_SELF"]; nul = ENVIRON["VQ_NUL"] == "1"
    n = split(ENVIRON["VQ_NAMED"], a, " "); for (i = 1; i <= n; i++) named[a[i]] = 1
    n = split(ENVIRON["VQ_PASSED"], a, " "); for (i = 1; i <= n; i++) passed[a[i]] = 1
    plen = length(proc) + 1
}
substr($0, 1, plen) == proc "/" {
    rest = substr($0, plen + 1)
    i = index(rest, " ")
    if (i < 2) next
    pid = substr(rest, 1, i - 1)
    if (pid !~ /^[0-9]+$/ || (pid in seen)) next
    rest = substr(rest, i + 1)
    j = index(rest, " ")
    if (j) { owner = substr(rest, 1, j - 1); exe = substr(rest, j + 1) } else { owner = rest; exe = "" }
    seen[pid] = 1; order[++np] = pid; own[pid] = owner; ex[pid] = exe
}
END {
    if (np == 0) exit 1
    for (k = 1; k <= np; k++) {
        pid = order[k]; exe = ex[pid]
        cand = (pid in named) || (exe != "" && names_agent(exe))
        runtime = exe != "" && is_runtime(exe)
        if (!cand && !runtime && (pid in passed)) { newpassed = newpassed " " pid; continue }
        if (!cand) {
            c = first_line(proc "/" pid "/comm")
            if (c == "claude" || c == "codex" || (c == "node" && own[pid] == uid)) cand = 1
            # A script runtime is never passed over: an agent run by it may set its title later.
            else { if (!runtime && c != "") newpassed = newpassed " " pid; continue }
        }
        if (!is_users(pid)) { newpassed = newpassed " " pid; continue }
        cands[++nc] = pid
    }
    if (!nul && nc > 0) {
        list = ""
        for (k = 1; k <= nc; k++) list = list (k > 1 ? "," : "") cands[k]
        cmd = "ps -ww -o pid=,args= -p " list " 2>/dev/null"
        got = 0
        while ((cmd | getline line) > 0) {
            got = 1
            sub(/^[ \t]+/, "", line)
            i = index(line, " ")
            if (i) { p = substr(line, 1, i - 1); v = substr(line, i + 1) } else { p = line; v = "" }
            sub(/^[ \t]+/, "", v); sub(/[ \t]+$/, "", v)
            psargs[p] = v
        }
        close(cmd)
        if (!got) {
            cmd = "ps -o pid= -p " self " 2>/dev/null"
            answer = ""
            while ((cmd | getline line) > 0) answer = answer line
            close(cmd)
            if (answer !~ /[0-9]/) exit 1
        }
    }
    out = ""
    for (k = 1; k <= nc; k++) {
        pid = cands[k]; exe = ex[pid]
        args = nul ? cmdline(pid) : ((pid in psargs) ? psargs[pid] : "")
        fw = first_word(args)
        if (!((exe != "" && names_agent(exe)) || (fw != "" && names_agent(fw)))) continue
        l = stat_line(pid)
        if (l == "") continue
        stat_fields(l, f)
        out = out pid " proc " f[2] " " f[20] "\n"
        if (exe != "") out = out pid " exe " exe "\n"
        if (args != "") out = out pid " args " args "\n"
        if (own[pid] == uid) ownl = ownl " " pid
        chain = ""; p = f[2]; m = 0
        while (m < 64 && p != "" && p != "0") {
            chain = chain " " p; m++
            if (p == "1") break
            l = stat_line(p)
            if (l == "") break
            stat_fields(l, g)
            p = g[2]
        }
        out = out pid " chain" chain "\n"
        if ((exe != "" && names_codex(exe)) || (fw != "" && names_codex(fw))) codexl = codexl " " pid
    }
    printf "ctl|%s|%s|%s\n%s", ownl, codexl, newpassed, out
}
