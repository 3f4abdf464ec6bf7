// Shared pieces of the extraction tests: entries planned with the file each
// must become, their listing lines computed from where the archive writer
// puts their data, the messages of the decoder trial, the tree a run must
// leave below its output folder, and the check of a test run (-t).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"

namespace veqtest {

const std::string overwrite_question =
    "  the file already exists, do you want to overwrite it (y/N/a)? ";

// "wrong compressed output size", the message of an entry no decoder
// unpacks, with the last decoder's count and the size.
inline std::string wrong_size(int produced, uint32_t size)
{
    return "\nError: wrong compressed output size (" + std::to_string(produced) + " instead of " +
           std::to_string(size) + ")\n";
}

// What zlib itself makes of `packed` read as one zlib-wrapped stream into
// `capacity` bytes by a single Z_FINISH call: the bytes produced when the
// stream ends, -1 otherwise. The wrong-size message shows the result of the
// last decoder tried, the zlib-wrapped one.
int zlib_reference_result(const std::string& packed, uint32_t capacity);

// The message when the zlib-wrapped decoder is the last one tried on `entry`.
inline std::string wrong_size_after_zlib(const WriterEntry& entry)
{
    return wrong_size(zlib_reference_result(entry.data, entry.size), entry.size);
}

// One entry as it goes into the archive, and the bytes its file must hold.
struct PlannedEntry {
    WriterEntry written;
    std::string content;
};

inline PlannedEntry planned(const std::string& name, const std::string& content,
                            Packing packing = Packing::Stored)
{
    return {make_entry(name, content, packing), content};
}

inline std::vector<WriterEntry> written_entries(const std::vector<PlannedEntry>& entries)
{
    std::vector<WriterEntry> written;
    for (const PlannedEntry& entry : entries)
        written.push_back(entry.written);
    return written;
}

inline std::string build_planned(const std::vector<PlannedEntry>& entries,
                                 const ArchiveOptions& options = {})
{
    return build_archive(written_entries(entries), options);
}

// The listing line of every entry, in table order. The writer puts the data
// back to back from the first data offset, in table order.
inline std::vector<std::string> listing_lines(const std::vector<WriterEntry>& entries,
                                              Generation generation = Generation::New)
{
    std::vector<std::string> lines;
    uint32_t data_offset = first_data_offset(generation);
    for (const WriterEntry& entry : entries) {
        char marker = entry.marker != 0 ? 'x' : ' ';
        lines.push_back(listing_line(marker, entry.offset_override.value_or(data_offset),
                                     entry.packed_size, entry.size, entry.name));
        data_offset += static_cast<uint32_t>(entry.data.size());
    }
    return lines;
}

inline std::vector<std::string> listing_lines(const std::vector<PlannedEntry>& entries,
                                              Generation generation = Generation::New)
{
    return listing_lines(written_entries(entries), generation);
}

inline std::string joined(const std::vector<std::string>& lines, size_t count)
{
    std::string text;
    for (size_t index = 0; index < count && index < lines.size(); ++index)
        text += lines[index];
    return text;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    return joined(lines, lines.size());
}

// Where a name that needs no rewriting but of its separators lands below
// the output folder.
inline std::string output_path_of(std::string name)
{
    for (char& character : name) {
        if (character == '\\')
            character = '/';
    }
    return name;
}

// What a run leaves below a folder: every regular file with its bytes, and
// every directory.
struct OutputTree {
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
};

inline bool operator==(const OutputTree& left, const OutputTree& right)
{
    return left.files == right.files && left.directories == right.directories;
}

inline std::ostream& operator<<(std::ostream& stream, const OutputTree& tree)
{
    for (const std::string& directory : tree.directories)
        stream << "\n  " << directory << "/";
    for (const auto& file : tree.files)
        stream << "\n  " << file.first << " (" << file.second.size() << " bytes)";
    return stream;
}

// The tree of the given files (relative paths with "/"), with every
// directory on their paths.
inline OutputTree tree_of(const std::map<std::string, std::string>& files)
{
    OutputTree tree;
    tree.files = files;
    for (const auto& file : files) {
        for (size_t slash = file.first.find('/'); slash != std::string::npos;
             slash = file.first.find('/', slash + 1))
            tree.directories.insert(file.first.substr(0, slash));
    }
    return tree;
}

// The tree the given entries make, each at output_path_of its name.
inline OutputTree tree_of(const std::vector<PlannedEntry>& entries)
{
    std::map<std::string, std::string> files;
    for (const PlannedEntry& entry : entries)
        files[output_path_of(entry.written.name)] = entry.content;
    return tree_of(files);
}

// The tree found below `folder`. Links and other special files show as one
// extra file "(not regular files)" that lists them, so they never pass for
// what an entry wrote.
OutputTree tree_below(const std::string& folder);

// The same, leaving out what is named in `skip` at the top of `folder`, and
// everything below it (the archive the run read, the output folder).
OutputTree tree_below(const std::string& folder, const std::set<std::string>& skip);

// Runs `options`, then -t, on `archive`: with one worker in a fresh folder
// that already holds a file at the output path of each entry in `existing`,
// where an extraction would ask, and with eight workers in a fresh empty
// folder, where an extraction would write files ahead. Each run must show
// `expected` and leave its folder as it was: no question, no file, no
// folder, nothing left of a temporary file. The Linux build runs with a
// file size limit of 0, so that writing any byte of any file would fail too.
void expect_test_run(const std::string& archive, const std::vector<std::string>& options,
                     const ExpectedRun& expected,
                     const std::vector<PlannedEntry>& existing = {});

} // namespace veqtest
