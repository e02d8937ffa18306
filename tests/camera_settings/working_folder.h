#pragma once

#include <QDir>
#include <QString>

namespace settings_test {

// The process's working folder set to path for a test, and set back after it.
class WorkingFolder
{
public:
    explicit WorkingFolder(const QString& path)
        : old_(QDir::currentPath()), set_(QDir::setCurrent(path))
    {}
    ~WorkingFolder() { QDir::setCurrent(old_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    WorkingFolder(WorkingFolder&&) = delete;
    WorkingFolder& operator=(WorkingFolder&&) = delete;

    bool IsSet() const { return set_; }

private:
    QString old_;
    bool set_;
};

// Everything in folder, hidden files and links included.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace settings_test
