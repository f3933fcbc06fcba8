// pickchild PATH BYTES [named]: picks the log at PATH as the program does, killed by SIGKILL
// once BYTES bytes have gone to files in PATH's folder. With "named", the folder cannot hold
// nameless files, so the pick takes its fallback through a temporary name. Exits 0 when the
// pick was done before the kill came, 1 when it failed (its message on stderr).

#include "joblog/logfile.h"
#include "syscallfaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pickchild PATH BYTES [named]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    tavrino::test::setFaultTarget(folder);
    if (argc > 3 && std::strcmp(argv[3], "named") == 0)
        tavrino::test::armFault(tavrino::test::Call::OpenTmpFile, {0, 1, EOPNOTSUPP, 0});
    tavrino::test::killAfterBytes(std::strtoull(argv[2], nullptr, 10));
    const auto picked = tavrino::joblog::pickLog(path);
    if (!picked) {
        std::fprintf(stderr, "%s\n", picked.failure().message.c_str());
        return 1;
    }
    return 0;
}
