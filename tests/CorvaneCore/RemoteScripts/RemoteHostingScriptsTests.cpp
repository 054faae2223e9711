#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(RemoteHostingScripts, TheMarkerIsTheFirstEightDigestBytesOfTheText) {
    // Digests worked out with sha256sum.
    EXPECT_EQ(RemoteHostingScripts::marker(QString()), QStringLiteral("# corvane-config e3b0c44298fc1c14"));
    EXPECT_EQ(RemoteHostingScripts::marker(QStringLiteral("set -g mouse on\n")),
              QStringLiteral("# corvane-config dcfed912737ee634"));
    const QString unicode = RemoteHostingScripts::marker(QStringLiteral("set -g status-left 'é'\n"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^# corvane-config [0-9a-f]{16}$")).match(unicode).hasMatch());
    EXPECT_NE(unicode, RemoteHostingScripts::marker(QStringLiteral("set -g status-left 'e'\n")));
}

} // namespace
} // namespace corvane
