#pragma once

#include "command.h"

namespace tavrino::cli {

std::unique_ptr<Command> makeReport();
std::unique_ptr<Command> makeCheck();
std::unique_ptr<Command> makeAdd();
std::unique_ptr<Command> makeFix();
std::unique_ptr<Command> makeRemove();
std::unique_ptr<Command> makeDiscarded();
std::unique_ptr<Command> makeMerge();
std::unique_ptr<Command> makeMergeDriver();
// status, start, pause, restart and stop: the running windows over the session bus.
std::vector<std::unique_ptr<Command>> makeRemoteCommands();

} // namespace tavrino::cli
