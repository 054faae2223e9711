#pragma once

#include <QMap>
#include <QSet>
#include <QString>

namespace corvane {

// How the variables a held session carries are kept in its tmux session environment, which tmux
// shows back one `NAME=value` a line. Every value is written percent-encoded ("%", control characters
// and DEL as %XX), so that no value holds a line feed and a folder's name cannot pose as another
// variable. Values written raw by earlier versions still read back as they were, unless they happen to
// look encoded.
namespace SessionMetadata {

// Every name the program writes; reading ignores the rest.
const QSet<QString>& names();

QString encoded(const QString& value);
// The value `encoded` made; a value that is not such a text is taken as written.
QString decoded(const QString& value);

// The program's variables of a session environment as tmux showed them, decoded.
QMap<QString, QString> read(const QMap<QString, QString>& shown);

} // namespace SessionMetadata

} // namespace corvane
