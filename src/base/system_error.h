#pragma once

#include <QString>

namespace velorina {

// The system's text for an errno value ("No space left on device"), in the locale's encoding.
QString SystemReason(int error);

} // namespace velorina
