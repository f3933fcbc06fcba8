#pragma once

// The text forms of dates, periods and the output formats live with the report's writers,
// below the commands; the commands' messages use them too.

#include "cli/report/formats.h"
