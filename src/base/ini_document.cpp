/*
 * Keeps an INI file as two parallel line lists: the raw bytes in raw_ and their UTF-8 decoding in
 * lines_, with one shared index per line. Read opens only regular files and hands their first
 * bytes to Parse, which splits them at '\n'. Lookups scan lines_ from the top, so the first
 * matching section and the first matching key inside it win. SetValue changes both lists at the
 * same index, and ToBytes joins raw_ with a single line ending, so untouched lines come back as
 * they were read.
 */
#include "base/ini_document.h"

#include <QFile>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina {

namespace {

// The name of a "[NAME]" header line, or nothing.
std::optional<QStringView> HeaderName(QStringView line)
{
    const QStringView t = line.trimmed();
    if (!t.startsWith(u'[')) {
        return std::nullopt;
    }
    // Text after the first ']' is ignored: "[ Option ] ; x" names "Option", and "[]" gives an
    // empty name.
    const qsizetype close = t.indexOf(u']');
    if (close < 0) {
        return std::nullopt;
    }
    return t.mid(1, close - 1).trimmed();
}

struct KeyLine
{
    QStringView key;
    QStringView value;
};

std::optional<KeyLine> SplitKeyLine(QStringView line)
{
    // The first '=' splits the line, so "A=b=c" has the key "A" and the value "b=c"; a key
    // starting with ';' makes the line a comment.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        return std::nullopt;
    }
    const QStringView key = line.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(u';')) {
        return std::nullopt;
    }
    return KeyLine{key, line.mid(eq + 1).trimmed()};
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniDocument IniDocument::Parse(QByteArrayView bytes)
{
    IniDocument doc;
    QByteArrayView text = bytes;
    // Cutting back to the last newline inside the bound drops the partial line; if there is no
    // newline there, nothing is kept.
    if (text.size() > kMaxBytes) {
        doc.complete_ = false;
        text = text.first(kMaxBytes);
        const qsizetype lastBreak = text.lastIndexOf('\n');
        text = lastBreak < 0 ? QByteArrayView() : text.first(lastBreak + 1);
    }
    if (text.contains('\n')) {
        // A single "\r\n" anywhere makes every written line end in "\r\n"; text without any
        // newline keeps the default "\r\n".
        doc.lineEnd_ = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    }
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        // The loop ends when from reaches the size, so "a\nb\n" gives two lines, not a third empty
        // one; a last line without '\n' is still taken.
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0) {
            end = text.size();
        }
        QByteArrayView line = text.sliced(from, end - from);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        doc.raw_.append(line.toByteArray());
        // Bytes that are not UTF-8 decode to replacement characters here, for matching only.
        doc.lines_.append(QString::fromUtf8(line));
        from = next;
    }
    return doc;
}

IniDocument IniDocument::Read(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {};
    if (::stat(native.constData(), &st) != 0) {
        return {}; // missing: a new document
    }
    IniDocument incomplete;
    incomplete.complete_ = false;
    if (!S_ISREG(st.st_mode)) {
        return incomplete; // a FIFO or a device would block or never end
    }
    // Non-blocking: the name may have become a FIFO since the check.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return incomplete;
    }
    QFile file;
    // The opened descriptor is checked again, because the name may have changed between stat and
    // open; until QFile has opened the descriptor, closing it is up to this code.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return incomplete;
    }
    // Reading one byte past kMaxBytes lets Parse see that the file is longer and mark the document
    // incomplete.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return incomplete;
    }
    return Parse(bytes);
}

qsizetype IniDocument::FindSection(QStringView section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i]);
        if (name && SameName(*name, section)) {
            return i;
        }
    }
    return -1;
}

qsizetype IniDocument::FindKey(qsizetype header, QStringView key) const
{
    // The scan stops at the next header, so a key that appears only in a later duplicate of the
    // section is not found.
    for (qsizetype i = header + 1; i < lines_.size(); ++i) {
        if (HeaderName(lines_[i])) {
            break;
        }
        const auto kv = SplitKeyLine(lines_[i]);
        if (kv && SameName(kv->key, key)) {
            return i;
        }
    }
    return -1;
}

qsizetype IniDocument::FindValue(QStringView section, QStringView key) const
{
    const qsizetype header = FindSection(section);
    return header >= 0 ? FindKey(header, key) : -1;
}

QStringView IniDocument::StandingValue(QStringView line)
{
    const auto kv = SplitKeyLine(line);
    if (!kv) {
        return {};
    }
    QStringView value = kv->value;
    // Quotes come off only in matching pairs: abc in double quotes gives abc, while a double quote
    // closed by a single quote, or a lone quote, stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool IniDocument::HasValue(QStringView section, QStringView key) const
{
    return FindValue(section, key) >= 0;
}

QString IniDocument::Value(QStringView section, QStringView key) const
{
    const qsizetype at = FindValue(section, key);
    if (at < 0) {
        return {};
    }
    // The value is cut to kMaxValueLength before NULs are removed, so the result can be shorter
    // than 511 characters.
    QString out = StandingValue(lines_[at]).left(kMaxValueLength).toString();
    out.remove(QChar(u'\0'));
    return out;
}

bool IniDocument::ValueIsExact(QStringView section, QStringView key) const
{
    const qsizetype at = FindValue(section, key);
    if (at < 0) {
        return true;
    }
    const QStringView value = StandingValue(lines_[at]);
    // isValidUtf8 checks the whole raw line, key included, so a bad byte in the key also makes the
    // value inexact.
    return value.size() <= kMaxValueLength && !value.contains(QChar(u'\0')) &&
           QByteArrayView(raw_[at]).isValidUtf8();
}

void IniDocument::SetValue(QStringView section, QStringView key, const QString& value)
{
    QString clean = value;
    clean.remove(u'\r');
    clean.remove(u'\n');
    clean.remove(QChar(u'\0'));
    const QString line = key.toString() + u'=' + clean;
    qsizetype header = FindSection(section);
    if (header < 0) {
        InsertLine(lines_.size(), u'[' + section.toString() + u']');
        InsertLine(lines_.size(), line);
        return;
    }
    const qsizetype at = FindKey(header, key);
    if (at >= 0) {
        // The line is rebuilt as key=value with the caller's spelling of the key; the old spacing,
        // quotes and bytes of that line are lost.
        lines_[at] = line;
        raw_[at] = line.toUtf8();
        return;
    }
    // The new key goes after the section's last key line, so comments or blank lines that follow
    // it stay below it; a section with no keys gets the new key right after its header.
    qsizetype insertAt = header + 1;
    for (qsizetype i = header + 1; i < lines_.size() && !HeaderName(lines_[i]); ++i) {
        if (SplitKeyLine(lines_[i])) {
            insertAt = i + 1;
        }
    }
    InsertLine(insertAt, line);
}

void IniDocument::InsertLine(qsizetype at, const QString& line)
{
    lines_.insert(at, line);
    raw_.insert(at, line.toUtf8());
}

QByteArray IniDocument::ToBytes() const
{
    QByteArray text;
    for (const QByteArray& line : raw_) {
        // Every line, the last one included, is followed by lineEnd_, so a file that had no final
        // newline gains one.
        text += line + lineEnd_;
    }
    return text;
}

} // namespace velorina
