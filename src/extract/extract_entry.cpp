// Extraction of one entry, one after the other: each entry is prepared and
// committed before the table walk goes on (see prepare_entry.h for the two
// stages).
#include "extract/extract_entry.h"

#include "cli/checked_io.h"
#include "extract/prepare_entry.h"
#include "output/output_path.h"
#include "platform/platform.h"

namespace {

// The one context of a run that extracts entry by entry; it lives until the
// process exits.
ExtractContext context;

// The archive, with its size found on the first extraction.
ArchiveSource source;
bool source_known = false;

void learn_source(FILE* file)
{
    if (source_known)
        return;
    int64_t size = platform_file_size(file);
    if (size < 0)
        fatal_error();
    source.file = file;
    source.fd = platform_file_descriptor(file);
    source.size = static_cast<uint64_t>(size);
    source_known = true;
}

} // namespace

void extract_entry(FILE* file, char* name, const EntryRecord& record)
{
    learn_source(file);
    char path[output_path_capacity];
    char* output_path = path + rewrite_output_name(name, path);
    PreparedEntry prepared;
    prepare_entry(&context, source, record, settings.decoder_index, output_path, &prepared);
    commit_prepared_entry(&prepared, output_path);
}
