#pragma once

// A mount namespace of a child process's own in which the files the program reads this computer's identity
// from (ThisMac::files()) say another identity, or none, as on another computer or in a container that has
// neither. The machine's own files are left as they are. Where the user is not root, a user namespace mapping
// the user to itself comes with it.

#include "CorvaneCore/Machines/MachineHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

// One bind mount of the namespace: `source` over `target`, with the mounts under it when `recursive`.
struct NamespaceBind {
    QByteArray source;
    QByteArray target;
    bool recursive = false;
};

namespace identity_namespace {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace identity_namespace

// The mounts that make the identity files read `identity`, with what they need kept in `folder`: over the first
// of the files that exists; where none does, an /etc of links to the real one's entries (bound below `folder`)
// and the identity's file. Why it cannot, or none.
inline std::optional<QString> identityBinds(const QString& folder, const QString& identity,
                                            std::vector<NamespaceBind>& binds) {
    const QString file = folder + QStringLiteral("/machine-id");
    if (!identity_namespace::writeFile(file, identity.toUtf8() + "\n")) return QStringLiteral("no identity file");
    for (const QString& existing : ThisMac::files())
        if (QFileInfo::exists(existing)) {
            binds.push_back({QFile::encodeName(file), QFile::encodeName(existing)});
            return std::nullopt;
        }
    const QFileInfo first(ThisMac::files().first());
    const QString etc = first.path();
    const QString real = folder + QStringLiteral("/etc-real");
    const QString own = folder + QStringLiteral("/etc");
    if (!QDir().mkpath(real) || !QDir().mkpath(own)) return QStringLiteral("no folder for an /etc of its own");
    for (const QString& name : QDir(etc).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray from = QFile::encodeName(etc + u'/' + name);
        // A link keeps what it says, which reads the same from the /etc it lands in.
        char said[4096];
        const ssize_t length = ::readlink(from.constData(), said, sizeof(said) - 1);
        const QByteArray to = length >= 0 ? QByteArray(said, length) : QFile::encodeName(real + u'/' + name);
        if (::symlink(to.constData(), QFile::encodeName(own + u'/' + name).constData()) != 0)
            return QStringLiteral("no link for ") + etc + u'/' + name;
    }
    if (!QFile::copy(file, own + u'/' + first.fileName())) return QStringLiteral("no identity in an /etc of its own");
    binds.push_back({QFile::encodeName(etc), QFile::encodeName(real), true});
    binds.push_back({QFile::encodeName(own), QFile::encodeName(etc)});
    return std::nullopt;
}

// The mounts that leave neither identity file a line: an empty file over each that exists.
inline void noIdentityBinds(const QString& folder, std::vector<NamespaceBind>& binds) {
    const QString none = folder + QStringLiteral("/no-machine-id");
    identity_namespace::writeFile(none, {});
    for (const QString& file : ThisMac::files())
        if (QFileInfo::exists(file)) binds.push_back({QFile::encodeName(none), QFile::encodeName(file)});
}

// In the forked child, before its program runs: only system calls. A refusal is written to its standard error,
// and the child ends with status 97.
inline void isolate(const std::vector<NamespaceBind>& binds, uid_t uid, gid_t gid) {
    const auto refuse = [](const char* what, const char* subject = "") {
        const int saved = errno;
        const char* reason = ::strerror(saved);
        (void)!::write(2, what, ::strlen(what));
        (void)!::write(2, subject, ::strlen(subject));
        (void)!::write(2, ": ", 2);
        (void)!::write(2, reason, ::strlen(reason));
        (void)!::write(2, "\n", 1);
        ::_exit(97);
    };
    const auto writeFile = [](const char* path, const char* text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, text, ::strlen(text)) == ssize_t(::strlen(text));
        ::close(fd);
        return written;
    };
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) refuse("the kernel refused a mount namespace");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) refuse("the kernel refused a user namespace");
        char map[64];
        ::snprintf(map, sizeof(map), "%u %u 1\n", unsigned(uid), unsigned(uid));
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", map))
            refuse("the user namespace could not map the user");
        ::snprintf(map, sizeof(map), "%u %u 1\n", unsigned(gid), unsigned(gid));
        if (!writeFile("/proc/self/gid_map", map)) refuse("the user namespace could not map the group");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("the mounts stay shared");
    for (const NamespaceBind& bind : binds)
        if (::mount(bind.source.constData(), bind.target.constData(), nullptr, MS_BIND | (bind.recursive ? MS_REC : 0),
                    nullptr) != 0)
            refuse("nothing could be mounted over ", bind.target.constData());
}

} // namespace corvane::test
