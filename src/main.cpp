#include "MainUnit/Startup.h"
#include "shell/seams.h"

int main(int argc, char* argv[])
{
    tavrino::QtSeams seams;
    return tavrino::runTavrino(argc, argv, seams);
}
