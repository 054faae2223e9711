#include "CorvaneCore/Machines/MachineHelpers.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace helpers_tests {

using namespace std::chrono_literals;
using NetworkChanges::PathStatus;

TEST(SkewedClockTests, readsTheBaseClockMovedByTheSkew) {
    auto base = std::make_shared<VirtualClock>(Date(1000.0));
    const SkewedClock behind(base, -2.5);
    const SkewedClock even(base, 0);
    EXPECT_EQ(behind.now(), Date(997.5));
    EXPECT_EQ(even.now(), Date(1000.0));
    base->advance(10s);
    EXPECT_EQ(behind.now(), Date(1007.5));
    EXPECT_EQ(behind.monotonicNow(), base->monotonicNow());
}

TEST(NetworkChangesTests, reportsEverySatisfiedPathButOnlyChangesToAnUnsatisfiedOne) {
    const struct {
        const char* name;
        std::vector<PathStatus> updates;
        std::vector<bool> reported;
    } cases[] = {
        {"the first, satisfied", {PathStatus::satisfied}, {false}},
        {"the first, unsatisfied", {PathStatus::unsatisfied}, {false}},
        {"satisfied twice", {PathStatus::satisfied, PathStatus::satisfied, PathStatus::satisfied}, {false, true, true}},
        {"lost, lost again, back",
         {PathStatus::satisfied, PathStatus::unsatisfied, PathStatus::unsatisfied, PathStatus::satisfied},
         {false, true, false, true}},
        {"unsatisfied from the start", {PathStatus::unsatisfied, PathStatus::unsatisfied}, {false, false}},
    };
    for (const auto& row : cases) {
        NetworkChanges::Reporter reporter;
        std::vector<bool> reported;
        for (const PathStatus status : row.updates) reported.push_back(reporter.report(status));
        EXPECT_EQ(reported, row.reported) << row.name;
    }
}

TEST(NetworkChangesTests, aDefaultRouteInEitherTableSatisfiesThePath) {
    QTemporaryDir dir;
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray local4 = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray default4 = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray loopback6 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                 "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray default6 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n";
    const struct {
        const char* name;
        QByteArray ipv4;
        QByteArray ipv6;
        PathStatus status;
    } cases[] = {
        {"nothing", header, {}, PathStatus::unsatisfied},
        {"a local network only", header + local4, loopback6, PathStatus::unsatisfied},
        {"an IPv4 default", header + local4 + default4, {}, PathStatus::satisfied},
        {"an IPv6 default", header, default6, PathStatus::satisfied},
    };
    for (const auto& row : cases) {
        test::writeFile(dir.filePath("route"), row.ipv4);
        test::writeFile(dir.filePath("ipv6_route"), row.ipv6);
        EXPECT_EQ(NetworkChanges::currentStatus(dir.filePath("route"), dir.filePath("ipv6_route")), row.status) << row.name;
    }
    EXPECT_EQ(NetworkChanges::currentStatus(dir.filePath("none"), dir.filePath("none")), PathStatus::unsatisfied);
}

// A request to the kernel's route table over a netlink socket of its own; true when it was acknowledged.
bool changeDefaultRoute(bool add, int interface) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.route.rtm_family = AF_INET;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_BOOT;
    request.route.rtm_scope = add ? RT_SCOPE_LINK : RT_SCOPE_NOWHERE;
    request.route.rtm_type = RTN_UNICAST;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_OIF;
    attribute->rta_len = RTA_LENGTH(sizeof(int));
    std::memcpy(RTA_DATA(attribute), &interface, sizeof(int));
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    bool acknowledged = false;
    if (::send(fd, &request, request.header.nlmsg_len, 0) >= 0) {
        char answer[4096];
        const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
        const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
        acknowledged = got >= static_cast<ssize_t>(sizeof(nlmsghdr)) && reply->nlmsg_type == NLMSG_ERROR
            && reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error == 0;
    }
    ::close(fd);
    return acknowledged;
}

// Whether the watch reported exactly one path update for the change: it became readable and was drained.
int updatesWithin(NetworkChanges::RouteSocket& socket, NetworkChanges::Reporter& reporter, int milliseconds) {
    int updates = 0;
    pollfd waiting{socket.descriptor(), POLLIN, 0};
    while (::poll(&waiting, 1, milliseconds) > 0) {
        if (socket.drain() && reporter.report(NetworkChanges::currentStatus())) ++updates;
        milliseconds = 300;
    }
    return updates;
}

// Brings the namespace's loopback up; true when it is.
bool bringLoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up;
}

// In a network namespace of its own: lo up, then a default route added and deleted, one update each.
int watchRoutesInANamespace() {
    if (::unshare(CLONE_NEWNET) != 0) return 10;
    if (!bringLoopbackUp()) return 11;
    const int loopback = static_cast<int>(::if_nametoindex("lo"));

    NetworkChanges::RouteSocket socket;
    NetworkChanges::Reporter reporter;
    if (reporter.report(NetworkChanges::currentStatus())) return 13;
    if (NetworkChanges::currentStatus() != PathStatus::unsatisfied) return 14;
    updatesWithin(socket, reporter, 300); // whatever lo's coming up still sends

    if (!changeDefaultRoute(true, loopback)) return 20;
    if (updatesWithin(socket, reporter, 5000) != 1) return 21;
    if (NetworkChanges::currentStatus() != PathStatus::satisfied) return 22;
    if (!changeDefaultRoute(false, loopback)) return 30;
    if (updatesWithin(socket, reporter, 5000) != 1) return 31;
    if (NetworkChanges::currentStatus() != PathStatus::unsatisfied) return 32;
    return 0;
}

TEST(NetworkChangesTests, theRouteSocketSeesADefaultRouteComeAndGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    const pid_t child = ::fork();
    if (child == 0) ::_exit(watchRoutesInANamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "this computer gives no network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed, by its code";
}

// The calling thread in a network namespace of its own while it lives, back in its own after. Only the
// main thread's namespace is the one /proc/net shows, so only there does the path's status follow it.
class OwnNetworkNamespace {
public:
    OwnNetworkNamespace()
        : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        m_entered = m_home >= 0 && ::gettid() == ::getpid() && ::unshare(CLONE_NEWNET) == 0;
    }
    ~OwnNetworkNamespace() {
        if (m_entered && ::setns(m_home, CLONE_NEWNET) != 0) std::abort();
        if (m_home >= 0) ::close(m_home);
    }
    OwnNetworkNamespace(const OwnNetworkNamespace&) = delete;
    OwnNetworkNamespace& operator=(const OwnNetworkNamespace&) = delete;
    bool entered() const { return m_entered; }

private:
    int m_home;
    bool m_entered = false;
};

QCoro::Task<void> countChanges(NetworkChanges::Stream* changes, std::shared_ptr<int> count, std::shared_ptr<bool> ended) {
    while (true) {
        auto next = changes->next();
        if (!co_await std::move(next)) break;
        ++*count;
    }
    *ended = true;
}

TEST(NetworkChangesTests, aStreamReportsADefaultRouteComingAndGoingThroughTheEventLoop) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    OwnNetworkNamespace isolated;
    if (!isolated.entered()) GTEST_SKIP() << "this computer gives no network namespace here";
    ASSERT_TRUE(bringLoopbackUp());
    const int loopback = static_cast<int>(::if_nametoindex("lo"));
    ASSERT_EQ(NetworkChanges::currentStatus(), PathStatus::unsatisfied);

    auto changes = NetworkChanges::stream();
    auto count = std::make_shared<int>(0);
    auto ended = std::make_shared<bool>(false);
    startDetached(countChanges(changes.get(), count, ended));

    ASSERT_TRUE(changeDefaultRoute(true, loopback));
    EXPECT_TRUE(test::runUntil([&] { return *count >= 1; }, 5s)) << "no event for a new default route";
    ASSERT_TRUE(changeDefaultRoute(false, loopback));
    EXPECT_TRUE(test::runUntil([&] { return *count >= 2; }, 5s)) << "no event for the default route going";

    // The common loss: the link the default route goes over goes down. IPv4 drops the route with it
    // without a message of its own, so the link's message has to be enough. IPv6 is off so that its late
    // address messages do not count as updates. Needs the ip program and veth links.
    const QString ip = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    // The event loop runs meanwhile, as it would while another program changes the network.
    const auto run = [&](const QString& arguments) {
        QProcess process;
        process.start(ip, arguments.split(' '));
        return test::runUntil([&] { return process.state() == QProcess::NotRunning; }, 10s)
            && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    const bool linked = !ip.isEmpty() && run("link add cv0 type veth peer name cv1");
    if (linked) {
        for (const char* table : {"all", "default"}) {
            const QString setting = QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(table);
            if (QFile::exists(setting)) test::writeFile(setting, "1\n");
        }
        ASSERT_TRUE(run("addr add 10.9.0.2/24 dev cv0"));
        ASSERT_TRUE(run("link set cv1 up"));
        ASSERT_TRUE(run("link set cv0 up"));
        ASSERT_TRUE(run("route add default via 10.9.0.1"));
        EXPECT_TRUE(test::runUntil([&] { return *count >= 3; }, 5s)) << "no event for a default route over a link";
        ASSERT_TRUE(run("link set cv0 down"));
        EXPECT_TRUE(test::runUntil([&] { return *count >= 4; }, 5s)) << "no event for the link going down";
        ASSERT_EQ(NetworkChanges::currentStatus(), PathStatus::unsatisfied);
        // Still without a path: nothing new to tell.
        ASSERT_TRUE(run("link set cv1 down"));
    }
    // No change is told twice, and nothing between them is told at all.
    test::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(*count, linked ? 4 : 2);

    changes.reset();
    EXPECT_TRUE(test::runUntil([&] { return *ended; }, 5s)) << "the consumer is not told the stream ended";
}

TEST(NetworkChangesTests, aStreamStartsQuietAndClosesItsSocketWhenDropped) {
    const auto descriptors = [] { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size(); };
    const auto before = descriptors();
    auto changes = NetworkChanges::stream();
    EXPECT_EQ(descriptors(), before + 1);
    changes.reset();
    EXPECT_EQ(descriptors(), before);
}

TEST(ThisMacTests, isTheFirstLineOfTheFirstMachineIdThatHasOne) {
    QTemporaryDir dir;
    test::writeFile(dir.filePath("empty"), {});
    test::writeFile(dir.filePath("blank"), "\n");
    test::writeFile(dir.filePath("one"), "0123456789abcdef0123456789abcdef\nsecond\n");
    test::writeFile(dir.filePath("other"), "fedcba\n");
    const struct {
        const char* name;
        QStringList files;
        std::optional<QString> hardware;
    } cases[] = {
        {"missing", {dir.filePath("none"), dir.filePath("none2")}, std::nullopt},
        {"empty", {dir.filePath("empty"), dir.filePath("blank")}, std::nullopt},
        {"a line", {dir.filePath("one"), dir.filePath("other")}, "linux:0123456789abcdef0123456789abcdef"},
        {"the second file", {dir.filePath("empty"), dir.filePath("other")}, "linux:fedcba"},
    };
    for (const auto& row : cases) EXPECT_EQ(ThisMac::hardware(row.files), row.hardware) << row.name;

    // Without a system identity, the one this computer keeps; with one, that one, and nothing is kept.
    const MachineFiles kept(dir.filePath("support"), [] { return quint64(0xabc); });
    const QString own = "linux:0000000000000abc0000000000000abc";
    EXPECT_EQ(ThisMac::hardware({dir.filePath("none"), dir.filePath("empty")}, &kept), own);
    EXPECT_EQ(ThisMac::hardware({dir.filePath("blank")}, &kept), own);
    QDir(dir.filePath("support")).removeRecursively();
    EXPECT_EQ(ThisMac::hardware({dir.filePath("other")}, &kept), "linux:fedcba");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("support/computer-id")));
}

TEST(SSHConfigHostsTests, readsTheNamesOfHostLines) {
    const struct {
        const char* name;
        const char* text;
        QStringList hosts;
    } cases[] = {
        {"the usual file",
         "Host a b\nhost c,a\nHostName x\nHost *.lan !d e?\nHost=f # the office\n# Host g\nHost \"h\"\n",
         {"a", "b", "c", "f", "h"}},
        {"the keyword alone", "Host\nHost    \n\tHost\t\n", {}},
        {"no host lines", "User me\nPort 22\n", {}},
        {"other line breaks and case", "HOST one\r\nhost\ttwo\r  Host three\u2028Host \"four five\"", {"one", "two", "three", "four", "five"}},
        {"a name once, case counts", "Host a A a\n", {"a", "A"}},
    };
    for (const auto& row : cases) EXPECT_EQ(SSHConfigHosts::hosts(QString::fromUtf8(row.text)), row.hosts) << row.name;
}

} // namespace helpers_tests
} // namespace corvane
