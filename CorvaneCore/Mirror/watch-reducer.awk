# Turns the watch loop's output into the records of what changed since the last tick. POSIX awk and fflush().
function bad(s) { return index(s, "\t") > 0 || index(s, "\r") > 0 }
# Output is gathered and written a few KB at a time and at the end of each tick: mawk's unbuffered output writes
# the literal text of every printf byte by byte.
function emit(s) { obuf = obuf s; if (length(obuf) >= 4096) flushout() }
function flushout() { if (obuf != "") printf "%s", obuf; obuf = "" }
function undenied(p,   d) {
    for (d in den) if (p == d || substr(p, 1, length(d) + 1) == d "/") return 0
    return 1
}
function gnutype(v,   b, t) {
    b = index(v, " ")
    if (b < 2) return v
    t = substr(v, 1, 1)
    if (t == "-") t = "f"
    return t substr(v, b)
}
function whole(v,   n, parts, t) {
    n = split(v, parts, " ")
    t = parts[3]
    if (index(t, ".") > 0) t = substr(t, 1, index(t, ".") - 1)
    return parts[1] " " parts[2] " " t
}
function item(s, k, v) {
    if (bad(k) || bad(v)) { dropped++; return }
    if (!((s, k) in cur)) curk[++ncur] = s SUBSEP k
    cur[s, k] = v
}
# The section and the key of a compound index; a key may itself hold SUBSEP.
function sec_of(k) { return substr(k, 1, index(k, SUBSEP) - 1) }
function key_of(k) { return substr(k, index(k, SUBSEP) + 1) }
function clear_tick() {
    split("", cur); split("", curk); ncur = 0
    split("", chg); split("", chgk); nchg = 0
    split("", verdict); split("", den); split("", denk); nden = 0
    split("", fold); nfold = 0; split("", res); nres = 0
    split("", listed); split("", listedk); nlisted = 0
    split("", inlist); split("", miss); split("", missk); nmiss = 0
    split("", dseen); split("", dcount); split("", flist); split("", fgone); split("", fgonek); nfgone = 0
    split("", wden); split("", wdenk); nwden = 0
    full = 0; sec = ""; dropped = 0; insmall = 0
    seen_dir = 0; seen_files = 0; gen_dir = ""; gen_files = ""
}
function watched_denial(s, p) {
    if (!((s, p) in wden)) { wden[s, p] = 1; wdenk[++nwden] = s SUBSEP p }
}
function missing(f) {
    if (!(f in miss)) { miss[f] = 1; missk[++nmiss] = f }
    inlist[f] = 1
}
function control(cmd, arg,   i, k, f) {
    if (cmd == "begin") { clear_tick(); tickn++; full = arg + 0; return }
    if (cmd == "section") { sec = arg; if (arg == "dir") seen_dir = 1; if (arg == "files") seen_files = 1; return }
    if (cmd == "small") { insmall = 1; spath = arg; scount = 0; slast = ""; return }
    if (cmd == "end") {
        if (insmall) { if (scount > 1) dropped++; else item("small", spath, slast) }
        insmall = 0
        return
    }
    if (cmd == "denied") {
        if (sec == "dir") { watched_denial("dir", arg); inlist[arg] = 1 }
        else if (sec == "files") { watched_denial("files", arg); flist[arg] = 1 }
        else if (!(arg in den)) { den[arg] = 1; denk[++nden] = arg }
        return
    }
    if (cmd == "gen") { if (sec == "dir") gen_dir = arg; else if (sec == "files") gen_files = arg; return }
    if (cmd == "dirlist") { if (!(arg in listed)) listedk[++nlisted] = arg; listed[arg] = 1; inlist[arg] = 1; return }
    if (cmd == "dirkeep") { inlist[arg] = 1; return }
    if (cmd == "dirmissing") { missing(arg); return }
    if (cmd == "dirbad") { dropped++; return }
    if (cmd == "same") {
        if (sec == "dir") {
            for (f in pinlist) inlist[f] = 1
            for (f in pmiss) missing(f)
            for (k in pwden) if (sec_of(k) == "dir") watched_denial("dir", key_of(k))
        } else if (sec == "files") {
            for (f in pflist) flist[f] = 1
            for (k in pwden) if (sec_of(k) == "files") watched_denial("files", key_of(k))
        }
        return
    }
    if (cmd == "filelist") { flist[arg] = 1; return }
    if (cmd == "filegone") { flist[arg] = 1; if (!(arg in fgone)) { fgone[arg] = 1; fgonek[++nfgone] = arg }; return }
    if (cmd == "folder") { fold[++nfold] = arg; return }
    if (cmd == "resolved") { res[++nres] = arg; return }
    if (cmd == "pace") {
        if (arg != lastpace) {
            lastpace = arg
            i = index(arg, " ")
            if (i > 0) emit(sprintf("#pace\t%s\t%s\n", substr(arg, 1, i - 1), substr(arg, i + 1)))
            else emit(sprintf("#pace\t%s\t\n", arg))
            # A new pace goes out at once: it says when the tick it starts began.
            flushout(); fflush()
        }
        return
    }
    if (cmd == "loop") {
        i = index(arg, " ")
        if (i >= 2 && !bad(arg)) emit(sprintf("#loop\t%s\t%s\n", substr(arg, 1, i - 1), substr(arg, i + 1)))
        return
    }
    if (cmd == "done") {
        i = index(arg, " ")
        if (i > 0) verdict[substr(arg, 1, i - 1)] = substr(arg, i + 1)
        else verdict[arg] = ""
        return
    }
    if (cmd == "tick") finish()
}
function data_file(l,   i, ino, size, t, path, v) {
    i = index(l, " "); if (i < 2) { dropped++; return }
    ino = substr(l, 1, i - 1); l = substr(l, i + 1)
    i = index(l, " "); if (i < 2) { dropped++; return }
    size = substr(l, 1, i - 1); l = substr(l, i + 1)
    i = index(l, " "); if (i < 2) { dropped++; return }
    t = substr(l, 1, i - 1); path = substr(l, i + 1)
    if (path == "") { dropped++; return }
    v = ino " " size " " t
    if ((path in kf) && kf[path] == v) { kfseen[path] = tickn; return }
    if (ino !~ /^[0-9]+$/ || size !~ /^[0-9]+$/ || t !~ /^-?[0-9]+(\.[0-9]+)?$/ || bad(path)) { dropped++; return }
    if (!(path in chg)) chgk[++nchg] = path
    chg[path] = v
    kfseen[path] = tickn
}
function data_dir(l,   i, path, v, f) {
    i = index(l, "\t")
    if (i < 2) { dropped++; return }
    path = substr(l, 1, i - 1); v = substr(l, i + 1)
    if (v == "" || index(v, "\t") > 0 || bad(path) || index(path, "/") == 0) { dropped++; return }
    f = path; sub(/\/[^\/]*$/, "", f); if (f == "") f = "/"
    if (!(f in listed)) { dropped++; return }
    if (path in dseen) return
    dseen[path] = 1; dcount[f]++
    v = gnutype(v)
    if (!(path in ke)) {
        ke[path] = v; kefold[path] = f; kcount[f]++
        if (f in base) emit(sprintf("+dir\t%s\t%s\n", path, v))
    } else if (ke[path] != v) {
        ke[path] = v
        if (f in base) emit(sprintf("+dir\t%s\t%s\n", path, v))
    }
}
function data_files(l,   i, path, v) {
    i = index(l, "\t")
    if (i < 2) { dropped++; return }
    path = substr(l, 1, i - 1); v = substr(l, i + 1)
    if (v == "" || index(v, "\t") > 0 || bad(path)) { dropped++; return }
    v = gnutype(v)
    if (!(path in kw) || kw[path] != v) { kw[path] = v; emit(sprintf("+files\t%s\t%s\n", path, v)) }
}
function data(l,   i, j, rest) {
    if (insmall) { scount++; slast = l; return }
    if (sec == "file") { data_file(l); return }
    if (sec == "agent") {
        i = index(l, " ")
        if (i == 0) { dropped++; return }
        rest = substr(l, i + 1); j = index(rest, " ")
        if (j == 0) item("agent", l, "")
        else item("agent", substr(l, 1, i + j - 1), substr(rest, j + 1))
        return
    }
    if (sec == "fd") { item("fd", l, ""); return }
    if (sec == "pane" || sec == "pid") {
        i = index(l, " ")
        if (i == 0) item(sec, l, "")
        else item(sec, substr(l, 1, i - 1), substr(l, i + 1))
        return
    }
    if (sec == "dir") { data_dir(l); return }
    if (sec == "files") { data_files(l); return }
    dropped++
}
function ok(s) { return (s in verdict) && verdict[s] == "ok" }
function finish(   i, k, f, p, parts, todrop, toreduce, nwalk, failed, complete, n, s, v) {
    for (i = 1; i <= nden; i++) emit(sprintf("#denied\t%s\n", denk[i]))
    for (i = 1; i <= nfold; i++) { if (bad(fold[i])) dropped++; else emit(sprintf("#folder\t%s\n", fold[i])) }
    for (i = 1; i <= nres; i++) {
        k = index(res[i], "\t"); p = substr(res[i], k + 1)
        if (k >= 2 && p != "" && index(p, "\t") == 0 && index(res[i], "\r") == 0) emit(sprintf("#resolved\t%s\n", res[i]))
        else dropped++
    }
    if (seen_dir) {
        split("", todrop); split("", toreduce); nwalk = 0
        if (gen_dir != "") for (f in kcount) if (!(f in inlist) || (f in miss)) { todrop[f] = 1; nwalk++ }
        if (ok("dir")) for (i = 1; i <= nlisted; i++) { f = listedk[i]; if ((f in kcount) && kcount[f] > dcount[f] + 0) { toreduce[f] = 1; nwalk++ } }
        # Every entry of every watched folder is walked only when some folder lost entries or went.
        if (nwalk) for (p in ke) {
            f = kefold[p]
            if (f in todrop) { delete ke[p]; delete kefold[p] }
            else if ((f in toreduce) && !(p in dseen)) {
                delete ke[p]; delete kefold[p]; kcount[f]--
                if (f in base) emit(sprintf("-dir\t%s\n", p))
            }
        }
        for (f in todrop) { delete base[f]; delete kcount[f]; delete said[f] }
        if (ok("dir")) for (i = 1; i <= nlisted; i++) {
            f = listedk[i]
            if (bad(f)) { dropped++; continue }
            if (!(f in base)) { base[f] = 1; said[f] = dcount[f] + 0; emit(sprintf("#dirbase\t%s\t%d\n", f, dcount[f] + 0)) }
            else if (kcount[f] + 0 != said[f]) { said[f] = kcount[f] + 0; emit(sprintf("#dircount\t%s\t%d\n", f, said[f])) }
        }
        for (i = 1; i <= nmiss; i++) { if (bad(missk[i])) dropped++; else emit(sprintf("#dirmissing\t%s\n", missk[i])) }
        if (gen_dir != "") {
            for (f in pinlist) if (!(f in inlist)) { if (!bad(f)) emit(sprintf("#unwatched\t%s\tdir\n", f)) }
            split("", pinlist); for (f in inlist) pinlist[f] = 1
        }
    }
    if (seen_files) {
        for (i = 1; i <= nfgone; i++) { f = fgonek[i]; if (f in kw) { emit(sprintf("-files\t%s\n", f)); delete kw[f] } }
        if (gen_files != "") {
            for (f in kw) if (!(f in flist)) delete kw[f]
            for (f in pflist) if (!(f in flist)) { if (!bad(f)) emit(sprintf("#unwatched\t%s\tfiles\n", f)) }
            split("", pflist); for (f in flist) pflist[f] = 1
        }
    }
    for (i = 1; i <= nwden; i++) {
        k = wdenk[i]
        if (bad(key_of(k))) dropped++; else emit(sprintf("#denied\t%s\t%s\n", key_of(k), sec_of(k)))
    }
    if (seen_dir) { split("", pmiss); for (f in miss) pmiss[f] = 1 }
    if (seen_dir || seen_files) { split("", pwden); for (k in wden) pwden[k] = 1 }

    failed = ""
    n = split("small pid pane agent fd file", parts, " ")
    for (i = 1; i <= n; i++) if (!ok(parts[i])) failed = failed (failed == "" ? "" : ",") parts[i]
    if (seen_dir && !ok("dir")) failed = failed (failed == "" ? "" : ",") "dir"
    if (seen_files && !ok("files")) failed = failed (failed == "" ? "" : ",") "files"
    complete = failed == "" ? 1 : 0

    for (i = 1; i <= nchg; i++) { p = chgk[i]; emit(sprintf("+file\t%s\t%s\n", p, whole(chg[p]))); kf[p] = chg[p] }
    for (i = 1; i <= ncur; i++) {
        k = curk[i]
        if (!(k in known) || known[k] != cur[k]) { emit(sprintf("+%s\t%s\t%s\n", sec_of(k), key_of(k), cur[k])); known[k] = cur[k] }
    }
    for (k in known) {
        if (k in cur) continue
        s = sec_of(k)
        if (!ok(s) || (s == "small" && !undenied(key_of(k)))) continue
        emit(sprintf("-%s\t%s\n", s, key_of(k)))
        delete known[k]
    }
    if (full && ok("file")) for (p in kf) if (kfseen[p] != tickn && undenied(p)) {
        emit(sprintf("-file\t%s\n", p))
        delete kf[p]; delete kfseen[p]
    }
    emit(sprintf("#tick\t%d\tfull=%d\tcomplete=%d\tdropped=%d\tfailed=%s", tickn, full, complete, dropped, failed))
    if (seen_dir || seen_files) emit(sprintf("\tdirs=%s\tfiles=%s", (gen_dir == "" ? 0 : gen_dir), (gen_files == "" ? 0 : gen_files)))
    emit("\n")
    flushout(); fflush()
}
BEGIN { mark = ENVIRON["VQ_MARK"]; ml = length(mark) + 1; clear_tick() }
{
    if (substr($0, 1, ml) == mark " ") {
        rest = substr($0, ml + 1)
        i = index(rest, " ")
        if (i > 0) control(substr(rest, 1, i - 1), substr(rest, i + 1))
        else control(rest, "")
    } else {
        data($0)
    }
}
END { flushout() }
