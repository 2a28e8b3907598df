#pragma once

#include <QString>

#include <string>

namespace korvat {

// Command-line arguments pass to and from Qt's parser through Latin-1, so that every byte of
// an argument comes back unchanged, whatever the locale.
inline QString ArgumentText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ArgumentBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace korvat
