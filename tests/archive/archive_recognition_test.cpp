// Whether a file is a VEQ archive at all (looks_like_veq_archive), asked
// before anything is made for a file dropped on the program: every shape the
// reader takes is one, whatever its entries hold, and what is no archive (a
// text, an image, a file too short, an archive whose table is cut off) is
// not. Each case also checks that the file is left at its start and the run
// settings as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"
#include "archive_writer.h"

namespace {

using namespace veqtest;

struct RecognitionFile {
    explicit RecognitionFile(const std::string& bytes) : file(tmpfile())
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        rewind(file);
    }
    ~RecognitionFile() { fclose(file); }
    RecognitionFile(const RecognitionFile&) = delete;
    RecognitionFile& operator=(const RecognitionFile&) = delete;
    FILE* file;
};

bool recognised(const std::string& bytes)
{
    reset_run_settings();
    RecognitionFile archive(bytes);
    const bool answer = looks_like_veq_archive(archive.file);
    EXPECT_EQ(ftell(archive.file), 0);
    const RunSettings untouched{};
    EXPECT_EQ(memcmp(&settings, &untouched, sizeof settings), 0);
    return answer;
}

std::vector<WriterEntry> some_entries()
{
    return {make_entry("docs\\a.txt", "hello"),
            make_entry("b.bin", std::string(3000, 'b'), Packing::ZlibDeflate),
            make_entry("c.txt", "")};
}

TEST(ArchiveRecognition, EveryShapeIsAnArchive)
{
    for (Generation generation : {Generation::New, Generation::Old}) {
        for (bool big_endian : {false, true}) {
            for (bool extra_bytes : {false, true}) {
                if (generation == Generation::Old && extra_bytes)
                    continue;
                for (uint32_t name_field : {128u, 16u}) {
                    ArchiveOptions options =
                        archive_options(generation, big_endian, extra_bytes, name_field);
                    EXPECT_TRUE(recognised(build_archive(some_entries(), options)))
                        << "old " << (generation == Generation::Old) << " big " << big_endian
                        << " extra " << extra_bytes << " field " << name_field;
                    // An empty old-generation archive is its 8-byte trailer,
                    // shorter than the header every run reads first.
                    if (generation == Generation::New) {
                        EXPECT_TRUE(recognised(build_archive({}, options)));
                    }
                }
            }
        }
    }
}

TEST(ArchiveRecognition, WhatIsNoArchive)
{
    const std::string archive = build_archive(some_entries());
    const struct {
        const char* title;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"shorter than a header", "VEQ"},
        {"text", "Notes on the mod.\r\nIt replaces the textures of level one.\r\n"},
        {"image", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(200, '\x7f') +
                      "IEND\xae\x42\x60\x82"},
        {"table cut off", archive.substr(0, archive.size() - 10)},
    };
    for (const auto& file : cases)
        EXPECT_FALSE(recognised(file.bytes)) << file.title;
}

// Still wrapped in XCompress: the run itself says what to do with it.
TEST(ArchiveRecognition, ContainerCountsAsOne)
{
    EXPECT_TRUE(recognised(std::string("\x0f\xf5\x12\xee", 4) + std::string(60, '\0')));
}

} // namespace
