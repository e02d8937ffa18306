#include "base/malloc_arenas.h"

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velorina {

void LimitMallocArenas()
{
#ifdef __GLIBC__
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): called before any other thread starts.
        mallopt(M_ARENA_MAX, 2);
    }
#endif
}

} // namespace velorina
