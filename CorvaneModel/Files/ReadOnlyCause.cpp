/*
 * Reduces three failed capabilities to one cause and words that cause as the error a refused save
 * reports. Both steps go through ReadOnlyCause, so the wording depends on the cause alone.
 */
#include "CorvaneModel/Files/ReadOnlyCause.h"

namespace corvane {

std::optional<ReadOnlyCause> firstReadOnlyCause(bool noDigestTool, bool noBase64Decoder,
                                                bool noRuntimeFolder) {
    // The order of these tests is the ranking: with false, true, true the result is
    // noBase64Decoder, and the missing folder goes unmentioned.
    if (noDigestTool) return ReadOnlyCause::noDigestTool;
    if (noBase64Decoder) return ReadOnlyCause::noBase64Decoder;
    if (noRuntimeFolder) return ReadOnlyCause::noRuntimeFolder;
    return std::nullopt;
}

ProjectFileError saveRefusal(ReadOnlyCause cause) {
    switch (cause) {
    case ReadOnlyCause::noDigestTool:
        return ProjectFileError::readOnlyFileSystem(
            QStringLiteral("sha256sum, shasum or openssl was not found"));
    case ReadOnlyCause::noBase64Decoder:
        return ProjectFileError::readOnlyFileSystem(QStringLiteral("base64 cannot decode there"));
    case ReadOnlyCause::noRuntimeFolder:
        return ProjectFileError::readOnlyFileSystem(
            QStringLiteral("Corvane's runtime folder there could not be made"));
    }
    Q_UNREACHABLE();
    return ProjectFileError::failed({});
}

} // namespace corvane
