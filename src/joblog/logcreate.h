#pragma once

// The file layer's own: a new log made whole or not at all, and the temporary files and folder
// flushes that a rewrite shares with it.

#include "logfile.h"

#include <optional>
#include <string>

namespace tavrino::joblog {

// The folder of `path`: "." for a name alone.
std::string folderOf(const std::string& path);
// Flushes the folder of `path`, where the file system can; 0 or the errno.
int syncFolderOf(const std::string& path);
// Errors by which a folder tells that it cannot hold what the create asks of it.
bool unsupported(int error);
// A temporary name in the folder of `path`, created exclusively; the descriptor or -1.
int createTemporary(const std::string& path, std::string& name);

// Makes the log at `path` with its header, as pickLog describes: in a nameless file linked to
// the name, else under a temporary name that then takes it, else by an exclusive create of the
// name itself; the folder flushed. Nothing when a file took the name meanwhile: it is never
// replaced, and is to be read instead.
Result<std::optional<PickedLog>> createLog(const std::string& path);

} // namespace tavrino::joblog
