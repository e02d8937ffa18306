/*
 * Calls LimitMallocArenas before Application::Main, then returns Main's result.
 */
#include "app/app.h"
#include "base/malloc_arenas.h"

int main(int argc, char** argv)
{
    velorina::LimitMallocArenas();
    return velorina::Application::Main(argc, argv);
}
