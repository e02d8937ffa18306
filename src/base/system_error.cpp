#include "base/system_error.h"

#include <cstring>

namespace velorina {

QString SystemReason(int error)
{
    char buffer[256] = {};
    // The GNU strerror_r: the text may be a static string rather than the buffer.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace velorina
