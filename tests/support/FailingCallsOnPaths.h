#pragma once

// One system call failing as a failing disk makes it fail, but only on the descriptors of chosen paths (the
// fsync of one folder, not of the files beside it): a seccomp filter on the calling thread hands each such
// call to a thread of this process started before it, which reads where the call's first argument leads and
// answers with the error or lets the call be made. Like FailingCalls.h, for a child of its own (`inChild`).

#include "support/FailingCalls.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <future>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {

// From here on, every call `call` on this thread (and the threads it starts) whose first argument is a
// descriptor of a path for which `fails` holds fails with `code`; the others are made. False when the kernel
// refused the filter (or has no way to let a call through, before Linux 5.5).
inline bool failCallsOnPaths(long call, std::function<bool(const QByteArray& path)> fails, int code) {
    constexpr unsigned architecture = seccompArchitecture();
    if constexpr (architecture == 0) return false;
#if !defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
    return false;
#else
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Started before the filter, so that its own calls are made.
    std::promise<int> listening;
    std::thread([answer = listening.get_future(), fails = std::move(fails), code, sizes]() mutable {
        const int listener = answer.get();
        if (listener < 0) return;
        std::vector<std::byte> asked(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        std::vector<std::byte> told(
            std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        for (;;) {
            std::fill(asked.begin(), asked.end(), std::byte{0});
            auto* request = reinterpret_cast<seccomp_notif*>(asked.data());
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                return;
            }
            const QByteArray link = "/proc/" + QByteArray::number(request->pid) + "/fd/" +
                                    QByteArray::number(qulonglong(request->data.args[0]));
            std::array<char, 4096> target{};
            const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
            const bool failing = length > 0 && fails(QByteArray(target.data(), length));
            std::fill(told.begin(), told.end(), std::byte{0});
            auto* response = reinterpret_cast<seccomp_notif_resp*>(told.data());
            response->id = request->id;
            if (failing)
                response->error = -code;
            else
                response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
        }
    }).detach();
    // Without privilege a filter needs the promise that nothing run from here gains any.
    const int listener =
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            ? int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter))
            : -1;
    listening.set_value(listener);
    return listener >= 0;
#endif
}

} // namespace corvane::test
