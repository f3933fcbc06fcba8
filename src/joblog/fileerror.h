#pragma once

// The numbers and messages the user reads for a failure of the file layer.

#include "result.h"

#include <string>
#include <string_view>

namespace tavrino::joblog {

// The message for a file-layer number: 2, 3, 4, 5, 100, 101, 106, otherwise "I/O error %d".
std::string fileErrorMessage(int code);
// The number the user reads for a system error (errno): ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3;
// EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR 5; ENOSPC, EDQUOT 101; others as they are.
int fileErrorCode(int systemError);
// The failure for a system error. An error outside the mapping above reads "I/O error %d" with
// its own number, even where that number is one of the file layer's (EIO is 5, yet no denial).
Failure fileFailure(int systemError);
// "'%s' is not a valid integer value"
Failure conversionFailure(std::string_view text);

} // namespace tavrino::joblog
