#pragma once

// System calls that fail as a failing disk makes them fail (fsync, syncfs or close answering EIO), for any
// user and on any file system: a seccomp filter on the calling thread answers each named call with the error
// instead of making it. A filter cannot be taken off again, so it belongs in a child of its own (`inChild`).

#include <cstddef>
#include <initializer_list>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace corvane::test {

// The audit architecture a filter names for this build's system calls; 0 where the filters are not written
// for it.
inline constexpr unsigned seccompArchitecture() {
#if defined(__x86_64__)
    return AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    return AUDIT_ARCH_AARCH64;
#else
    return 0;
#endif
}

// From here on, every call of the given numbers (SYS_fsync, ...) on this thread and the threads it starts
// fails with `code`; false when the kernel refused the filter or does not run this architecture's calls.
inline bool failCalls(std::initializer_list<long> calls, int code) {
    constexpr unsigned architecture = seccompArchitecture();
    if constexpr (architecture == 0) return false;
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(code) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without privilege a filter needs the promise that nothing run from here gains any.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace corvane::test
