// Cases that hold on one system only. Those that depend on something only
// POSIX has (resource limits, POSIX links, FIFOs, terminals) run against the
// Linux build alone; those about what only Windows does run against the
// Windows build alone. Either skips itself in the other pass and says why.
#pragma once

#include <gtest/gtest.h>

#include "run_tool.h"

#define SKIP_UNLESS_POSIX_TOOL(reason)                                                           \
    do {                                                                                         \
        if (veqtest::tool_is_windows())                                                          \
            GTEST_SKIP() << "POSIX only: " << (reason);                                          \
    } while (0)

#define SKIP_UNLESS_WINDOWS_TOOL(reason)                                                         \
    do {                                                                                         \
        if (!veqtest::tool_is_windows())                                                         \
            GTEST_SKIP() << "Windows only: " << (reason);                                        \
    } while (0)
