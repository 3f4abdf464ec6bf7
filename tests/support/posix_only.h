// Cases that depend on something only POSIX has (resource limits, POSIX
// links, FIFOs, terminals) run against the Linux build alone: in the Wine
// pass, where the tool under test is the Windows build, they skip themselves
// and say why.
#pragma once

#include <gtest/gtest.h>

#include "run_tool.h"

#define SKIP_UNLESS_POSIX_TOOL(reason)                                                           \
    do {                                                                                         \
        if (veqtest::tool_is_windows())                                                          \
            GTEST_SKIP() << "POSIX only: " << (reason);                                          \
    } while (0)
