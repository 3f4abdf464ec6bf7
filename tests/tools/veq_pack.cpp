// veq_pack: packs a directory tree or a list of files into a VEQ archive with
// the test-side archive writer. It makes the sample archive, benchmark inputs
// and fuzz seeds; it is a test tool, not part of unveq.
//
// The extractor picks the decoder of compressed entries by trial and only
// ever moves forward through LZW, raw deflate and zlib-wrapped deflate, so an
// archive it can extract whole has its compressed entries in that order.
// "--packing forward" arranges that; "--packing mixed" cycles the kinds per
// entry and, past its first cycle, makes archives whose later compressed
// entries cannot be extracted (useful as fuzz seeds and for that failure).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using veqtest::ArchiveOptions;
using veqtest::Generation;
using veqtest::Packing;
using veqtest::WriterEntry;

const char usage[] =
    "usage: veq_pack [options] <archive.veq> <directory or file>...\n"
    "\n"
    "A directory adds every regular file below it, named relative to it and\n"
    "sorted by name; a file is added under the path as given.\n"
    "\n"
    "options:\n"
    "  --new                new generation (default)\n"
    "  --old                old generation\n"
    "  --big-endian         every number big-endian (the old trailer stays\n"
    "                       little-endian)\n"
    "  --extra-byte         new generation: one marker byte (0) per entry\n"
    "  --name-field N       old generation: name field of 128 (default) or 16 bytes\n"
    "  --packing KIND       stored (default), lzw, raw, zlib,\n"
    "                       mixed   (stored, lzw, raw, zlib in turn per entry),\n"
    "                       forward (every other entry stored, the compressed ones\n"
    "                               lzw, then raw, then zlib: extractable whole)\n"
    "  --slashes            store names with '/' (default: '\\')\n";

struct PackOptions {
    ArchiveOptions archive;
    std::string packing = "stored";
    char separator = '\\';
    std::string output_path;
    std::vector<std::string> inputs;
};

[[noreturn]] void fail(const std::string& message)
{
    fprintf(stderr, "veq_pack: %s\n", message.c_str());
    exit(1);
}

[[noreturn]] void fail_usage(const std::string& message)
{
    fprintf(stderr, "veq_pack: %s\n\n%s", message.c_str(), usage);
    exit(2);
}

PackOptions parse_arguments(int argc, char** argv)
{
    PackOptions options;
    int index = 1;
    auto value = [&](const char* option) -> std::string {
        if (index + 1 >= argc)
            fail_usage(std::string(option) + " needs a value");
        return argv[++index];
    };
    for (; index < argc && strncmp(argv[index], "--", 2) == 0; ++index) {
        std::string option = argv[index];
        if (option == "--new") {
            options.archive.generation = Generation::New;
        } else if (option == "--old") {
            options.archive.generation = Generation::Old;
        } else if (option == "--big-endian") {
            options.archive.big_endian = true;
        } else if (option == "--extra-byte") {
            options.archive.extra_byte_layout = true;
        } else if (option == "--name-field") {
            std::string width = value("--name-field");
            if (width != "128" && width != "16")
                fail_usage("--name-field is 128 or 16");
            options.archive.old_name_field = static_cast<uint32_t>(std::stoul(width));
        } else if (option == "--packing") {
            options.packing = value("--packing");
        } else if (option == "--slashes") {
            options.separator = '/';
        } else if (option == "--help") {
            fputs(usage, stdout);
            exit(0);
        } else {
            fail_usage("unknown option " + option);
        }
    }
    if (argc - index < 2)
        fail_usage("an archive and at least one input are needed");
    options.output_path = argv[index++];
    for (; index < argc; ++index)
        options.inputs.push_back(argv[index]);
    return options;
}

// A file and the name it is stored under, with '/' separators for now.
struct InputFile {
    fs::path path;
    std::string name;
};

std::vector<InputFile> collect_inputs(const std::vector<std::string>& inputs)
{
    std::vector<InputFile> files;
    for (const std::string& input : inputs) {
        fs::path root(input);
        if (!fs::is_directory(root)) {
            if (!fs::is_regular_file(root))
                fail("not a file or directory: " + input);
            files.push_back({root, root.lexically_normal().generic_string()});
            continue;
        }
        std::vector<InputFile> below;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                std::string name = entry.path().lexically_relative(root).generic_string();
                below.push_back({entry.path(), name});
            }
        }
        std::sort(below.begin(), below.end(),
                  [](const InputFile& a, const InputFile& b) { return a.name < b.name; });
        files.insert(files.end(), below.begin(), below.end());
    }
    return files;
}

Packing packing_by_name(const std::string& name)
{
    if (name == "stored")
        return Packing::Stored;
    if (name == "lzw")
        return Packing::Lzw;
    if (name == "raw")
        return Packing::RawDeflate;
    if (name == "zlib")
        return Packing::ZlibDeflate;
    fail_usage("unknown packing " + name);
}

// The packing of entry `index` of `count`.
Packing packing_for_entry(const std::string& kind, size_t index, size_t count)
{
    if (kind == "mixed") {
        const Packing cycle[] = {Packing::Stored, Packing::Lzw, Packing::RawDeflate,
                                 Packing::ZlibDeflate};
        return cycle[index % 4];
    }
    if (kind == "forward") {
        if (index % 2 == 0)
            return Packing::Stored;
        const Packing stages[] = {Packing::Lzw, Packing::RawDeflate, Packing::ZlibDeflate};
        return stages[std::min<size_t>(3 * index / count, 2)];
    }
    return packing_by_name(kind);
}

} // namespace

int main(int argc, char** argv)
{
    PackOptions options = parse_arguments(argc, argv);
    if (options.packing != "mixed" && options.packing != "forward")
        (void)packing_by_name(options.packing); // reject a bad name before any work

    std::vector<InputFile> files = collect_inputs(options.inputs);
    std::vector<WriterEntry> entries;
    uint64_t total_bytes = 0;
    for (size_t index = 0; index < files.size(); ++index) {
        std::string content = veqtest::read_file(files[index].path.string());
        std::string name = files[index].name;
        std::replace(name.begin(), name.end(), '/', options.separator);
        if (options.archive.generation == Generation::New && name.size() > 260)
            fail("name longer than 260 bytes: " + name);
        if (options.archive.generation == Generation::Old &&
            name.size() > options.archive.old_name_field)
            fail("name longer than the " + std::to_string(options.archive.old_name_field) +
                 "-byte name field: " + name);
        entries.push_back(veqtest::make_entry(
            name, content, packing_for_entry(options.packing, index, files.size())));
        total_bytes += entries.back().data.size() + name.size() + 32;
        if (total_bytes > 0xFFFFFFFFu)
            fail("the archive would pass 4 GiB");
    }

    // The reader settles the byte order by the entry count alone: a count
    // above 65535 is taken as big-endian.
    if (options.archive.generation == Generation::Old && options.archive.big_endian &&
        entries.size() <= 0xFFFF)
        fprintf(stderr, "veq_pack: warning: unveq reads an old archive as big-endian only when "
                        "it holds more than 65535 entries\n");
    // A little-endian count above 65535 reads as a big-endian one; a
    // big-endian count that large also looks implausible to the generation
    // test, so the archive must be read with -M.
    if (entries.size() > 0xFFFF && !options.archive.big_endian)
        fprintf(stderr, "veq_pack: warning: %zu entries: unveq reads a count above 65535 "
                        "only from a big-endian archive (--big-endian), with -M\n",
                entries.size());
    else if (entries.size() > 0xFFFF && options.archive.generation == Generation::New)
        fprintf(stderr, "veq_pack: note: %zu entries: read this archive with unveq -M\n",
                entries.size());
    std::string archive = veqtest::build_archive(entries, options.archive);
    veqtest::write_file(options.output_path, archive);
    fprintf(stderr, "veq_pack: %zu entries, %zu bytes in %s\n", entries.size(), archive.size(),
            options.output_path.c_str());
    return 0;
}
