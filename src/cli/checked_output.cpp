// The checked writer of one entry (see checked_output.h).
#include "cli/checked_output.h"

#include "cli/checked_io.h"
#include "extract/prepare_entry.h"
#include "output/output_path.h"

void write_output(char* path, OutputContent* content)
{
    if (EarlyEnd end = write_run_output(path, content))
        end_run_early(end);
}

void write_output_file(const char* name, const uint8_t* data, uint32_t length)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(name, path);
    OutputContent content;
    content.data = data;
    content.length = length;
    write_output(path + start, &content);
}
