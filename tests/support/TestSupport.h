#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace corvane::test {

// The number of threads this process runs now.
int threadCount();

// The name of process `pid`'s program (after an exec, the new one's); empty once it is gone.
QByteArray programName(qint64 pid);

// The child processes of this process, not yet reaped, whose command line contains `text`.
int childrenNaming(const QString& text);
// Whether the process runs: it exists and is not a zombie, which has ended and only waits for its parent.
bool isRunning(qint64 pid);
// Running processes other than this one with `text` on their command line.
int processesNaming(const QString& text);

// A session key from its text; a text that is no key fails the test's setup loudly.
SessionKey sessionKey(const QString& raw);

// Absolute path of a file under tests/fixtures.
QString fixturePath(const QString& relative);
QByteArray readFixture(const QString& relative);
// A file's bytes, or none where it cannot be read (a test that expects it gone compares with empty).
QByteArray fileContents(const QString& path);

// Encodes to compact bytes and decodes them again, as a stored file would.
template <class T>
T roundTrip(const T& value) {
    using corvane::toJson;
    return fromJson<T>(coding::parse(coding::compact(toJson(value))));
}

// Runs `f` and expects a DecodingError of the given kind.
template <class F>
void expectDecodingError(F&& f, DecodingError::Kind kind = DecodingError::Kind::dataCorrupted) {
    try {
        f();
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(static_cast<int>(error.kind()), static_cast<int>(kind)) << error.what();
    }
}

// Sets environment variables for its lifetime and restores the old values after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();
    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Makes `locale` the default for its lifetime and restores the one before after.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale);
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;
    ~DefaultLocale();

private:
    QLocale m_before;
};

// The locales an order of names must hold in: the one the tests run under, and the C locale that a machine
// without a configured language runs in (whose own collation compares numbers as text).
QList<QLocale> orderLocales();

// A temporary home: HOME, the XDG folders and the agents' data folders point inside it, so a test
// never touches the person's own files.
class TemporaryHome {
public:
    TemporaryHome();
    // Takes away the control folder a connect made in the shared temporary folder, when nothing is in it:
    // the program removes it when it quits, which a test seldom does.
    ~TemporaryHome();
    QString path() const { return m_dir.path(); }
    // The program's control folder in the shared temporary folder, which a connect made and named in the
    // home's runtime folder (there too deep for ssh's socket names); empty when there is none.
    QString controlFolder() const;
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    ScopedEnvironment& environment() { return m_env; }

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_env;
};

// Removes `folder` when it is an empty folder of this user; whether it did.
bool removeEmptyControlFolder(const QString& folder);

// Writes `bytes` to `path`, creating the folders on the way; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
void appendFile(const QString& path, const QByteArray& bytes);

} // namespace corvane::test
