// Output rates of the decoders on the benchmark content, beside memcpy of
// the same bytes as the ceiling. Every rate counts unpacked bytes per second,
// so the decoders compare directly whatever their compression ratio.
//
// `codec_bench --write-content FILE` writes the content and exits, so that
// other tools (the comparison script) can be timed on the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "codec/inflate_adapters.h"
#include "codec/inflate_stream.h"
#include "codec/lzw.h"
#include "codec/lzw_stream.h"
#include "codec/piece_driver.h"
#include "mixed_content.h"

namespace {

constexpr size_t content_size = 64u << 20;

// The content and its three packed forms, made once on first use.
struct Fixture {
    std::string content = veqbench::make_mixed_content(content_size);
    std::string lzw = veqtest::pack(content, veqtest::Packing::Lzw);
    std::string raw = veqtest::pack(content, veqtest::Packing::RawDeflate);
    std::string wrapped = veqtest::pack(content, veqtest::Packing::ZlibDeflate);
    // Touched once so that page faults are not part of the first timing.
    std::vector<uint8_t> output = std::vector<uint8_t>(content_size, 0);
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

const uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Runs `decode` (returning the count produced) each iteration and reports
// unpacked bytes per second, with the packed size as a fraction of it.
template <typename Decode>
void run_decoder(benchmark::State& state, const std::string& packed, Decode decode)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        int64_t produced = decode(f.output.data());
        benchmark::DoNotOptimize(f.output.data());
        benchmark::ClobberMemory();
        if (produced != static_cast<int64_t>(content_size)) {
            state.SkipWithError("decoder did not reproduce the content");
            return;
        }
    }
    if (memcmp(f.output.data(), f.content.data(), content_size) != 0)
        state.SkipWithError("decoded bytes differ from the content");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content_size));
    state.counters["packed_ratio"] =
        static_cast<double>(packed.size()) / static_cast<double>(content_size);
}

void BM_memcpy(benchmark::State& state)
{
    Fixture& f = fixture();
    run_decoder(state, f.content, [&](uint8_t* out) {
        memcpy(out, f.content.data(), content_size);
        return static_cast<int64_t>(content_size);
    });
}

void BM_lzw_decode(benchmark::State& state)
{
    Fixture& f = fixture();
    run_decoder(state, f.lzw, [&](uint8_t* out) {
        return static_cast<int64_t>(lzw_decode(out, content_size, bytes(f.lzw),
                                               static_cast<uint32_t>(f.lzw.size())));
    });
}

void BM_inflate_raw(benchmark::State& state)
{
    Fixture& f = fixture();
    run_decoder(state, f.raw, [&](uint8_t* out) {
        return static_cast<int64_t>(inflate_raw(bytes(f.raw), static_cast<uint32_t>(f.raw.size()),
                                                out, content_size));
    });
}

void BM_inflate_zlib(benchmark::State& state)
{
    Fixture& f = fixture();
    run_decoder(state, f.wrapped, [&](uint8_t* out) {
        return static_cast<int64_t>(inflate_zlib(bytes(f.wrapped),
                                                 static_cast<uint32_t>(f.wrapped.size()), out,
                                                 content_size));
    });
}

// The streaming decoders as the extraction runs them on a large entry: the
// input in pieces of `piece_size`, the output taken in pieces and copied to
// where the whole-buffer decoders write it (the extraction writes it to a
// file instead).
constexpr uint32_t piece_size = 1u << 20;

void BM_lzw_stream(benchmark::State& state)
{
    Fixture& f = fixture();
    static LzwStream stream;
    if (stream.window == nullptr && !lzw_stream_init(&stream)) {
        state.SkipWithError("out of memory");
        return;
    }
    run_decoder(state, f.lzw, [&](uint8_t* out) {
        lzw_stream_begin(&stream, content_size, f.lzw.size());
        uint64_t produced = 0;
        for (;;) {
            uint64_t from = lzw_stream_input_position(&stream);
            uint32_t available =
                static_cast<uint32_t>(std::min<uint64_t>(piece_size, f.lzw.size() - from));
            LzwStreamStatus status =
                lzw_stream_decode(&stream, bytes(f.lzw) + from, from, available);
            const uint8_t* piece = nullptr;
            uint32_t length = lzw_stream_take_output(&stream, &piece);
            memcpy(out + produced, piece, length);
            produced += length;
            if (status == LzwStreamStatus::finished)
                return static_cast<int64_t>(produced);
        }
    });
}

// Large deflate entries as the extraction decodes them (piece_driver.h):
// the strict decoder first, or zlib alone (`_zlib_stream`) for comparison.
void run_inflate_stream(benchmark::State& state, const std::string& packed, int window_bits,
                        bool strict_first)
{
    static InflateStream inflaters[2] = {{inflate_raw_window_bits}, {inflate_zlib_window_bits}};
    InflateStream& inflater = inflaters[window_bits < 0 ? 0 : 1];
    if (inflate_stream_ready(&inflater) != InflateReady::ready) {
        state.SkipWithError("zlib stream not ready");
        return;
    }
    static std::vector<uint8_t> input(piece_size);
    static std::vector<uint8_t> output(piece_size);
    struct Copy {
        const std::string* packed;
        uint8_t* out;
        uint64_t produced;
    };
    auto read = [](void* context, uint64_t position, uint8_t* buffer, uint32_t length) {
        memcpy(buffer, static_cast<Copy*>(context)->packed->data() + position, length);
        return true;
    };
    auto take = [](void* context, const uint8_t* data, uint32_t length) {
        auto* copy = static_cast<Copy*>(context);
        memcpy(copy->out + copy->produced, data, length);
        copy->produced += length;
    };
    run_decoder(state, packed, [&](uint8_t* out) {
        Copy copy{&packed, out, 0};
        PackedPieces pieces{read, take, &copy, packed.size(), input.data(), output.data(),
                            piece_size};
        return strict_first ? inflate_stream_decode_pieces(&inflater, content_size, pieces)
                            : inflate_stream_zlib_pieces(&inflater, content_size, pieces, 0);
    });
}

void BM_inflate_raw_stream(benchmark::State& state)
{
    run_inflate_stream(state, fixture().raw, inflate_raw_window_bits, true);
}

void BM_inflate_zlib_stream(benchmark::State& state)
{
    run_inflate_stream(state, fixture().wrapped, inflate_zlib_window_bits, true);
}

void BM_inflate_raw_zlib_stream(benchmark::State& state)
{
    run_inflate_stream(state, fixture().raw, inflate_raw_window_bits, false);
}

void BM_inflate_zlib_zlib_stream(benchmark::State& state)
{
    run_inflate_stream(state, fixture().wrapped, inflate_zlib_window_bits, false);
}

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzw_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lzw_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_raw_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_raw_zlib_stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_zlib_zlib_stream)->Unit(benchmark::kMillisecond);

int write_content(const char* path)
{
    std::string content = veqbench::make_mixed_content(content_size);
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        perror(path);
        return 1;
    }
    bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    if (fclose(file) != 0 || !written) {
        perror(path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--write-content") == 0)
        return write_content(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
