// The packer's decoder trial on streams made to fool it: a stream another
// decoder tried first unpacks to the entry's size is sent to be stored, and
// the index the reader has reached moves only with an entry read as the
// archive's method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_writer.h"
#include "pack/decoder_trial.h"

namespace {

using veqtest::Packing;

struct TrialStep {
    Packing packing;   // how the entry's stream was made
    PackMethod method; // the method the packer meant it to read as
    bool read_as_method;
    int index_after;
};

struct TrialCase {
    const char* name;
    std::vector<TrialStep> steps;
};

const std::string content = "the level script, the level script, the level mesh\n";

TEST(PackDecoderTrial, StreamsAnEarlierDecoderTakesAreStored)
{
    const TrialCase cases[] = {
        // An LZW stream decodes as LZW to the size: a raw deflate archive
        // must not hold it as compressed, and the index stays at LZW.
        {"lzw_stream_in_a_deflate_archive",
         {{Packing::Lzw, PackMethod::raw_deflate, false, 0},
          {Packing::RawDeflate, PackMethod::raw_deflate, true, 1}}},
        // A raw deflate stream is read to the size by raw deflate, tried
        // before zlib-wrapped deflate.
        {"raw_stream_in_a_zlib_archive",
         {{Packing::RawDeflate, PackMethod::zlib_deflate, false, 0},
          {Packing::ZlibDeflate, PackMethod::zlib_deflate, true, 2}}},
        {"lzw_archive",
         {{Packing::Lzw, PackMethod::lzw, true, 0}, {Packing::Lzw, PackMethod::lzw, true, 0}}},
        // Methods mixed in the order the trial moves: each entry its own.
        {"mixed_archive",
         {{Packing::Lzw, PackMethod::lzw, true, 0},
          {Packing::RawDeflate, PackMethod::raw_deflate, true, 1},
          {Packing::ZlibDeflate, PackMethod::zlib_deflate, true, 2}}},
        // Once the trial has passed a method, no entry reads as it again.
        {"lzw_after_deflate",
         {{Packing::RawDeflate, PackMethod::raw_deflate, true, 1},
          {Packing::Lzw, PackMethod::lzw, false, 1}}},
    };
    for (const TrialCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrialKeeper trial;
        for (const TrialStep& step : c.steps) {
            std::string packed = veqtest::pack(content, step.packing);
            ByteSource source;
            source.data = reinterpret_cast<const uint8_t*>(packed.data());
            source.length = packed.size();
            EXPECT_EQ(trial.reads_as_method(source, static_cast<uint32_t>(content.size()),
                                            step.method),
                      step.read_as_method);
            EXPECT_EQ(trial.decoder_index(), step.index_after);
        }
    }
}

} // namespace
