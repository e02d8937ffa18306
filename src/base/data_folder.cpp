/*
 * Builds the data folder's path by going up one level from the program's folder into
 * share/velorina; cleanPath resolves the "..".
 */
#include "base/data_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace velorina {

QString InstalledDataFolder()
{
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/velorina"));
}

} // namespace velorina
