// One deflate stream decoded by several threads (see parallel_inflate.h).
//
// Two kinds of work go to the helpers. A chunk's speculation: find a block
// start, decode from it with the window unknown into 16-bit output. And,
// once the calling thread has confirmed the chunk and knows its window (the
// last 32 KiB before it, worked out from the chunk before: only its last
// 32 KiB of output need their markers replaced for that), the chunk's
// resolution: every marker replaced, the output made bytes. The helpers are
// the run's pool (InflateHelpers), shared by every stream being decoded, and
// take resolutions first. The calling thread confirms chunks in order,
// hands the resolved ones on in order, resolves a chunk itself rather than
// wait, and decodes a chunk no helper has taken yet itself, with the window
// it knows, which is faster than any helper could.
//
// Memory: each chunk in flight has a slot (its packed bytes, 16-bit output
// and byte output; their room is reserved, but only what a chunk produces
// is touched); a stream takes its slots from the pool's when it starts, so
// a chunk is in flight only in a slot. The calling thread's own decoding
// has a byte buffer of the same room.
#include "codec/parallel_inflate.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <zlib.h>

#include "codec/block_start_search.h"
#include "codec/inflate_adapters.h"
#include "codec/span_inflate.h"
#include "output/start_threads.h"

namespace {

// Output room per chunk, and where a decoding stops at the next block end
// if it has not reached the next chunk yet; chunks are cut so that their
// output is well below that.
constexpr size_t chunk_room = size_t{1} << 20;
constexpr size_t chunk_soft_output = size_t{3} << 18;
constexpr uint64_t chunk_expected_output = uint64_t{1} << 19;
// Packed bytes read past a chunk's end: a decoding goes on to the block end
// that follows it. After a longer block, the calling thread decodes alone.
constexpr uint32_t chunk_overrun = 256u << 10;
// Streams below this many packed bytes are decoded by one thread.
constexpr uint64_t least_parallel_packed = uint64_t{16} << 20;
constexpr uint32_t least_chunk_bytes = 64u << 10;
// Streams that inflate to more than this many times their size are decoded
// by one thread: long matches make the strict decoder fast on them (text at
// 1.3 GB/s and more), while a helper's work per byte (16-bit output, its
// markers replaced) is about the same whatever the data, so the threads win
// nothing there. Below it (binary data, 300 to 500 MB/s on one thread)
// they do.
constexpr uint64_t most_split_ratio = 3;

enum class SlotState {
    free,        // no chunk, or one done with
    speculating, // a helper decodes it
    speculated,  // decoded (or not: see usable), waiting for the calling thread
    confirmed,   // its window is known: to be resolved
    resolving,
    resolved,    // bytes ready to be handed on
};

struct Slot {
    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint16_t[]> values; // span_window + room + span_slack
    std::unique_ptr<uint8_t[]> bytes;   // span_window + room + span_slack: the
                                        // output as bytes from span_window on
    std::unique_ptr<BlockCodes> codes;
    bool ready() const { return input && values && bytes && codes; }
    size_t chunk = SIZE_MAX;
    SlotState state = SlotState::free;
    bool usable = false;    // speculated from start_bit to a block end
    uint64_t start_bit = 0; // within the data
    SpanResult result;
    uint8_t window[span_window]; // the window before the chunk, at its end
    uint32_t window_length = 0;
    bool resolved_well = false;  // no marker before the stream's start
};

struct Run;

} // namespace

// What the helpers share: the streams being decoded, under one lock.
struct InflateHelpers::Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Run*> runs;
    std::vector<std::thread> threads;
    unsigned thread_count = 0;
    unsigned free_slots = 0;
    bool closing = false;

    // What each helper thread runs until the pool closes: chunks to
    // resolve first, as they let the calling threads hand on, then chunks
    // to speculate on.
    void help();
};

namespace {

struct Run {
    explicit Run(InflateHelpers::Pool& shared) : pool(shared), mutex(shared.mutex), changed(shared.changed) {}
    InflateHelpers::Pool& pool;
    bool zlib_wrapped;
    uint32_t capacity;
    const PackedPieces* pieces;
    uint32_t chunk_bytes;
    size_t chunk_count;
    uint32_t input_room; // packed bytes a slot holds
    size_t room;         // output a chunk may have: chunk_room, or less for a small stream
    size_t soft_output;  // where a decoding stops at the next block end

    // The pool's: one lock for every stream its helpers work on.
    std::mutex& mutex;
    std::condition_variable& changed;
    unsigned at_work = 0;  // helpers working on this stream's chunks
    size_t next_claim = 1; // the next chunk a helper speculates on (the first is the caller's)
    size_t released = 1;   // chunks before it are done with and their slots free
    bool stopping = false;
    std::vector<Slot> slots;
    std::deque<Slot*> to_resolve;

    // The calling thread's side.
    std::deque<Slot*> pending; // confirmed chunks not handed on yet, in order
    std::unique_ptr<uint8_t[]> own_input;
    std::unique_ptr<uint8_t[]> own_output; // span_window + room + span_slack bytes
    std::unique_ptr<BlockCodes> own_codes;
    uint8_t window[span_window]; // the last window_length bytes of output, at its end
    uint32_t window_length = 0;
    uint64_t handed_on = 0;
    uint32_t adler = 1;
};

uint64_t chunk_first_bit(const Run& run, size_t chunk)
{
    return 8 * uint64_t{run.chunk_bytes} * chunk;
}

Slot& slot_of(Run& run, size_t chunk)
{
    return run.slots[chunk % run.slots.size()];
}

// Reads the packed bytes [first, first + *length) clipped to the data.
bool peek(const Run& run, uint64_t first, uint8_t* buffer, uint32_t* length)
{
    const PackedPieces& pieces = *run.pieces;
    if (first >= pieces.packed_length)
        return false;
    *length = static_cast<uint32_t>(std::min<uint64_t>(*length, pieces.packed_length - first));
    return pieces.peek(pieces.context, first, buffer, *length);
}

// --- the work ----------------------------------------------------------------------

// Looks for a block start in the chunk and decodes from the first one at
// which a decoding reaches the next chunk.
void speculate(const Run& run, Slot& slot, size_t chunk)
{
    slot.usable = false;
    if (!slot.ready())
        return;
    uint64_t first_byte = chunk_first_bit(run, chunk) / 8;
    uint32_t length = run.input_room;
    if (!peek(run, first_byte, slot.input.get(), &length))
        return;
    SpanJob job{slot.input.get(), length, 0, 8 * uint64_t{run.chunk_bytes}, UINT64_MAX,
                run.soft_output, run.room};
    uint64_t search_end = std::min<uint64_t>(job.stop_bit, 8 * uint64_t{length});
    for (uint64_t from = 0; from < search_end;) {
        uint64_t candidate =
            find_block_start(slot.input.get(), length, from, search_end, slot.codes.get());
        if (candidate == UINT64_MAX)
            return;
        job.start_bit = candidate;
        slot.result = span_inflate_marked(job, slot.codes.get(), slot.values.get());
        if (slot.result.end != SpanEnd::refused) {
            slot.usable = true;
            slot.start_bit = 8 * first_byte + candidate;
            slot.result.end_bit += 8 * first_byte;
            return;
        }
        from = candidate + 1;
    }
}

// Replaces `count` values from `values` with bytes from the window before
// them (window_length bytes at the end of `window`). False when a marker
// reaches before them. Markers are few even where they reach far into a
// chunk: groups of values without one are narrowed at once.
bool resolve_values(const uint16_t* values, size_t count, const uint8_t* window,
                    uint32_t window_length, uint8_t* bytes)
{
    constexpr size_t group = 16;
    uint32_t earliest = span_window - window_length;
    // Without branches: where bytes and markers mix, which one comes next
    // cannot be guessed.
    auto resolve_one = [&](size_t index) {
        uint32_t value = values[index];
        uint32_t place = (value - span_marker) & (span_window - 1);
        uint8_t from_window = window[place];
        bool is_byte = value < span_marker;
        bytes[index] = is_byte ? static_cast<uint8_t>(value) : from_window;
        return is_byte | (place >= earliest);
    };
    bool well = true;
    size_t index = 0;
    for (; index + group <= count; index += group) {
        uint16_t any = 0;
        for (size_t k = 0; k < group; ++k)
            any |= values[index + k];
        if (any < span_marker) {
            for (size_t k = 0; k < group; ++k)
                bytes[index + k] = static_cast<uint8_t>(values[index + k]);
            continue;
        }
        for (size_t k = 0; k < group; ++k)
            well &= resolve_one(index + k);
    }
    for (; index < count; ++index)
        well &= resolve_one(index);
    return well;
}

void resolve(Slot& slot)
{
    slot.resolved_well = resolve_values(slot.values.get() + span_window, slot.result.produced,
                                        slot.window, slot.window_length,
                                        slot.bytes.get() + span_window);
}

// Whether a helper may take the chunk after the last one taken.
bool claimable(const Run& run)
{
    return run.next_claim < run.chunk_count && run.next_claim < run.released + run.slots.size();
}

} // namespace

void InflateHelpers::Pool::help()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (closing)
            return;
        Run* run = nullptr;
        for (Run* candidate : runs)
            if (!candidate->stopping && !candidate->to_resolve.empty()) {
                run = candidate;
                break;
            }
        if (run != nullptr) {
            Slot* slot = run->to_resolve.front();
            run->to_resolve.pop_front();
            slot->state = SlotState::resolving;
            ++run->at_work;
            lock.unlock();
            resolve(*slot);
            lock.lock();
            slot->state = SlotState::resolved;
            --run->at_work;
            changed.notify_all();
            continue;
        }
        for (Run* candidate : runs)
            if (!candidate->stopping && claimable(*candidate)) {
                run = candidate;
                break;
            }
        if (run == nullptr) {
            changed.wait(lock);
            continue;
        }
        size_t chunk = run->next_claim++;
        Slot& slot = slot_of(*run, chunk);
        slot.chunk = chunk;
        slot.state = SlotState::speculating;
        ++run->at_work;
        lock.unlock();
        speculate(*run, slot, chunk);
        lock.lock();
        slot.state = SlotState::speculated;
        --run->at_work;
        changed.notify_all();
    }
}

namespace {

// --- the calling thread ------------------------------------------------------------

bool hand_on(Run& run, const uint8_t* data, size_t length)
{
    if (length > run.capacity - run.handed_on)
        return false;
    const PackedPieces& pieces = *run.pieces;
    if (run.zlib_wrapped)
        run.adler = static_cast<uint32_t>(adler32(run.adler, data, static_cast<uInt>(length)));
    if (length != 0)
        pieces.take(pieces.context, data, static_cast<uint32_t>(length));
    run.handed_on += length;
    return true;
}

// The window after `length` more bytes of output: the last 32 KiB.
void move_window(Run& run, const uint8_t* output, size_t length)
{
    if (length >= span_window) {
        memcpy(run.window, output + length - span_window, span_window);
        run.window_length = span_window;
        return;
    }
    memmove(run.window, run.window + length, span_window - length);
    memcpy(run.window + span_window - length, output, length);
    run.window_length = static_cast<uint32_t>(
        std::min<size_t>(span_window, run.window_length + length));
}

// Frees the slots of the chunks before `chunk` once the helpers are done
// with them; chunks not taken yet are never taken.
void release_before(Run& run, size_t chunk)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    run.next_claim = std::max(run.next_claim, chunk);
    run.changed.wait(lock, [&run, chunk] {
        for (size_t before = run.released; before < chunk; ++before)
            if (slot_of(run, before).state == SlotState::speculating)
                return false;
        return true;
    });
    for (size_t before = run.released; before < chunk; ++before)
        slot_of(run, before).state = SlotState::free;
    run.released = std::max(run.released, chunk);
    lock.unlock();
    run.changed.notify_all();
}

// Hands on the oldest confirmed chunk once it is resolved, resolving it here
// rather than wait when no helper has taken it yet.
bool hand_on_oldest(Run& run)
{
    Slot& slot = *run.pending.front();
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        auto queued = std::find(run.to_resolve.begin(), run.to_resolve.end(), &slot);
        if (queued != run.to_resolve.end()) {
            run.to_resolve.erase(queued);
            slot.state = SlotState::resolving;
            lock.unlock();
            resolve(slot);
            lock.lock();
            slot.state = SlotState::resolved;
        }
        run.changed.wait(lock, [&slot] { return slot.state == SlotState::resolved; });
    }
    run.pending.pop_front();
    if (!slot.resolved_well ||
        !hand_on(run, slot.bytes.get() + span_window, slot.result.produced))
        return false;
    release_before(run, slot.chunk + 1);
    return true;
}

bool hand_on_all(Run& run)
{
    while (!run.pending.empty())
        if (!hand_on_oldest(run))
            return false;
    return true;
}

// Decodes from `*position` to the first block end at or past `stop_bit`
// with the window known into output[span_window ...] (span_window +
// room + span_slack bytes), reading through `input` (input_room
// bytes), and moves the window past it. False on a doubt.
bool decode_known(Run& run, uint8_t* input, BlockCodes* codes, uint8_t* output,
                  uint64_t* position, uint64_t stop_bit, bool* last, size_t* produced)
{
    uint64_t first_byte = *position / 8;
    uint32_t length = static_cast<uint32_t>(
        std::min<uint64_t>(stop_bit / 8 - first_byte + chunk_overrun, run.input_room));
    if (!peek(run, first_byte, input, &length))
        return false;
    SpanJob job{input,
                length,
                *position - 8 * first_byte,
                stop_bit - 8 * first_byte,
                UINT64_MAX,
                run.soft_output,
                run.room};
    memcpy(output + span_window - run.window_length, run.window + span_window - run.window_length,
           run.window_length);
    SpanResult result = span_inflate_known(job, codes, output, run.window_length);
    if (result.end == SpanEnd::refused || result.produced > run.capacity - run.handed_on)
        return false;
    move_window(run, output + span_window, result.produced);
    *position = 8 * first_byte + result.end_bit;
    *last = result.end == SpanEnd::final_block;
    *produced = result.produced;
    return true;
}

// The same in the calling thread's own buffers, after everything before is
// handed on, and handed on at once.
bool decode_own(Run& run, uint64_t* position, uint64_t stop_bit, bool* last)
{
    if (!hand_on_all(run))
        return false;
    size_t produced = 0;
    uint8_t* output = run.own_output.get();
    return decode_known(run, run.own_input.get(), run.own_codes.get(), output, position,
                        stop_bit, last, &produced) &&
           hand_on(run, output + span_window, produced);
}

// Takes the chunk no helper has taken yet for the calling thread, which
// knows its window: decoding it at once beats waiting for a helper.
bool claim_for_self(Run& run, size_t chunk)
{
    Slot& slot = slot_of(run, chunk);
    std::lock_guard<std::mutex> lock(run.mutex);
    if (run.next_claim > chunk || !slot.ready())
        return false;
    run.next_claim = chunk + 1;
    slot.chunk = chunk;
    slot.state = SlotState::resolving;
    return true;
}

bool decode_claimed(Run& run, Slot& slot, uint64_t* position, uint64_t stop_bit, bool* last)
{
    size_t produced = 0;
    bool decoded = decode_known(run, slot.input.get(), slot.codes.get(), slot.bytes.get(),
                                position, stop_bit, last, &produced);
    slot.result.produced = produced;
    slot.resolved_well = decoded;
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        slot.state = SlotState::resolved;
    }
    run.changed.notify_all();
    if (decoded)
        run.pending.push_back(&slot);
    return decoded;
}

// Confirms a helper's chunk: it gets the window before it and goes to be
// resolved, and the window moves past it (only its last 32 KiB resolved
// here). False when a marker there reaches before the stream's start.
bool confirm(Run& run, Slot& slot)
{
    memcpy(slot.window, run.window, span_window);
    slot.window_length = run.window_length;
    size_t produced = slot.result.produced;
    size_t tail = std::min<size_t>(produced, span_window);
    uint8_t tail_bytes[span_window];
    if (!resolve_values(slot.values.get() + span_window + produced - tail, tail, run.window,
                        run.window_length, tail_bytes))
        return false;
    move_window(run, tail_bytes, tail);
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        slot.state = SlotState::confirmed;
        run.to_resolve.push_back(&slot);
    }
    run.changed.notify_all();
    run.pending.push_back(&slot);
    return true;
}

// The stream's end: at exactly the capacity and, for the zlib wrapper, with
// the Adler-32 of the output in the four bytes after the last block.
bool ends_well(Run& run, uint64_t position)
{
    if (!hand_on_all(run) || run.handed_on != run.capacity)
        return false;
    if (!run.zlib_wrapped)
        return true;
    uint8_t trailer[4];
    uint32_t length = 4;
    uint64_t byte = (position + 7) / 8;
    if (!peek(run, byte, trailer, &length) || length != 4)
        return false;
    uint32_t stored = (uint32_t{trailer[0]} << 24) | (uint32_t{trailer[1]} << 16) |
                      (uint32_t{trailer[2]} << 8) | trailer[3];
    return stored == run.adler;
}

// Waits for a helper's speculation on the chunk, resolving chunks
// meanwhile.
Slot& wait_speculated(Run& run, size_t chunk)
{
    Slot& slot = slot_of(run, chunk);
    std::unique_lock<std::mutex> lock(run.mutex);
    for (;;) {
        if (slot.chunk == chunk && slot.state == SlotState::speculated)
            return slot;
        if (run.to_resolve.empty()) {
            run.changed.wait(lock);
            continue;
        }
        Slot* other = run.to_resolve.front();
        run.to_resolve.pop_front();
        other->state = SlotState::resolving;
        lock.unlock();
        resolve(*other);
        lock.lock();
        other->state = SlotState::resolved;
        run.changed.notify_all();
    }
}

bool oldest_resolved(Run& run)
{
    std::lock_guard<std::mutex> lock(run.mutex);
    return run.pending.front()->state == SlotState::resolved;
}

// Goes through the chunks in order. True once the stream ended well.
bool decode_in_order(Run& run, uint64_t position)
{
    bool last = false;
    if (!decode_own(run, &position, chunk_first_bit(run, 1), &last))
        return false;
    // The last chunk whose slot the calling thread took (confirmed or
    // decoded itself): never one to wait on a helper's speculation for.
    size_t taken_through = 0;
    while (!last) {
        size_t chunk = static_cast<size_t>(position / chunk_first_bit(run, 1));
        if (chunk >= run.chunk_count)
            return false; // the stream runs past the data
        // Hand on what is resolved, and make room: the chunk must have a
        // slot. A decoding that stopped short of the next chunk leaves the
        // bits in a chunk already given up: the calling thread goes on
        // alone there.
        while (!run.pending.empty() &&
               (oldest_resolved(run) || chunk >= run.released + run.slots.size()))
            if (!hand_on_oldest(run))
                return false;
        if (run.pending.empty())
            release_before(run, chunk);
        bool in_slot = chunk > taken_through && chunk >= run.released &&
                       chunk < run.released + run.slots.size();
        if (in_slot && claim_for_self(run, chunk)) {
            taken_through = chunk;
            if (!decode_claimed(run, slot_of(run, chunk), &position,
                                chunk_first_bit(run, chunk + 1), &last))
                return false;
            continue;
        }
        Slot* slot = in_slot ? &wait_speculated(run, chunk) : nullptr;
        if (slot != nullptr && slot->usable && slot->start_bit == position) {
            if (!confirm(run, *slot))
                return false;
            taken_through = chunk;
            position = slot->result.end_bit;
            last = slot->result.end == SpanEnd::final_block;
            continue;
        }
        if (!decode_own(run, &position, chunk_first_bit(run, chunk + 1), &last))
            return false;
        release_before(run, chunk + 1);
    }
    return ends_well(run, position);
}

// The slots a stream may have: a fair part of what the pool has left, and
// never fewer than two unless the pool has none.
unsigned take_slots(InflateHelpers::Pool& pool)
{
    std::lock_guard<std::mutex> lock(pool.mutex);
    unsigned taken = std::min(pool.free_slots, std::max(2u, pool.thread_count / 2 + 2));
    pool.free_slots -= taken;
    return taken;
}

void give_back_slots(InflateHelpers::Pool& pool, unsigned count)
{
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.free_slots += count;
}

// Puts the stream on the pool, starting its threads on first use. False
// when there are none.
bool join_pool(Run& run)
{
    InflateHelpers::Pool& pool = run.pool;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        // The system may give fewer than asked for: those that start do the
        // work, and with none the calling thread decodes as it would alone.
        unsigned missing = pool.thread_count - static_cast<unsigned>(pool.threads.size());
        if (missing > 0 &&
            start_worker_threads(&pool.threads, missing, [&pool](unsigned) { pool.help(); }) <
                missing)
            pool.thread_count = static_cast<unsigned>(pool.threads.size());
        if (pool.threads.empty())
            return false;
        pool.runs.push_back(&run);
    }
    pool.changed.notify_all();
    return true;
}

// Takes the stream off the pool once no helper works on it any more.
void leave_pool(Run& run)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    run.stopping = true;
    run.changed.wait(lock, [&run] { return run.at_work == 0; });
    auto& runs = run.pool.runs;
    runs.erase(std::find(runs.begin(), runs.end(), &run));
    run.pool.free_slots += static_cast<unsigned>(run.slots.size());
}

} // namespace

InflateHelpers::InflateHelpers(unsigned threads, unsigned slots) : pool_(new Pool)
{
    pool_->thread_count = threads;
    pool_->free_slots = slots;
}

InflateHelpers::~InflateHelpers()
{
    {
        std::lock_guard<std::mutex> lock(pool_->mutex);
        pool_->closing = true;
    }
    pool_->changed.notify_all();
    for (std::thread& thread : pool_->threads)
        thread.join();
}

uint32_t parallel_chunk_bytes(uint32_t capacity, uint64_t packed_length)
{
    if (packed_length < least_parallel_packed || packed_length > uint64_t{capacity} * 97 / 100 ||
        packed_length * most_split_ratio < capacity)
        return 0;
    uint64_t chunk = chunk_expected_output * packed_length / capacity;
    return static_cast<uint32_t>(std::max<uint64_t>(chunk, least_chunk_bytes));
}

ParallelOutcome parallel_inflate_pieces(bool zlib_wrapped, uint32_t capacity,
                                        const PackedPieces& pieces, uint32_t chunk_bytes,
                                        InflateHelpers& helpers)
{
    ParallelOutcome outcome;
    if (pieces.peek == nullptr || chunk_bytes == 0 || capacity == 0 || pieces.packed_length == 0)
        return outcome;
    InflateHelpers::Pool& pool = helpers.pool();
    std::unique_ptr<Run> owned(new (std::nothrow) Run(pool));
    if (owned == nullptr)
        return outcome;
    Run& run = *owned;
    run.zlib_wrapped = zlib_wrapped;
    run.capacity = capacity;
    run.pieces = &pieces;
    run.chunk_bytes = chunk_bytes;
    run.chunk_count = static_cast<size_t>((pieces.packed_length + chunk_bytes - 1) / chunk_bytes);
    run.input_room = static_cast<uint32_t>(
        std::min<uint64_t>(pieces.packed_length, uint64_t{chunk_bytes} + chunk_overrun) + 1);
    uint64_t start_bit = 0;
    if (zlib_wrapped) {
        uint8_t header[2];
        uint32_t length = 2;
        if (!peek(run, 0, header, &length) || !has_zlib_header(header, length))
            return outcome;
        start_bit = 16;
    }
    if (run.chunk_count < 2)
        return outcome;
    run.own_input.reset(new (std::nothrow) uint8_t[run.input_room]);
    // No chunk has more output than the stream: a small stream's buffers are
    // small.
    run.room = std::min<size_t>(chunk_room, capacity);
    run.soft_output = std::min(chunk_soft_output, run.room);
    size_t buffer_entries = span_window + run.room + span_slack;
    run.own_output.reset(new (std::nothrow) uint8_t[buffer_entries]);
    run.own_codes.reset(new (std::nothrow) BlockCodes);
    if (!run.own_input || !run.own_output || !run.own_codes)
        return outcome;
    unsigned slot_count = take_slots(pool);
    if (slot_count < 2) {
        give_back_slots(pool, slot_count);
        return outcome;
    }
    run.slots = std::vector<Slot>(slot_count);
    for (Slot& slot : run.slots) {
        slot.input.reset(new (std::nothrow) uint8_t[run.input_room]);
        slot.values.reset(new (std::nothrow) uint16_t[buffer_entries]);
        slot.bytes.reset(new (std::nothrow) uint8_t[buffer_entries]);
        slot.codes.reset(new (std::nothrow) BlockCodes);
    }
    if (!join_pool(run)) {
        give_back_slots(pool, slot_count);
        return outcome;
    }
    bool ended = decode_in_order(run, start_bit);
    leave_pool(run);
    outcome.handed_on = run.handed_on;
    if (ended) {
        outcome.decided = true;
        outcome.produced = capacity;
    }
    return outcome;
}
