#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace velorina {

// A profile (INI) file as the Windows private-profile calls read and write it: "[SECTION]"
// headers and "KEY=value" lines, section and key names matched without regard to case, the
// first of duplicate sections or keys winning, values taken as they stand (spaces around them
// trimmed, one pair of enclosing quotes removed, no escapes). Every other line is kept as it
// is, so rewriting a file keeps unknown keys, sections and comments.
class IniDocument
{
public:
    // The most bytes of a file that are read; the rest is ignored.
    static constexpr qsizetype kMaxBytes = 1 << 20;
    // The longest value returned (the 512-character buffer of the profile calls).
    static constexpr qsizetype kMaxValueLength = 511;

    IniDocument() = default;
    // Parses UTF-8 text, at most kMaxBytes of it; a line cut by the bound is dropped.
    static IniDocument Parse(QByteArrayView bytes);
    // Reads and parses a file; an unreadable or missing file gives an empty document.
    static IniDocument Read(const QString& path);

    bool HasValue(QStringView section, QStringView key) const;
    // The value, or empty when the section or key is missing.
    QString Value(QStringView section, QStringView key) const;
    // Replaces the first line of the key in the first such section, else adds the key after
    // the section's last key, else adds the section at the end. Line breaks in the value are
    // dropped: they would start a line of their own.
    void SetValue(QStringView section, QStringView key, const QString& value);

    // The text, with the line ending of the parsed text ("\r\n" for a new document).
    QByteArray ToBytes() const;
    const QStringList& Lines() const { return lines_; }

private:
    // Index of the first header of section, or -1.
    qsizetype FindSection(QStringView section) const;
    // Index of the key's line between a header and the next, or -1.
    qsizetype FindKey(qsizetype header, QStringView key) const;

    QStringList lines_;
    QString lineEnd_ = QStringLiteral("\r\n");
};

} // namespace velorina
