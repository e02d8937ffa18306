#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace velorina {

// A file being written for a folder the user chose. It starts as a hidden temporary
// ".NAME.XXXXXX.part" with a random part, made exclusively: whatever someone else put in the
// folder (a file, a link to a file of ours) is never opened or written through. The temporary
// is locked (flock) while it is open, so that a later run can tell a killed run's leftover from
// a file still being written (RemoveLeftovers). Closed and removed when destroyed, unless it
// was placed under its name.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary for name in folder (mode 0666 less the umask). False, with a
    // one-line reason in error, when the folder cannot take it.
    bool Create(const QString& folder, const QString& name, QString& error);
    // The same for a folder and name in their native bytes (not every name is valid text).
    bool CreateNative(const QByteArray& folder, const QByteArray& name, QString& error);

    int Descriptor() const { return fd_; }
    const QString& Folder() const { return folder_; }
    const QString& Name() const { return name_; }
    const QByteArray& TemporaryPath() const { return temporary_; }

    // Writes all of bytes at the end of what is written. False, with the reason, when the
    // disk is full or the file cannot grow.
    bool Write(const QByteArray& bytes, QString& error) const;
    // Makes what was written durable; a full disk may show only here. The file stays open
    // (and locked) until it is placed or discarded.
    bool Finish(QString& error) const;
    // Closes and removes the temporary.
    void Discard();
    // Renames the finished file to target, replacing what is there: for a result that takes
    // the place of its own earlier copy. False, with the reason; the temporary then stays.
    bool Replace(const QByteArray& target, QString& error);

    // "cannot write NAME into FOLDER: REASON" for an errno value.
    QString WriteError(int error) const;

private:
    friend bool PlaceTogether(std::vector<OutputFile*>& files, QStringList& placed, QString& error);

    int fd_ = -1;
    QString folder_;
    QString name_;
    QByteArray nativeFolder_;
    QByteArray nativeName_;
    QByteArray temporary_; // native path; empty once placed or discarded
};

// name with " (number)" before its extension: "A_F+00m01.500s (2).png". Number 1 is name.
QString NumberedName(const QString& name, int number);
QByteArray NumberedName(const QByteArray& name, int number);

// Gives finished files their names in their folder together, never replacing anything there:
// the names share the first number (none, " (2)", " (3)"...) under which none of them exists,
// so the files of one run stay together. The final paths go to placed. False, with the reason,
// when they cannot be placed; then none of them is, and the temporaries are left to their
// owners.
bool PlaceTogether(std::vector<OutputFile*>& files, QStringList& placed, QString& error);

// Removes the temporaries killed runs left in folder. Only files of this kind are touched
// (".NAME.XXXXXX.part"), and only when this user owns them, no writer holds them locked and
// they have not changed for a minute (a run locks its temporary just after making it).
void RemoveLeftovers(const QString& folder);
void RemoveLeftovers(const QByteArray& nativeFolder);

} // namespace velorina
