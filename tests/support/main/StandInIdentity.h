#pragma once

// Where this computer keeps no machine id (a container may have neither /etc/machine-id nor dbus's copy), the
// test program and everything it starts read one of the tests' own, as the tests of "another computer" that is
// this one expect of any Debian desktop: in a mount namespace of the process's own, with a user namespace mapping
// the user to itself where it is not root, made before any thread starts. The machine's files stay as they are;
// where the kernel refuses the namespaces, the program runs without one and says so. What the program does
// without a machine id is tested where that is asked for (the identity files given to the code, and namespaces
// of the tests' own without one).
//
// Plain system calls only: the test programs' mains run this first, before Qt or any test.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

namespace stand_in {

inline const char* const files[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
inline const char standInID[] = "5ab5717e0d0c0ffee5ab5717e0d0c0ff\n";

// Whether the file's first line holds anything but white space.
inline bool hasALine(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char first[64];
    const ssize_t count = ::read(fd, first, sizeof first);
    ::close(fd);
    for (ssize_t i = 0; i < count && first[i] != '\n'; ++i)
        if (first[i] != ' ' && first[i] != '\t' && first[i] != '\r') return true;
    return false;
}

inline bool writeAll(const std::string& path, const char* text, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    return ::close(fd) == 0 && written;
}

inline bool enterNamespaces() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid == 0) return ::unshare(CLONE_NEWNS) == 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    if (!writeAll("/proc/self/setgroups", "deny") || !writeAll("/proc/self/uid_map", map)) return false;
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    return writeAll("/proc/self/gid_map", map);
}

// An /etc of links to the real one's entries, which stays reachable below `folder`, with the stand-in's file
// beside them; over /etc. For a computer without the file at all.
inline bool ownEtc(const std::string& folder) {
    const std::string real = folder + "/etc-real";
    const std::string own = folder + "/etc";
    if (::mkdir(real.c_str(), 0755) != 0 || ::mkdir(own.c_str(), 0755) != 0) return false;
    DIR* etc = ::opendir("/etc");
    if (!etc) return false;
    while (const dirent* entry = ::readdir(etc)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "machine-id") continue;
        char said[4096];
        const ssize_t length = ::readlink(("/etc/" + name).c_str(), said, sizeof said - 1);
        // A link keeps what it says, which reads the same from the /etc it lands in.
        const std::string to = length >= 0 ? std::string(said, size_t(length)) : real + '/' + name;
        if (::symlink(to.c_str(), (own + '/' + name).c_str()) != 0) {
            ::closedir(etc);
            return false;
        }
    }
    ::closedir(etc);
    return writeAll(own + "/machine-id", standInID) && ::mount("/etc", real.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           ::mount(own.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0;
}

} // namespace stand_in

// CORVANE_TESTS_WITHOUT_MACHINE_ID=1 leaves a computer without a machine id as it is, to see the program's own
// way without one.
inline void standInMachineIdentity() {
    using namespace stand_in;
    if (const char* asIs = std::getenv("CORVANE_TESTS_WITHOUT_MACHINE_ID"); asIs && std::strcmp(asIs, "1") == 0) return;
    for (const char* file : files)
        if (hasALine(file)) return;
    const auto refused = [](const char* what) {
        std::fprintf(stderr, "this computer has no machine id, and the tests' own could not be given (%s: %s)\n",
                     what, std::strerror(errno));
    };
    char folder[] = "/tmp/corvane-tests-identity-XXXXXX";
    if (!::mkdtemp(folder)) return refused("no folder");
    const std::string id = std::string(folder) + "/machine-id";
    if (!writeAll(id, standInID)) return refused("no file");
    if (!enterNamespaces()) return refused("no namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refused("shared mounts");
    bool placed = false;
    for (const char* file : files) {
        struct stat status {};
        if (::stat(file, &status) != 0) continue;
        if (::mount(id.c_str(), file, nullptr, MS_BIND, nullptr) != 0) return refused(file);
        placed = true;
    }
    if (!placed && !ownEtc(folder)) return refused("/etc");
    // The file stays while the program runs: a mount over a file that was removed cannot itself be mounted over,
    // as the tests' own namespaces do. Where /etc had to be made anew, its folder holds mount points and stays.
    if (!placed) return;
    static std::string kept;
    kept = folder;
    std::atexit([] {
        ::unlink((kept + "/machine-id").c_str());
        ::rmdir(kept.c_str());
    });
}

} // namespace corvane::test
