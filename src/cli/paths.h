#pragma once

#include "command.h"

#include <string>
#include <vector>

namespace tavrino::cli {

// The job logs that PATHs name: a file as it is, a folder as every `*.job` file in it and
// below (links to files followed, links to folders not), in name order. A log is one file
// however it is reached (its device and inode): named again, through a hard or a symbolic link,
// or by a folder and a file in it, it is listed once, at its first name, and the error stream
// says which paths were the same log. A PATH that names nothing, a folder or a `*.job` entry
// that cannot be read, a PATH that is neither a plain file nor a folder and a folder that holds
// no `*.job` file are named on the error stream and set `failed`.
std::vector<std::string> jobLogsIn(const std::vector<std::string>& paths, Streams& streams,
                                   bool& failed);

} // namespace tavrino::cli
