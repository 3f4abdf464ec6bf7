// The run settings record (see run_settings.h).
#include "extract/run_settings.h"

RunSettings settings;

void reset_run_settings()
{
    settings = RunSettings{};
}
