#include "fileerror.h"

#include <cerrno>
#include <optional>

namespace tavrino::joblog {

namespace {

// The file layer's number for the system errors it names; nothing for the others.
std::optional<int> fileLayerCode(int systemError)
{
    switch (systemError) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: // a path that resolves to nothing usable is a bad name, not a missing file
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    case ENOSPC:
    case EDQUOT:
        return 101;
    default:
        return std::nullopt;
    }
}

} // namespace

std::string fileErrorMessage(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

int fileErrorCode(int systemError)
{
    return fileLayerCode(systemError).value_or(systemError);
}

Failure fileFailure(int systemError)
{
    if (const auto code = fileLayerCode(systemError))
        return {*code, fileErrorMessage(*code)};
    return {systemError, "I/O error " + std::to_string(systemError)};
}

Failure conversionFailure(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 32);
    message.append(1, '\'').append(text).append("' is not a valid integer value");
    return {106, std::move(message)};
}

} // namespace tavrino::joblog
