/*
 * Turns one line of the prompt history into a record and then resolves its pasted texts. Decoding
 * is strict and does no lookup; pastes() works later on the decoded record and is lenient,
 * skipping what it cannot use. The caller supplies the lookup by content hash, so nothing here
 * touches the disk itself.
 */
#include "CorvaneProviders/Claude/ClaudeHistoryRecord.h"

#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

namespace {

// An optional sign, then decimal digits only.
std::optional<qint64> pasteNumber(const QString& key) {
    QStringView digits(key);
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.sliced(1);
    if (digits.isEmpty()) return std::nullopt;
    // Only ASCII digits pass, and a second sign fails here too: "+-5" leaves "-5", whose minus is
    // rejected.
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    // A minus stays on for the conversion because the lowest qint64 has digits that overflow
    // without it. "+12" gives 12, "-3" gives -3, and a number out of range gives none.
    const qint64 number =
        QStringView(key).startsWith(u'+') ? digits.toLongLong(&ok) : QStringView(key).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

} // namespace

ClaudeHistoryRecord ClaudeHistoryRecord::decode(QByteArrayView line) {
    const JSONLine scanned = LineFields::scan(line);
    const JSONLine::Value root = LineFields::rootObject(scanned);
    ClaudeHistoryRecord record;
    record.display = LineFields::string(root, "display");
    record.project = LineFields::string(root, "project");
    record.sessionId = LineFields::string(root, "sessionId");
    record.timestamp = LineFields::number(scanned, root, "timestamp");
    if (const auto pasted = LineFields::object(root, "pastedContents")) {
        QList<std::pair<QString, Paste>> pastes;
        for (const JSONLine::Member& member : pasted->members()) {
            // One malformed paste fails the whole line, not just that paste.
            if (member.value.kind() != JSONLine::Kind::object)
                throw DecodingError::typeMismatch(QStringLiteral("a paste is not an object"));
            Paste paste;
            paste.id = LineFields::integer(scanned, member.value, "id");
            paste.type = LineFields::string(member.value, "type");
            paste.content = LineFields::string(member.value, "content");
            paste.contentHash = LineFields::string(member.value, "contentHash");
            pastes.append({member.key, std::move(paste)});
        }
        record.pastedContents = std::move(pastes);
    }
    return record;
}

QHash<qint64, QString>
ClaudeHistoryRecord::pastes(const std::function<std::optional<QString>(const QString&)>& resolve) const {
    QHash<qint64, QString> out;
    if (!pastedContents) return out;
    for (const auto& [key, paste] : *pastedContents) {
        // The paste's own id wins over its key: key "1" with id 7 is number 7. The key counts only
        // when there is no id.
        const std::optional<qint64> number = paste.id ? paste.id : pasteNumber(key);
        if (!number) continue;
        std::optional<QString> text = paste.content;
        // Content that is present but empty still counts as content, so `resolve` is not asked.
        if (!text && paste.contentHash) text = resolve(*paste.contentHash);
        if (!text) continue;
        // When two pastes have the same number, the later one in the line replaces the earlier.
        out.insert(*number, *text);
    }
    return out;
}

} // namespace corvane
