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
// is, byte for byte (also in another encoding than UTF-8), so rewriting a file keeps unknown
// keys, sections and comments. A file longer than kMaxBytes is read in part and marked
// incomplete: its owner must not write it back (the rest would be lost).
class IniDocument
{
public:
    // The most bytes of a file that are read; the rest is ignored.
    static constexpr qsizetype kMaxBytes = 1 << 20;
    // The longest value returned (the 512-character buffer of the profile calls).
    static constexpr qsizetype kMaxValueLength = 511;

    IniDocument() = default;
    // Parses UTF-8 text, at most kMaxBytes of it; a line cut by the bound is dropped and the
    // document is incomplete.
    static IniDocument Parse(QByteArrayView bytes);
    // Reads and parses a regular file without ever waiting (a FIFO or a device is not read).
    // A missing file gives an empty, complete document; a file that exists but cannot be read
    // whole (not a regular file, unreadable, too long) an incomplete one.
    static IniDocument Read(const QString& path);

    // False when the document holds less than its source: see Read.
    bool IsComplete() const { return complete_; }

    bool HasValue(QStringView section, QStringView key) const;
    // The value, or empty when the section or key is missing. NUL characters are dropped: the
    // value would end there for every C interface it is handed to.
    QString Value(QStringView section, QStringView key) const;
    // False when Value gives less than the file holds: the value held a NUL, was cut to
    // kMaxValueLength or was not valid UTF-8. Such a value cannot be written back from Value
    // without changing it; a missing key is exact.
    bool ValueIsExact(QStringView section, QStringView key) const;
    // Replaces the first line of the key in the first such section, else adds the key after
    // the section's last key, else adds the section at the end. Line breaks and NULs in the
    // value are dropped: a line break would start a line of its own.
    void SetValue(QStringView section, QStringView key, const QString& value);

    // The text, with the line ending of the parsed text ("\r\n" for a new document); lines
    // not set here are their original bytes.
    QByteArray ToBytes() const;
    const QStringList& Lines() const { return lines_; }

private:
    // Index of the first header of section, or -1.
    qsizetype FindSection(QStringView section) const;
    // Index of the key's line between a header and the next, or -1.
    qsizetype FindKey(qsizetype header, QStringView key) const;
    // Index of the key's line in the first such section, or -1.
    qsizetype FindValue(QStringView section, QStringView key) const;
    // The value of a key line as it stands: trimmed, one pair of enclosing quotes removed.
    static QStringView StandingValue(QStringView line);

    void InsertLine(qsizetype at, const QString& line);

    QStringList lines_;     // decoded, for matching
    QList<QByteArray> raw_; // each line's bytes as written
    QByteArray lineEnd_ = "\r\n";
    bool complete_ = true;
};

} // namespace velorina
