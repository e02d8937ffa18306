#pragma once

#include <QString>

namespace velorina {

// The installed program's data folder: share/velorina beside the folder of the program
// (<prefix>/bin/velorina reads <prefix>/share/velorina), wherever the prefix is. Empty before
// the application object exists.
QString InstalledDataFolder();

} // namespace velorina
