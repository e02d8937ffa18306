#pragma once

// A path of a file or folder as the kernel names it: the name's bytes, and a text to show.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace velorina {

// Linux file names are bytes, not text: a card written by another system may hold names that
// are not valid UTF-8 (a Latin-1 "caf\xe9"). Such a name turned into a QString and back names
// another file, so a path travels as its bytes from where it enters (the command line, a drop,
// a folder listing) to where it is opened (the catalogue, the MP4 reader, libvlc); the text is
// only for showing (bytes the locale cannot decode show as U+FFFD).
class NativePath
{
public:
    NativePath() = default;
    // The bytes as the system gave them (argv, readdir, a file URL's percent-decoded path).
    explicit NativePath(QByteArray bytes) : bytes_(std::move(bytes)) {}

    // A path the user typed, or one Qt's file dialog gives, which has lost the bytes of names
    // that are not valid in the locale's encoding: each part that does not exist under its
    // encoded form is looked up in its folder by the text it shows, so such a folder or file
    // can still be picked (the result is then absolute).
    static NativePath FromUserText(const QString& text);
    // The path of a local file URL (a drop), its percent-encoded bytes kept.
    static NativePath FromUrl(const QUrl& url);

    const QByteArray& Bytes() const { return bytes_; }
    // The readable form, for showing and for name rules that only look at ASCII.
    QString Text() const;
    // A file URL that keeps every byte (percent-encoded), for text formats such as JSON.
    QUrl Url() const;
    bool IsEmpty() const { return bytes_.isEmpty(); }

    // The absolute, cleaned form ("." and ".." parts and doubled slashes gone, lexically),
    // taken from the working folder when relative.
    NativePath Absolute() const;
    // What the path names, following links.
    bool IsDirectory() const;
    bool IsRegularFile() const;
    bool Exists() const;
    // The size in bytes of what it names (links followed), -1 when it cannot be asked.
    qint64 Size() const;
    // Why the file cannot be read, from the medium rather than from the page cache (its first
    // and last blocks are read after the cache is told to drop them): the system's error text
    // ("Input/output error"), or empty when both reads succeed. A card that fails or a reader
    // that is pulled answers so while its files are still listed.
    QString ReadProblem() const;
    // The last part, and the path with a part added.
    QByteArray FileName() const;
    NativePath Child(const QByteArray& name) const;

    bool operator==(const NativePath&) const = default;

private:
    QByteArray bytes_;
};

using NativePaths = QList<NativePath>;

// The bytes of each text, as FromUserText gives them.
NativePaths NativePathsFromUserText(const QStringList& texts);

} // namespace velorina
