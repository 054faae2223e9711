#pragma once

// A buffer of a file on this computer as the store would open it, without a store: for views tested alone.

#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

inline std::unique_ptr<EditorBuffer> localBuffer(const QString& path, double fontSize = 11) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    return std::make_unique<EditorBuffer>(EditorBuffer::Opening{
        .location = {std::nullopt, path},
        .resolvedPath = path,
        .key = {std::nullopt, path},
        .fontSize = fontSize,
        .data = bytes,
        .decoded = TextFile::decode(bytes),
        .writable = true,
    });
}

} // namespace corvane::test
