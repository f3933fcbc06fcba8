#pragma once

#include "command.h"

#include <string>
#include <vector>

namespace tavrino::cli {

// The job logs that PATHs name: a file as it is, a folder as every `*.job` file in it and
// below, in name order. A PATH that names nothing is named on the error stream and sets
// `failed`.
std::vector<std::string> jobLogsIn(const std::vector<std::string>& paths, Streams& streams,
                                   bool& failed);

} // namespace tavrino::cli
