// The library's archive reader (see veq.h).
//
// The table is read whole when the archive opens, before any entry's data:
// on some systems a read at an offset moves the position a stream shares
// with its descriptor, so the walk and the data reads must not interleave.
#include "archive/veq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_decoding.h"
#include "archive/read_errors.h"
#include "platform/platform.h"

namespace veq {

namespace {

Error make_error(ErrorKind kind, std::string message, uint64_t position)
{
    Error error;
    error.kind = kind;
    error.message = std::move(message);
    error.position = position;
    return error;
}

Error system_error(int error_number, uint64_t position)
{
    return make_error(ErrorKind::system_error, strerror(error_number), position);
}

Error incomplete_input(uint32_t missing_bytes, uint64_t position)
{
    return make_error(ErrorKind::incomplete_input, incomplete_input_message(missing_bytes),
                      position);
}

Error shape_error(const ShapeReading& reading)
{
    switch (reading.status) {
    case ShapeReading::container:
        return make_error(ErrorKind::container, container_message, 0);
    case ShapeReading::incomplete_input:
        return incomplete_input(reading.missing_bytes, 0);
    case ShapeReading::system_error:
        return system_error(reading.error_number, 0);
    case ShapeReading::read:
        break;
    }
    return Error();
}

Error table_error_of(const TableError& error, uint64_t position)
{
    if (error.kind == TableError::incomplete_input)
        return incomplete_input(error.value, position);
    return make_error(ErrorKind::name_too_long, name_too_long_message(error.value), position);
}

constexpr uint32_t table_read_size = uint32_t{64} << 10;

// Where in the archive the walk through `source` stands: the stream's
// position less what the buffer holds and the walk has not taken.
uint64_t table_position(const TableSource& source)
{
    int64_t read = platform_tell64(source.file);
    uint64_t waiting = source.end - source.start;
    return read < 0 || static_cast<uint64_t>(read) < waiting ? 0 : read - waiting;
}

// Bytes of `length` at `offset` the archive lacks.
uint32_t missing_from(uint64_t archive_size, uint32_t offset, uint32_t length)
{
    uint64_t available = archive_size > offset ? archive_size - offset : 0;
    return length > available ? length - static_cast<uint32_t>(available) : 0;
}

// The caller's sink behind the piece decoders' one, which cannot stop: once
// it has refused, the rest of the entry is dropped.
struct SinkBridge {
    const Sink* sink;
    bool refused = false;

    static void take(void* context, const uint8_t* data, uint32_t length)
    {
        auto* bridge = static_cast<SinkBridge*>(context);
        if (!bridge->refused && !(*bridge->sink)(data, length))
            bridge->refused = true;
    }
};

} // namespace

struct ArchiveReader::State {
    ~State()
    {
        piece_decoder_release(&decoder);
        if (file != nullptr)
            fclose(file);
    }

    FILE* file = nullptr;
    int fd = -1;
    uint64_t size = 0;
    ReadOptions options;
    Shape shape;
    std::vector<Entry> entries;
    Error table_error;

    // The trial in table order: entries before `tried` that enter it have
    // their winning decoder in `winner`; `decoder_index` is where it stands.
    PieceDecoder decoder;
    size_t tried = 0;
    int decoder_index = lzw_decoder;
    std::vector<int> winner;

    ByteSource stored_bytes(const Entry& entry) const
    {
        ByteSource source;
        source.fd = fd;
        source.offset = entry.offset;
        source.length = entry.compressed ? entry.packed_size : entry.size;
        return source;
    }

    Error trial_through(size_t index);
    Error copy_stored(const Entry& entry, const Sink& sink);
};

// Runs the trial over every entry up to `index` that has not met it yet,
// as an extraction meets them; a failure is the error that ends unveq's
// run at that entry.
Error ArchiveReader::State::trial_through(size_t index)
{
    for (; tried <= index; ++tried) {
        const Entry& entry = entries[tried];
        if (!entry.enters_trial)
            continue;
        ByteSource packed = stored_bytes(entry);
        PackTrial trial;
        if (!trial_entry(&decoder, decoder_index, packed, entry.size, nullptr, &trial))
            return system_error(ENOMEM, entry.offset);
        if (trial.outcome.stopped)
            return incomplete_input(missing_from(size, entry.offset, entry.packed_size),
                                    entry.offset);
        if (!trial.outcome.decoded)
            return make_error(ErrorKind::wrong_size,
                              wrong_size_message(trial.outcome.produced, entry.size),
                              entry.offset);
        decoder_index = trial.outcome.decoder_index;
        winner[tried] = trial.outcome.zlib_took_tie ? zlib_decoder : decoder_index;
    }
    return Error();
}

Error ArchiveReader::State::copy_stored(const Entry& entry, const Sink& sink)
{
    uint32_t missing = missing_from(size, entry.offset, entry.size);
    if (missing != 0)
        return incomplete_input(missing, entry.offset);
    if (!piece_decoder_ready(&decoder))
        return system_error(ENOMEM, entry.offset);
    ByteSource source = stored_bytes(entry);
    for (uint64_t at = 0; at < source.length; at += piece_decoder_buffer_size) {
        uint32_t piece = static_cast<uint32_t>(
            std::min<uint64_t>(piece_decoder_buffer_size, source.length - at));
        uint32_t got = read_source(source, at, decoder.input, piece);
        if (got != piece)
            return incomplete_input(static_cast<uint32_t>(source.length - at - got),
                                    entry.offset);
        if (!sink(decoder.input, piece))
            return make_error(ErrorKind::sink_refused, "the sink refused the entry",
                              entry.offset + at);
    }
    return Error();
}

ArchiveReader::ArchiveReader() : state_(new State) {}

ArchiveReader::~ArchiveReader() = default;

Error ArchiveReader::open(const std::string& path, const ReadOptions& options)
{
    FILE* file = platform_open_archive(path.c_str());
    if (file == nullptr) {
        state_.reset(new State);
        return make_error(ErrorKind::cannot_open, strerror(errno), 0);
    }
    return open(file, options);
}

Error ArchiveReader::open(FILE* file, const ReadOptions& options)
{
    state_.reset(new State);
    State& state = *state_;
    state.options = options;
    state.file = file;
    state.fd = platform_file_descriptor(state.file);
    int64_t size = platform_file_size(state.file);
    if (size < 0)
        return system_error(errno, 0);
    state.size = static_cast<uint64_t>(size);

    ShapeReading reading = read_archive_shape(state.file, options.format_mode);
    if (reading.status != ShapeReading::read)
        return shape_error(reading);
    const ArchiveShape& shape = reading.shape;
    state.shape.old_generation = shape.old_generation;
    state.shape.big_endian = shape.big_endian;
    state.shape.extra_byte_layout = shape.extra_byte_layout;
    state.shape.name_field_length = shape.name_field_length;
    state.shape.entry_count = reading.layout.entry_count;
    state.shape.table_offset = reading.layout.table_offset;

    const char* pattern = options.name_pattern.empty() ? nullptr : options.name_pattern.c_str();
    // The table in large reads; nothing else is read from the stream.
    std::vector<uint8_t> table_bytes(table_read_size);
    TableSource source{state.file, table_bytes.data(), table_read_size};
    for (uint32_t index = 0; index < reading.layout.entry_count; ++index) {
        uint64_t position = table_position(source);
        TableEntry read;
        TableError error;
        if (!read_table_entry(&source, shape, &read, &error)) {
            state.table_error = table_error_of(error, position);
            break;
        }
        Entry entry;
        entry.index = index;
        entry.name = read.name;
        entry.offset = read.record.offset;
        entry.packed_size = read.record.packed_size;
        entry.size = read.record.size;
        entry.compressed = read.record.compressed != 0;
        entry.marker = read.marker;
        entry.listed = entry_is_listed(read, pattern);
        entry.enters_trial = entry_enters_trial(read, pattern);
        state.entries.push_back(std::move(entry));
    }
    state.winner.assign(state.entries.size(), lzw_decoder);
    return Error();
}

const Shape& ArchiveReader::shape() const
{
    return state_->shape;
}

size_t ArchiveReader::entry_count() const
{
    return state_->entries.size();
}

const Entry& ArchiveReader::entry(size_t index) const
{
    return state_->entries.at(index);
}

const Error& ArchiveReader::table_error() const
{
    return state_->table_error;
}

Error ArchiveReader::decode(size_t index, const Sink& sink)
{
    State& state = *state_;
    const Entry& entry = state.entries.at(index);
    if (!entry.listed || entry.marker != 0)
        return make_error(ErrorKind::not_decodable, "the entry is not extracted", entry.offset);
    if (!entry.compressed)
        return state.copy_stored(entry, sink);
    Error error = state.trial_through(index);
    if (error)
        return error;
    SinkBridge bridge{&sink};
    OutputSink output{&SinkBridge::take, &bridge};
    DecodeResult result;
    if (!decode_entry(&state.decoder, state.winner[index], state.stored_bytes(entry), entry.size,
                      nullptr, &result, &output))
        return system_error(ENOMEM, entry.offset);
    if (result.read_failed)
        return incomplete_input(missing_from(state.size, entry.offset, entry.packed_size),
                                entry.offset);
    if (bridge.refused)
        return make_error(ErrorKind::sink_refused, "the sink refused the entry", entry.offset);
    return Error();
}

} // namespace veq
