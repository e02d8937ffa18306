#include "base/ini_document.h"

#include <QFile>

#include <optional>

namespace velorina {

namespace {

// The name of a "[NAME]" header line, or nothing.
std::optional<QStringView> HeaderName(QStringView line)
{
    const QStringView t = line.trimmed();
    if (!t.startsWith(u'[')) {
        return std::nullopt;
    }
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
    if (text.size() > kMaxBytes) {
        text = text.first(kMaxBytes);
        const qsizetype lastBreak = text.lastIndexOf('\n');
        text = lastBreak < 0 ? QByteArrayView() : text.first(lastBreak + 1);
    }
    if (text.contains('\n')) {
        doc.lineEnd_ = text.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    const QString decoded = QString::fromUtf8(text);
    doc.lines_ = decoded.split(u'\n');
    if (doc.lines_.last().isEmpty()) {
        doc.lines_.removeLast(); // the text ended with a line break
    }
    for (QString& line : doc.lines_) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    return doc;
}

IniDocument IniDocument::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return Parse(file.read(kMaxBytes + 1));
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

bool IniDocument::HasValue(QStringView section, QStringView key) const
{
    const qsizetype header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

QString IniDocument::Value(QStringView section, QStringView key) const
{
    const qsizetype header = FindSection(section);
    const qsizetype at = header >= 0 ? FindKey(header, key) : -1;
    if (at < 0) {
        return {};
    }
    QStringView value = SplitKeyLine(lines_[at])->value;
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value.left(kMaxValueLength).toString();
}

void IniDocument::SetValue(QStringView section, QStringView key, const QString& value)
{
    QString clean = value;
    clean.remove(u'\r');
    clean.remove(u'\n');
    const QString line = key.toString() + u'=' + clean;
    qsizetype header = FindSection(section);
    if (header < 0) {
        lines_.append(u'[' + section.toString() + u']');
        lines_.append(line);
        return;
    }
    const qsizetype at = FindKey(header, key);
    if (at >= 0) {
        lines_[at] = line;
        return;
    }
    qsizetype insertAt = header + 1;
    for (qsizetype i = header + 1; i < lines_.size() && !HeaderName(lines_[i]); ++i) {
        if (SplitKeyLine(lines_[i])) {
            insertAt = i + 1;
        }
    }
    lines_.insert(insertAt, line);
}

QByteArray IniDocument::ToBytes() const
{
    QString text;
    for (const QString& line : lines_) {
        text += line + lineEnd_;
    }
    return text.toUtf8();
}

} // namespace velorina
