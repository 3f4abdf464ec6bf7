// web_test_archives: writes the archives the browser tests open, with the
// test-side archive writer, into the folder given:
//
//   <generation>-<order>-<layout>-<packing>.veq
//                      every generation, byte order, entry layout and
//                      packing, with text, binary, empty and nested entries;
//                      a few also carry an entry over the 4 MiB line above
//                      which entries are decoded in pieces
//   forward.veq        stored, LZW, raw and zlib-wrapped entries in the order
//                      the decoder trial moves through them, and a PNG
//   hostile.veq        names that reach outside the output folder, name
//                      devices or streams, or hold characters Windows
//                      refuses, and one name twice
//   truncated.veq      forward.veq cut inside its table
//   undecodable.veq    a compressed entry no decoder unpacks
//   names.veq          names the page must save without losing one: an
//                      empty rewritten path, a trailing separator, and pairs
//                      that differ only in case or in Unicode form
//   previews.veq       tiny files of each kind the page previews itself:
//                      DDS (BC1, BC7), TGA (grey, and run-length coded colour),
//                      PPM, WAV, UTF-16 text, and bytes for the hex view
//   count-above-limit.veq  a little-endian header that counts 70,000 entries,
//                      which the tool takes for a big-endian count
//   many.veq           100,000 small entries in 1,000 folders, new
//                      generation, big-endian: a count above 65,535, which
//                      detection takes for the old generation and -M reads
//
// With --sparse it writes only sparse.veq: an old-generation archive of
// 2.5 GiB, most of it a hole, whose table (at the end, as in that
// generation) and one small entry lie past 2 GiB, whose one large entry is
// 600 MiB of the hole's zeros, and whose folder "hole" holds 40 entries of
// 3 MiB of them, which the page reads and hands on as bytes: 120 MiB, more
// than it lets its page hold at once. The file takes a few kilobytes of
// disk.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace {

namespace fs = std::filesystem;
using veqtest::ArchiveOptions;
using veqtest::Generation;
using veqtest::Packing;
using veqtest::WriterEntry;

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fprintf(stderr, "web_test_archives: cannot write %s\n", path.string().c_str());
        exit(1);
    }
}

// Text that compresses, different for each seed.
std::string text_content(int seed, size_t length)
{
    static const char* const words[] = {"archive", "entry", "texture", "level", "sound",
                                        "model", "shader", "script", "table", "name"};
    std::string text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 10];
        text += (state >> 8) % 7 == 0 ? '\n' : ' ';
    }
    text.resize(length);
    return text;
}

std::string binary_content(int seed, size_t length)
{
    std::string bytes(length, '\0');
    unsigned state = static_cast<unsigned>(seed) + 7;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

struct Variant {
    Generation generation;
    bool big_endian;
    bool extra_byte_or_short_names; // new: marker byte; old: 16-byte names
};

std::string variant_name(const Variant& variant, Packing packing)
{
    static const char* const packings[] = {"stored", "lzw", "raw", "zlib"};
    bool is_new = variant.generation == Generation::New;
    std::string layout = is_new ? (variant.extra_byte_or_short_names ? "extra" : "plain")
                                : (variant.extra_byte_or_short_names ? "short" : "wide");
    return std::string(is_new ? "new" : "old") + (variant.big_endian ? "-be-" : "-le-") + layout +
           "-" + packings[static_cast<int>(packing)] + ".veq";
}

// Names fit the 16-byte field of the short-name layout (15 bytes and the
// NUL it may end with).
std::vector<WriterEntry> variant_entries(const Variant& variant, Packing packing, bool large)
{
    std::vector<WriterEntry> entries;
    entries.push_back(veqtest::make_entry("docs\\read.txt", text_content(1, 1500), packing));
    entries.push_back(veqtest::make_entry("bin/a.dat", binary_content(2, 3000), packing));
    entries.push_back(veqtest::make_entry("empty.txt", "", Packing::Stored));
    entries.push_back(veqtest::make_entry("d\\e\\f\\x.lua", text_content(3, 20000), packing));
    if (variant.generation == Generation::New && variant.extra_byte_or_short_names) {
        WriterEntry marked = veqtest::make_entry("marked.bin", text_content(4, 100), packing);
        marked.marker = 1;
        entries.push_back(marked);
    }
    if (large)
        entries.push_back(veqtest::make_entry("big\\large.txt", text_content(5, 5u << 20), packing));
    entries.push_back(veqtest::make_entry("z.txt", text_content(6, 10), packing));
    return entries;
}

void write_variants(const fs::path& folder)
{
    const Packing packings[] = {Packing::Stored, Packing::Lzw, Packing::RawDeflate,
                                Packing::ZlibDeflate};
    for (Generation generation : {Generation::New, Generation::Old}) {
        for (bool big_endian : {false, true}) {
            for (bool layout : {false, true}) {
                Variant variant{generation, big_endian, layout};
                for (Packing packing : packings) {
                    // The large entry where it costs little: one archive of
                    // each packing.
                    bool large = !layout && big_endian == (generation == Generation::Old);
                    ArchiveOptions options;
                    options.generation = generation;
                    options.big_endian = big_endian;
                    if (generation == Generation::New)
                        options.extra_byte_layout = layout;
                    else
                        options.old_name_field = layout ? 16 : 128;
                    write_file(folder / variant_name(variant, packing),
                               veqtest::build_archive(variant_entries(variant, packing, large),
                                                      options));
                }
            }
        }
    }
}

// A PNG of one pixel, for the page's image preview.
std::string one_pixel_png()
{
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
        "\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41"
        "\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00"
        "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    return std::string(bytes, sizeof bytes - 1);
}

std::string forward_archive()
{
    std::vector<WriterEntry> entries = {
        veqtest::make_entry("a/stored.txt", text_content(10, 700), Packing::Stored),
        veqtest::make_entry("a/lzw1.txt", text_content(11, 9000), Packing::Lzw),
        veqtest::make_entry("b/lzw2.bin", binary_content(12, 4000), Packing::Lzw),
        veqtest::make_entry("b/raw1.txt", text_content(13, 12000), Packing::RawDeflate),
        veqtest::make_entry("c\\stored2.dds", binary_content(14, 2048), Packing::Stored),
        veqtest::make_entry("c\\pixel.png", one_pixel_png(), Packing::Stored),
        veqtest::make_entry("c\\raw2.txt", text_content(15, 300), Packing::RawDeflate),
        veqtest::make_entry("c\\zlib1.txt", text_content(16, 50000), Packing::ZlibDeflate),
        veqtest::make_entry("ABC.TXT", text_content(17, 64), Packing::ZlibDeflate),
        veqtest::make_entry("xab", text_content(18, 64), Packing::Stored),
        veqtest::make_entry("aab", text_content(19, 64), Packing::ZlibDeflate),
    };
    return veqtest::build_archive(entries);
}

std::string hostile_archive()
{
    const char* const names[] = {
        "..\\..\\evil1.txt",      "/etc/evil2.txt",     "C:\\Windows\\evil3.txt",
        "a/../../evil4.txt",      "CON.txt",            "x\\aux.dds",
        "name.txt:stream",        "trail. ",            "dir.\\in.txt",
        "q?u*e<s>t|i\"on.txt",    "ctl\x01" "char.txt", "ok\\plain.txt",
        "dup.txt",                "dup.txt",
    };
    std::vector<WriterEntry> entries;
    int seed = 30;
    for (const char* name : names)
        entries.push_back(veqtest::make_entry(name, text_content(seed++, 200), Packing::Stored));
    return veqtest::build_archive(entries);
}

// Names the page must save without losing any: one whose rewritten path is
// empty, one that ends in a separator, and pairs that a case-blind or
// Unicode-normalising file system takes for one name.
std::string colliding_names_archive()
{
    const char* const names[] = {
        "..",        "a\\",      "caf\xc3\xa9.txt", "cafe\xcc\x81.txt",
        "CASE.txt",  "case.txt", "ok\\plain.txt",
    };
    std::vector<WriterEntry> entries;
    int seed = 60;
    for (const char* name : names)
        entries.push_back(veqtest::make_entry(name, text_content(seed++, 120), Packing::Stored));
    return veqtest::build_archive(entries);
}

void put_le32(std::string& bytes, size_t at, uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        bytes[at + index] = static_cast<char>(value >> (8 * index));
}

// A 4 x 4 DDS of one BC1 block: colour 0 pure red, colour 1 pure blue, and
// the rows use the codes 0, 1, 2 and 3 in turn.
std::string bc1_dds()
{
    std::string bytes(128, '\0');
    bytes.replace(0, 4, "DDS ");
    put_le32(bytes, 4, 124);
    put_le32(bytes, 8, 0x1007);  // caps, height, width, pixel format
    put_le32(bytes, 12, 4);      // height
    put_le32(bytes, 16, 4);      // width
    put_le32(bytes, 76, 32);     // pixel format size
    put_le32(bytes, 80, 4);      // a four-character code
    bytes.replace(84, 4, "DXT1");
    put_le32(bytes, 108, 0x1000); // a texture
    const unsigned char block[] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    bytes.append(reinterpret_cast<const char*>(block), sizeof block);
    return bytes;
}

// The bits of a BC7 block, lowest first.
struct BlockBits {
    unsigned char bytes[16] = {};
    int position = 0;
    void put(uint32_t value, int bits)
    {
        for (int bit = 0; bit < bits; ++bit, ++position)
            bytes[position / 8] |= static_cast<unsigned char>(((value >> bit) & 1) << (position % 8));
    }
};

// An 8 x 4 DDS with the DX10 header (DXGI_FORMAT_BC7_UNORM) of two BC7
// blocks: a mode 6 block of two opaque colours, (255, 1, 129) and
// (1, 255, 1), the second at pixel (1, 0) alone; and a block of no mode,
// transparent black.
std::string bc7_dds()
{
    std::string bytes(148, '\0');
    bytes.replace(0, 4, "DDS ");
    put_le32(bytes, 4, 124);
    put_le32(bytes, 8, 0x1007);
    put_le32(bytes, 12, 4);
    put_le32(bytes, 16, 8);
    put_le32(bytes, 76, 32);
    put_le32(bytes, 80, 4);
    bytes.replace(84, 4, "DX10");
    put_le32(bytes, 108, 0x1000);
    put_le32(bytes, 128, 98); // BC7_UNORM
    put_le32(bytes, 132, 3);  // a 2D texture
    put_le32(bytes, 140, 1);  // one of them
    BlockBits block;
    block.put(1 << 6, 7);
    for (uint32_t value : {127, 0, 0, 127, 64, 0, 127, 127}) // red, green, blue, alpha
        block.put(value, 7);
    block.put(1, 1); // p-bits
    block.put(1, 1);
    block.put(0, 3);  // pixel 0, the anchor
    block.put(15, 4); // pixel 1
    for (int pixel = 2; pixel < 16; ++pixel)
        block.put(0, 4);
    bytes.append(reinterpret_cast<const char*>(block.bytes), sizeof block.bytes);
    bytes.append(16, '\0');
    return bytes;
}

std::string tga(unsigned char type, unsigned char depth, unsigned char descriptor, uint16_t width,
                uint16_t height, const std::string& pixels)
{
    std::string bytes(18, '\0');
    bytes[2] = static_cast<char>(type);
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = static_cast<char>(depth);
    bytes[17] = static_cast<char>(descriptor);
    return bytes + pixels;
}

// A WAV of 8 samples, 8-bit mono at 8 kHz.
std::string tiny_wav()
{
    std::string bytes("RIFF\0\0\0\0WAVEfmt ", 16);
    bytes += std::string("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 20);
    bytes += std::string("data\x08\0\0\0", 8);
    bytes += std::string("\x80\xff\x80\x00\x80\xff\x80\x00", 8);
    put_le32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    return bytes;
}

std::string previews_archive()
{
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    std::vector<WriterEntry> entries = {
        veqtest::make_entry("tex\\bc1.dds", bc1_dds(), Packing::Stored),
        veqtest::make_entry("tex\\bc7.dds", bc7_dds(), Packing::Stored),
        veqtest::make_entry("tex\\grey.tga", tga(3, 8, 0, 2, 2, std::string("\x0a\x14\x1e\x28", 4)),
                            Packing::Stored),
        // One run of two green pixels (blue, green, red), top row first.
        veqtest::make_entry("tex\\rle.tga", tga(10, 24, 0x20, 2, 1, std::string("\x81\x00\xff\x00", 4)),
                            Packing::ZlibDeflate),
        veqtest::make_entry("tex\\two.ppm", std::string("P6\n# two\n2 1\n255\n\xff\0\0\0\0\xff", 23),
                            Packing::Stored),
        veqtest::make_entry("snd\\beep.wav", tiny_wav(), Packing::Stored),
        veqtest::make_entry("docs\\wide.txt", std::string("\xff\xfeh\0\xe9\0l\0l\0o\0", 12), Packing::Stored),
        // Packed as the entry before it: the decoder trial only moves forward.
        veqtest::make_entry("bin\\every.bin", every_byte, Packing::ZlibDeflate),
    };
    return veqtest::build_archive(entries);
}

std::string many_entries_archive()
{
    std::vector<WriterEntry> entries;
    entries.reserve(100000);
    char name[64];
    for (int index = 0; index < 100000; ++index) {
        snprintf(name, sizeof name, "level%02d\\part%03d\\file%05d.txt", index / 10000, index / 100 % 100,
                 index);
        entries.push_back(veqtest::make_entry(name, std::to_string(index), Packing::Stored));
    }
    ArchiveOptions options;
    options.big_endian = true;
    return veqtest::build_archive(entries, options);
}

std::string undecodable_archive()
{
    std::vector<WriterEntry> entries = {
        veqtest::make_entry("first.txt", text_content(40, 500), Packing::Stored),
    };
    WriterEntry broken;
    broken.name = "broken.bin";
    broken.data = binary_content(41, 600);
    broken.packed_size = 600;
    broken.size = 4096;
    broken.compressed = 1;
    entries.push_back(broken);
    entries.push_back(veqtest::make_entry("after.txt", text_content(42, 50), Packing::Stored));
    return veqtest::build_archive(entries);
}

// The old generation finds its table through the last 8 bytes, so the table
// can sit at the end of a file of any size: the archive is built small and
// its table moved to `table_position`, with a hole before it.
void write_sparse(const fs::path& path)
{
    constexpr uint64_t table_position = (uint64_t{5} << 29) - 4096; // 2.5 GiB - 4 KiB
    constexpr uint32_t large_offset = 1u << 28;                      // 256 MiB, in the hole
    constexpr uint32_t large_size = 600u << 20;
    const std::string far_text = text_content(50, 1000);
    const uint32_t far_offset = static_cast<uint32_t>(table_position - far_text.size());

    std::vector<WriterEntry> entries;
    entries.push_back(veqtest::make_entry("near.txt", text_content(51, 100), Packing::Stored));
    WriterEntry large;
    large.name = "zeros\\large.bin";
    large.size = large.packed_size = large_size;
    large.offset_override = large_offset;
    entries.push_back(large);
    WriterEntry far = veqtest::make_entry("far\\past-2gib.txt", "", Packing::Stored);
    far.size = far.packed_size = static_cast<uint32_t>(far_text.size());
    far.offset_override = far_offset;
    entries.push_back(far);
    constexpr uint32_t hole_piece_size = 3u << 20;
    for (uint32_t piece = 0; piece < 40; ++piece) {
        char name[32];
        snprintf(name, sizeof name, "hole\\piece%02u.bin", piece);
        WriterEntry zeros;
        zeros.name = name;
        zeros.size = zeros.packed_size = hole_piece_size;
        zeros.offset_override = large_offset + large_size + piece * hole_piece_size;
        entries.push_back(zeros);
    }

    ArchiveOptions options;
    options.generation = Generation::Old;
    std::string archive = veqtest::build_archive(entries, options);
    std::string near_data = entries[0].data;
    std::string table_and_trailer = archive.substr(near_data.size());

    write_file(path, near_data);
    fs::resize_file(path, table_position);
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(far_offset));
    out.write(far_text.data(), static_cast<std::streamsize>(far_text.size()));
    out.write(table_and_trailer.data(), static_cast<std::streamsize>(table_and_trailer.size()));
    if (!out) {
        fprintf(stderr, "web_test_archives: cannot write %s\n", path.string().c_str());
        exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool sparse = argc == 3 && std::string(argv[1]) == "--sparse";
    // An option it does not know (--help) is no folder to fill.
    if ((argc != 2 && !sparse) || argv[argc - 1][0] == '-') {
        fprintf(stderr, "usage: web_test_archives [--sparse] <folder>\n");
        return 2;
    }
    fs::path folder = argv[argc - 1];
    fs::create_directories(folder);
    if (sparse) {
        write_sparse(folder / "sparse.veq");
        return 0;
    }
    write_variants(folder);
    std::string forward = forward_archive();
    write_file(folder / "forward.veq", forward);
    write_file(folder / "truncated.veq", forward.substr(0, forward.size() - 30));
    write_file(folder / "hostile.veq", hostile_archive());
    write_file(folder / "undecodable.veq", undecodable_archive());
    write_file(folder / "names.veq", colliding_names_archive());
    write_file(folder / "many.veq", many_entries_archive());
    write_file(folder / "previews.veq", previews_archive());
    ArchiveOptions big_count;
    big_count.count_override = 70000;
    write_file(folder / "count-above-limit.veq",
               veqtest::build_archive({veqtest::make_entry("one.txt", "one")}, big_count));
    return 0;
}
