/*
 * Gives each test the same round trip. SetUp obtains an sshd for the case's shell, makes a fresh
 * folder under its home and builds the runner; run and list then send a request's script over SSH
 * and let the request itself read the result. TearDown checks the sshd's home through
 * HostileNames, and the sshds are stopped only when the suite ends.
 */
#pragma once

// Runs file scripts over the real runner against private sshds whose /bin/sh is dash or BusyBox, in a folder
// whose path and file names are hostile.

#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteSaveUpload.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "../RemoteScripts/HostingShells.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

using namespace std::chrono_literals;

struct ListingCase {
    std::string name;
    QString binSh;
    // realpath -m and head -z, or the shell resolver and the tr form.
    bool fullTools;
};

// Set by hand and not probed from the host, so the fallback forms can be tested even on a machine
// that has the fuller tools.
inline RemoteFileDialect listingDialect(bool fullTools) {
    RemoteFileDialect dialect;
    dialect.flavour = RemoteFileDialect::Flavour::gnu;
    dialect.resolver = fullTools ? RemoteFileTools::Resolver::realpath : RemoteFileTools::Resolver::readlink;
    dialect.resolvesMissing = fullTools;
    dialect.headTakesNUL = fullTools;
    return dialect;
}

class RemoteFileScriptRun : public ::testing::TestWithParam<ListingCase> {
protected:
    static void TearDownTestSuite() { HostingSshds::stopAll(); }

    void SetUp() override {
        sshd = HostingSshds::with(GetParam().binSh);
        if (!sshd) {
            // Dash is required, so its absence fails the test, while another shell only skips it.
            // Both macros return from SetUp, leaving sshd null and the runner unset.
            if (GetParam().binSh.endsWith(u"dash")) FAIL() << "the sshd fixture did not start";
            GTEST_SKIP() << "no sshd with this /bin/sh here";
        }
        // The random part keeps tests that share one sshd home out of each other's folders.
        base = sshd->home() + QStringLiteral("/l-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ASSERT_TRUE(QDir().mkpath(base));
        const QByteArray made = HostileNames::makeEach(base);
        ASSERT_FALSE(made.isEmpty());
        folder = QString::fromUtf8(made);
        runtime = base + QStringLiteral("/rt");
        // mkpath leaves the mode to the umask, so the folder is narrowed to its owner right
        // afterwards.
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        runner = std::make_shared<SSHCommandRunner>(
            SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}},
            std::make_shared<SystemCommandRunner>(500ms));
    }

    void TearDown() override {
        // TearDown also runs after SetUp has failed or skipped, when there may be no sshd to ask.
        if (sshd) { EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home())); }
    }

    template <typename Answer>
    Answer run(const RemoteFileRequest<Answer>& request, qint64 outputLimit = 0) {
        // Zero stands for the request's own limit; a positive value replaces it, for example to
        // make output run into the cap.
        const qint64 limit = outputLimit > 0 ? outputLimit : request.outputLimit;
        // The upload is tied to this script by its start mark, and the same object fills both
        // upload arguments of runFeeding. Requests without one take the plain run.
        const auto upload =
            request.upload ? std::make_shared<SaveUpload>(*request.upload, request.script.startMark, nullptr) : nullptr;
        // The script's 60 seconds end before the outer wait of 90, leaving the runner time to
        // report its own timeout.
        const RemoteRunResult result = runTask(upload ? runner->runFeeding(request.script, 60s, limit, upload, upload)
                                                      : runner->run(request.script, 60s, limit),
                                               90s);
        // This does not stop the run: the answer is still read and may throw as well.
        EXPECT_EQ(result.exitStatus, 0) << result.errorText.toStdString();
        return request.answer(result);
    }
    RemoteFileDialect dialect() const { return listingDialect(GetParam().fullTools); }
    // The tools a computer that can be written to has, with a private runtime folder.
    RemoteFileDialect fileDialect() const {
        // Starts from dialect(), so the case's fullTools choice still holds for the fields not set
        // here.
        RemoteFileDialect writable = dialect();
        writable.digest = RemoteFileTools::Digest::sha256sum;
        writable.base64Decode = QStringLiteral("-d");
        writable.runtimeFolder = runtime;
        writable.copiesAttributes = true;
        writable.moveRefusesFolders = true;
        writable.home = sshd->home();
        return writable;
    }
    // Staging files, read copies and error files left anywhere under the test's folder.
    QStringList leftovers() const {
        QStringList found;
        // Hidden is needed because two of the names looked for begin with a dot, and System also
        // brings in broken links.
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.nextFileInfo().fileName();
            if (name.startsWith(QStringLiteral(".corvane-save-")) || name.startsWith(QStringLiteral(".corvane-error-")) ||
                (name.startsWith(QStringLiteral("fetch.")) && name.endsWith(QStringLiteral(".read.part"))))
                found << it.filePath();
        }
        return found;
    }

    FolderListing list(const QString& path, bool hidden, qint64 outputLimit = 0) {
        auto request = RemoteFileScripts::list(path, hidden, listingDialect(GetParam().fullTools));
        const qint64 limit = outputLimit > 0 ? outputLimit : request.outputLimit;
        const RemoteRunResult result = runTask(runner->run(request.script, 60s, limit), 90s);
        EXPECT_EQ(result.exitStatus, 0) << result.errorText.toStdString();
        return request.answer(result);
    }

    // A failed ASSERT leaves only this helper, so the calling test carries on without the file.
    void make(const QString& relative, const QByteArray& bytes = {}) const {
        QFile file(folder + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The target is passed on as raw bytes and need not exist, so a test can make dangling links
    // or ones with names that are not UTF-8.
    void link(const QByteArray& target, const QString& relative) const {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(folder + u'/' + relative).constData()), 0);
    }

    // Not owned here: the sshd belongs to HostingSshds and must not be deleted by a test.
    LocalSshd* sshd = nullptr;
    QString base;
    QString folder;
    QString runtime;
    std::shared_ptr<SSHCommandRunner> runner;
};


} // namespace corvane::test
