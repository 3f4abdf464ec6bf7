// The web edition's entry points, called by the worker's script
// (worker.js). Each run gets a fresh instance of the module, as each run of
// the tool gets a fresh process: the run settings start zeroed, and an error
// ends the instance through exit() exactly where it ends the tool.
//
//   main            the front end itself, with the arguments the page gives
//                   (-l to list, with -m or -M when the user chose the
//                   generation).
//   web_read_table  the table for the page's own view: layout detection and
//                   the table walk through the library's reader, silently,
//                   each listed entry handed over with its rewritten output
//                   path; 1 where the run would end at detection.
//   web_filter      which entries of that table the wildcard selects, through
//                   the same test the table walk applies to -f.
//   web_save_start  and web_save_until: write the entries the page picked,
//                   as -j 1 writes them: in table order, each through the
//                   extraction engine, so that the listing lines, the decoder
//                   trial, the files and every error are the tool's. The run
//                   answers the overwrite question with "all": the page has
//                   no console to ask in, and a run starts with an empty
//                   output tree, so only a later entry of the same name
//                   replaces a file. The walk goes in steps, so that the
//                   worker's script gets its turn between them: it reads the
//                   archive ahead for the next step while this one decodes.
//
// An entry whose rewritten path is empty (a name of only dots, separators or
// a drive, such as ".."): the programs end the run there, since no file of an
// empty name can be made. The page saves it as "unnamed-N" instead, N its
// place in the table counted from 1, and says so before saving.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"
#include "cli/checked_io.h"
#include "cli/command_line.h"
#include "extract/extract_context.h"
#include "extract/extraction_engine.h"
#include "output/output_path.h"
#include "platform/platform.h"
#include "platform/platform_web.h"

EM_JS(void, web_host_layout, (int format_mode, int big_endian, int extra_byte_layout,
                              uint32_t entry_count, int is_container, uint32_t name_field), {
    Module.unveqHost.layout({
        generation : format_mode == 1 ? "old" : "new",
        bigEndian : big_endian != 0,
        extraByteLayout : extra_byte_layout != 0,
        entryCount : entry_count >>> 0,
        isContainer : is_container != 0,
        nameField : name_field >>> 0
    });
});
EM_JS(void, web_host_row, (uint32_t index, const char* name, const char* path, uint32_t offset,
                           uint32_t packed_size, uint32_t size, int compressed, int marker,
                           int unnamed), {
    var nameEnd = name;
    while (HEAPU8[nameEnd]) ++nameEnd;
    var pathEnd = path;
    while (HEAPU8[pathEnd]) ++pathEnd;
    Module.unveqHost.row({
        tableIndex : index >>> 0,
        name : HEAPU8.slice(name, nameEnd),
        path : HEAPU8.slice(path, pathEnd),
        offset : offset >>> 0,
        packedSize : packed_size >>> 0,
        size : size >>> 0,
        compressed : compressed != 0,
        marked : marker != 0,
        unnamed : unnamed != 0
    });
});
EM_JS(void, web_host_table_end, (int complete), { Module.unveqHost.tableEnd(complete != 0); });

namespace {

// The listed entries' names, for web_filter.
std::vector<std::string> listed_names;

// The page's name for the entry at table position `index` whose rewritten
// path is empty.
std::string name_for_empty_path(uint32_t index)
{
    return "unnamed-" + std::to_string(index + 1);
}

// The run settings of a page run: the generation the user chose (-1 new,
// 0 detected, 1 old, as -M and -m set it).
void start_page_run(int format_mode)
{
    settings.format_mode = format_mode;
    settings.overwrite_all = 1;
    settings.worker_count = 1;
}

// The save under way: the archive, its layout as detection read it, the
// page's pick and the table position the next step starts at.
struct PageSave {
    FILE* archive = nullptr;
    DetectedLayout layout;
    const uint8_t* picked = nullptr;
    uint32_t count = 0;
    uint32_t next_index = 0;
};
PageSave page_save;

} // namespace

int main(int argc, char** argv)
{
    settings.overwrite_all = 1;
    return run_command_line(argc, argv);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_read_table(int format_mode)
{
    start_page_run(format_mode);
    FILE* archive = platform_open_archive("");
    if (archive == nullptr) {
        web_host_table_end(0);
        return 0;
    }
    // Detection as the run makes it, as a value: where the run ends at the
    // header or the probe, the reading ends with status 1 and no layout.
    ShapeReading reading = read_archive_shape(archive, format_mode);
    if (reading.status == ShapeReading::container) {
        web_host_layout(format_mode, 0, 0, 0, 1, 0);
        web_host_table_end(1);
        return 0;
    }
    if (reading.status != ShapeReading::read)
        return 1;
    const ArchiveShape& shape = reading.shape;
    const ArchiveLayout& layout = reading.layout;
    web_host_layout(shape.old_generation ? 1 : 0, shape.big_endian ? 1 : 0,
                    shape.extra_byte_layout ? 1 : 0, layout.entry_count, 0,
                    layout.name_field_length);
    listed_names.clear();
    TableEntry entry;
    TableError error;
    for (uint32_t index = 0; index < layout.entry_count; ++index) {
        if (!read_table_entry(archive, shape, &entry, &error)) {
            web_host_table_end(0);
            return 0;
        }
        if (!entry_is_listed(entry, nullptr))
            continue;
        char path[output_path_capacity];
        const char* relative_path = path + rewrite_output_name(entry.name, path);
        std::string fallback = relative_path[0] == '\0' ? name_for_empty_path(index) : std::string();
        const EntryRecord& record = entry.record;
        web_host_row(index, entry.name, fallback.empty() ? relative_path : fallback.c_str(),
                     record.offset, record.packed_size, record.size, record.compressed,
                     entry.marker, fallback.empty() ? 0 : 1);
        listed_names.emplace_back(entry.name);
    }
    web_host_table_end(1);
    return 0;
}

// Fills `selected` (one byte per listed entry) with 1 where the pattern
// selects the entry, 0 elsewhere.
EMSCRIPTEN_KEEPALIVE void web_filter(const char* pattern, uint8_t* selected)
{
    TableEntry entry{};
    for (size_t index = 0; index < listed_names.size(); ++index) {
        const std::string& name = listed_names[index];
        name.copy(entry.name, name_buffer_size - 1);
        entry.name[name.size()] = '\0';
        // A listed entry has a name or a size, so only the pattern decides.
        entry.record.size = 1;
        selected[index] = entry_is_listed(entry, pattern) ? 1 : 0;
    }
}

// Starts writing the entries whose byte in `picked` (one per table entry,
// `count` of them) is not 0: 1 for an entry written as the tool writes it,
// 2 for one whose rewritten path is empty (web_read_table told the page),
// which takes the page's name for it. `picked` stays the caller's until the
// save ends. Returns the number of table entries to walk, 0 where there is
// nothing to walk (an XCompress container); where detection ends the run,
// it ends the instance as the tool's run ends.
EMSCRIPTEN_KEEPALIVE uint32_t web_save_start(int format_mode, const uint8_t* picked,
                                             uint32_t count)
{
    start_page_run(format_mode);
    setvbuf(stdout, nullptr, _IONBF, 0);
    FILE* archive = platform_open_archive("");
    if (archive == nullptr)
        fatal_error();
    DetectedLayout layout = detect_layout(archive);
    if (layout.end)
        end_run_early(layout.end);
    page_save = PageSave();
    if (layout.is_container)
        return 0;
    page_save.archive = archive;
    page_save.layout = layout;
    page_save.picked = picked;
    page_save.count = count;
    return layout.entry_count;
}

// The largest entry the extraction reads whole: a stored entry above it is
// copied as a range of the archive, which the page never reads itself.
EMSCRIPTEN_KEEPALIVE uint32_t web_whole_entry_limit()
{
    return default_in_memory_limit;
}

// Walks the table on from where the last step ended up to (not including)
// table position `end_index`, or to the error that ends the run, as the tool
// walks it, reading on without going back, so that the archive is read
// ahead as in a run of the tool: each picked entry goes through the
// extraction engine on its own, from its place in the table. Returns the
// position the next step starts at.
EMSCRIPTEN_KEEPALIVE uint32_t web_save_until(uint32_t end_index)
{
    if (page_save.archive == nullptr)
        return 0;
    const DetectedLayout& layout = page_save.layout;
    ArchiveLayout one_entry = layout;
    one_entry.entry_count = 1;
    TableEntry entry;
    TableError error;
    uint32_t stop = std::min(end_index, layout.entry_count);
    for (; page_save.next_index < stop; ++page_save.next_index) {
        uint32_t index = page_save.next_index;
        uint8_t pick = index < page_save.count ? page_save.picked[index] : 0;
        if (pick == 0) {
            if (!read_table_entry(page_save.archive, layout, &entry, &error))
                end_run_early(table_error_end(error));
            continue;
        }
        platform_web_name_empty_path(pick == 2 ? name_for_empty_path(index) : std::string());
        if (EarlyEnd end = run_extraction(page_save.archive, one_entry))
            end_run_early(end);
    }
    platform_web_name_empty_path(std::string());
    return page_save.next_index;
}

} // extern "C"
