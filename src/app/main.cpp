#include "app/app.h"

int main(int argc, char** argv)
{
    return velorina::CVedorEraRoruduApp::Main(argc, argv);
}
