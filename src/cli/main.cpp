/*
 * Hands the arguments and standard streams to runCli and returns its status, or a fault if
 * standard output failed.
 */
#include "cli/command.h"

#include <clocale>
#include <iostream>

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, ""); // month names and the time separator of the user's locale
    std::ios::sync_with_stdio(false);
    std::vector<std::string> words(argv + 1, argv + argc);
    tavrino::cli::Streams streams{std::cout, std::cerr};
    const int status = tavrino::cli::runCli(words, streams);
    // Buffered output may fail just here, so the stream is tested after the flush.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "tavrino-cli: the output could not be written\n";
        return tavrino::cli::kExitFault;
    }
    return status;
}
