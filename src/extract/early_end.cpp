// The early ends of a run as values (see early_end.h).
#include "extract/early_end.h"

#include "archive/read_errors.h"
#include "platform/platform_console.h"

namespace {

EarlyEnd early_end(EarlyEnd::Kind kind)
{
    EarlyEnd end;
    end.kind = kind;
    end.exit_status = 1;
    return end;
}

} // namespace

EarlyEnd incomplete_input_end(uint32_t missing_bytes)
{
    EarlyEnd end = early_end(EarlyEnd::incomplete_input);
    end.missing_bytes = missing_bytes;
    end.text = incomplete_input_message(missing_bytes);
    return end;
}

EarlyEnd system_error_end(int error_number)
{
    EarlyEnd end = early_end(EarlyEnd::system_error);
    end.error_number = error_number;
    return end;
}

EarlyEnd wrong_size_end(int64_t produced, uint32_t size)
{
    EarlyEnd end = early_end(EarlyEnd::wrong_size);
    end.text = wrong_size_message(produced, size);
    return end;
}

EarlyEnd name_too_long_end(uint32_t name_length)
{
    EarlyEnd end = early_end(EarlyEnd::name_too_long);
    end.text = name_too_long_message(name_length);
    return end;
}

EarlyEnd refused_end()
{
    return early_end(EarlyEnd::refused);
}

EarlyEnd output_broken_end()
{
    return early_end(EarlyEnd::output_broken);
}

EarlyEnd end_after_output(int written)
{
    if (written >= 0 || !platform_broken_pipe_held())
        return EarlyEnd();
    return output_broken_end();
}
