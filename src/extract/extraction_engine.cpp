// The extraction engine (see extraction_engine.h for the rule it keeps).
//
// The walk's loop: read table entries ahead while the pipeline has room
// (by entries and by bytes), and take the front entry back in its turn. An
// entry's turn (commit) prints its listing line, waits for its worker,
// judges the result against the decoder the run has reached, and then either
// settles the file written ahead or writes the file itself, through the same
// writer a run without workers uses.
#include "extract/extraction_engine.h"
#include "extract/table_walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "codec/parallel_inflate.h"
#include "extract/extract_context.h"
#include "extract/ordered_pipeline.h"
#include "output/output_route.h"
#include "extract/path_claims.h"
#include "extract/prepare_entry.h"
#include "extract/run_settings.h"
#include "extract/test_run_tree.h"
#include "extract/worker_threads.h"
#include "extract/write_ahead.h"
#include "output/output_file.h"
#include "output/output_path.h"
#include "platform/platform_files.h"

namespace {

// Entries in the pipeline at once. Workers prefer entries in different
// folders, so the pipeline must reach over the entries of as many folders as
// there are workers: a folder of an archive holds a few dozen files, often
// far more.
constexpr size_t max_entries_in_flight = 8192;

// The run's memory, whatever the number of workers, is one budget, drawn on
// by:
//   - the entries in the pipeline (max_memory_in_flight): the data of small
//     entries being unpacked or waiting for their turn, and the buffers of
//     large ones being decoded in pieces (entry_cost);
//   - the worker threads (max_memory_of_threads): each holds decoder state
//     besides its entries' data, and costs the system some memory of its own
//     (worker_thread_cost), so no more threads are started than that share
//     pays for, however many workers were asked for: more would only wait
//     for memory, and time stops improving long before;
//   - what the workers keep between entries (max_memory_kept): buffers and
//     decoder state worth keeping for the next entry, each worker up to its
//     part of the share;
//   - the rest of the process: the table entries read ahead (up to
//     max_entries_in_flight of them) and the ledger's notes of what was
//     made ahead for them (a few hundred bytes each, notes_at_once), the
//     walk's own buffers, the program.
// An entry larger than its share still goes through, alone. Large entries
// wait in temporary files (max_disk_in_flight) rather than in memory.
constexpr size_t max_memory_in_flight = size_t{32} << 20;
constexpr size_t max_memory_of_threads = size_t{10} << 20;
constexpr size_t max_memory_kept = size_t{8} << 20;
constexpr size_t max_disk_in_flight = size_t{1} << 30;

// The things the ledger holds noted at once in a run of `entry_count`
// entries, at most: a file for each entry in the pipeline, and the folders
// made for them, about one for every four files in archives of small files
// in deep folders.
size_t notes_at_once(uint32_t entry_count)
{
    size_t files = std::min<size_t>(entry_count, max_entries_in_flight);
    return files + files / 4;
}

// A test run creates nothing, so no folder holds its workers up: its entries
// go to the workers in runs of this many consecutive ones (the pipeline's
// place), as many as a worker takes at once. With places by folder, an
// archive of small files in one folder was tested on one worker at a time
// (2.5 times slower); with a place per entry, every entry cost a round of
// the lock (twice as slow as one worker).
constexpr uint32_t test_run_entries = 16;

// What a worker thread holds besides its entries' buffers: both deflate
// streams (zlib's and the strict decoder's tables), the dictionary its
// context keeps for whole LZW entries, and the system's own cost of a
// thread.
size_t worker_thread_cost(const WorkerThreads& threads)
{
    return 2 * inflate_stream_most_bytes() + lzw_dictionary_size * sizeof(DictEntry) +
           threads.thread_footprint();
}

// The LZW decoder of large entries: its window and its dictionary.
constexpr size_t lzw_stream_bytes =
    lzw_stream_window_size + lzw_dictionary_size * sizeof(LzwStreamEntry);

// A worker keeps no buffer larger than this for the next entry, whatever
// its part of max_memory_kept.
constexpr uint32_t max_kept_buffer = uint32_t{256} << 10;

// A buffer that a job takes over from the context that filled it, since
// the context's next entry would overwrite it.
struct TakenBuffer {
    uint8_t* data = nullptr;
    TakenBuffer() = default;
    TakenBuffer(const TakenBuffer&) = delete;
    TakenBuffer& operator=(const TakenBuffer&) = delete;
    ~TakenBuffer() { release(); }
    void release()
    {
        free(data);
        data = nullptr;
    }
};

// One table entry on its way through the pipeline.
struct EntryJob : PipelineJob {
    uint32_t sequence = 0; // its index in the table
    TableEntry entry;
    bool is_table_error = false; // the table ends here: report `error` in turn
    TableError error{};
    bool extracted = false;
    std::string output_path; // rewritten relative path of an extracted entry
    PathKeys path_keys;      // its claim
    bool may_write_ahead = false;

    // The worker's result, read by the walk once the job is finished.
    PreparedEntry prepared;
    TakenBuffer bytes;         // holds prepared.data when the worker handed it over
    bool written_ahead = false;
    AheadRecord ahead;         // what the worker made ahead (write_ahead.h)

    // Makes a job taken out of the pipeline ready for another entry,
    // keeping the capacity of its strings.
    void reuse()
    {
        held = PipelineHeld();
        needs_work = true;
        place = 0;
        is_table_error = false;
        extracted = false;
        output_path.clear();
        path_keys.folders.clear();
        may_write_ahead = false;
        discard_prepared_entry(&prepared);
        prepared = PreparedEntry();
        bytes.release();
        written_ahead = false;
        ahead.clear();
    }
};

struct WorkerState {
    ExtractContext context;
    OutputRoute route; // of the entry it writes ahead, split into its list of names
    ~WorkerState() { extract_context_release(&context); }
};

struct Engine {
    ArchiveSource source;      // learnt at the first extracted entry
    bool source_known = false;
    int source_error = 0;      // errno when the archive's size could not be learnt
    bool threaded = false;
    size_t kept_per_worker = 0; // its part of max_memory_kept

    // The threads beyond the workers that large deflate entries may use:
    // fewer than the workers, no more than the processors they leave free,
    // and at most most_inflate_helpers; null for none.
    std::unique_ptr<InflateHelpers> inflate_helpers;
    std::unique_ptr<WorkerState[]> workers; // one per thread
    WorkerState walk_state; // the walk's own, for entries it unpacks itself
    std::atomic<int> published_decoder_index{0};
    std::atomic<bool> stopping{false}; // the run is ending early: workers stop at a piece
    std::unique_ptr<AheadLedger> ledger; // with workers only

    // The walk's own state.
    PathClaims claims;
    TestRunTree test_run_tree; // a test run: what the extraction would have made
    bool ahead_closed = false; // an entry that names a folder was read: nothing after it
                               // is written ahead (the run ends at it)
    std::deque<std::unique_ptr<EntryJob>> jobs; // in the pipeline, in its order
    std::vector<std::unique_ptr<EntryJob>> spare_jobs; // taken out, for reuse

    // Last, so that its threads end before anything they use.
    std::unique_ptr<OrderedPipeline> pipeline;
};

// --- worker side ---------------------------------------------------------------

// Frees what a context holds beyond `allowance` bytes once its entry is done:
// first the state of large entries (made again for the next one, which costs
// far more than making it), then, while over the allowance, its buffers and
// then its zlib streams.
void trim_context(ExtractContext* context, size_t allowance)
{
    free(context->input_buffer);
    free(context->output_buffer);
    context->input_buffer = nullptr;
    context->output_buffer = nullptr;
    lzw_stream_release(&context->lzw);
    context->lzw_ready = false;

    size_t kept = 0;
    auto keep_or_free = [&](uint8_t** buffer, uint32_t* capacity) {
        if (*capacity <= max_kept_buffer && kept + *capacity <= allowance) {
            kept += *capacity;
            return;
        }
        free(*buffer);
        *buffer = nullptr;
        *capacity = 0;
    };
    auto keep_or_release = [&](InflateStream* inflater) {
        if (inflater->stream == nullptr)
            return;
        if (kept + inflate_stream_most_bytes() <= allowance)
            kept += inflate_stream_most_bytes();
        else
            inflate_stream_release(inflater);
    };
    keep_or_free(&context->packed_buffer, &context->packed_capacity);
    keep_or_free(&context->unpacked_buffer, &context->unpacked_capacity);
    keep_or_free(&context->tie_buffer, &context->tie_capacity);
    keep_or_release(&context->raw_inflater);
    keep_or_release(&context->zlib_inflater);
}

// Hands the bytes of a prepared entry, in the context's buffer, to its job:
// the buffer itself when it holds no more than the job has reserved, or else
// an exact copy, so that the job holds no more than it counts.
bool take_prepared_bytes(EntryJob& job, ExtractContext* context)
{
    size_t size = job.prepared.size;
    if (context->unpacked_capacity <= job.held.memory) {
        job.bytes.data = context->unpacked_buffer;
        context->unpacked_buffer = nullptr;
        context->unpacked_capacity = 0;
        return true;
    }
    job.bytes.data = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (job.bytes.data == nullptr)
        return false;
    memcpy(job.bytes.data, context->unpacked_buffer, size);
    job.prepared.data = job.bytes.data;
    return true;
}

// Prepares one entry; on a worker, also writes it ahead where allowed.
// Returns what the job still holds.
PipelineHeld run_entry_job(void* context, PipelineJob* pipeline_job, unsigned worker)
{
    Engine& run = *static_cast<Engine*>(context);
    EntryJob& job = *static_cast<EntryJob*>(pipeline_job);
    const EntryRecord& record = job.entry.record;
    WorkerState& state = run.threaded ? run.workers[worker] : run.walk_state;
    PreparedEntry& prepared = job.prepared;

    if (run.source_error != 0) {
        prepared.status = PrepareStatus::system_error;
        prepared.error_number = run.source_error;
        return PipelineHeld();
    }
    int start_index = run.published_decoder_index.load(std::memory_order_acquire);
    // A worker's temporary file goes into the output folder itself (the path
    // it is given has no folder), never into a folder that may have been
    // made ahead: a hidden name there would keep a take-back from removing
    // the folder.
    const char* temp_path = run.threaded ? "" : job.output_path.c_str();
    state.context.stop = &run.stopping;
    prepare_entry(&state.context, run.source, record, start_index, temp_path, &prepared);
    if (!run.threaded)
        return job.held;
    PipelineHeld still_held;
    if (prepared.status == PrepareStatus::ready) {
        // Only bytes in memory are written ahead: a large entry's temporary
        // file is placed in its turn, which costs one link.
        if (job.may_write_ahead && prepared.temp.fd < 0) {
            output_route_into(job.output_path, &state.route);
            job.written_ahead =
                run.ledger->write(&job.ahead, state.route, prepared_content(&prepared), worker);
        }
        if (!job.written_ahead && prepared.temp.fd >= 0) {
            still_held.disk = prepared.size;
        } else if (!job.written_ahead && prepared.data != nullptr) {
            // The bytes are in the context's buffer, which its next entry
            // would overwrite: the job takes them.
            if (take_prepared_bytes(job, &state.context)) {
                still_held.memory = prepared.size;
            } else {
                prepared.status = PrepareStatus::system_error;
                prepared.error_number = ENOMEM;
            }
        }
    }
    trim_context(&state.context, run.kept_per_worker);
    return still_held;
}

// --- walk side: reading ahead --------------------------------------------------

// Writes the rewritten relative path of `name` over `output_path`, whose
// capacity the job keeps from entry to entry.
void rewrite_into(const char* name, std::string* output_path)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(name, path);
    output_path->assign(path + start);
}

void learn_source(Engine& run, FILE* archive)
{
    if (run.source_known || run.source_error != 0)
        return;
    int64_t size = platform_file_size(archive);
    if (size < 0) {
        run.source_error = errno != 0 ? errno : EIO;
        return;
    }
    run.source.file = archive;
    run.source.fd = platform_file_descriptor(archive);
    run.source.size = static_cast<uint64_t>(size);
    run.source_known = true;
}

// What an entry will hold while it is in the pipeline: a small entry its
// data in memory (and, while LZW may still win, the buffer in which zlib
// settles a tie), a large one the buffers it is decoded through and then its
// temporary file.
PipelineHeld entry_cost(const EntryRecord& record)
{
    PipelineHeld held;
    if (is_decoded_in_pieces(record, default_in_memory_limit)) {
        held.memory = 2 * size_t{stream_piece_size} + (record.compressed ? lzw_stream_bytes : 0);
        held.disk = record.size;
    } else if (record.compressed) {
        bool may_tie = settings.decoder_index == 0;
        held.memory = size_t{record.size} * (may_tie ? 2 : 1) + record.packed_size;
    } else {
        held.memory = record.size;
    }
    return held;
}

void set_up_extraction(Engine& run, FILE* archive, EntryJob& job)
{
    job.extracted = true;
    learn_source(run, archive);
    rewrite_into(job.entry.name, &job.output_path);
    job.held = entry_cost(job.entry.record);
    if (!run.threaded)
        return;
    // An entry whose path ends in a separator, "." or ".." names a folder,
    // which no file can be written at: the run ends at it, in its turn, with
    // an error or at the question. Nothing after it is written ahead, as
    // it would only be taken back, and what it finds depends on the folders
    // that entries before it made or did not make.
    if (!names_a_file(job.output_path))
        run.ahead_closed = true;
    path_keys_into(job.output_path, &job.path_keys);
    job.may_write_ahead = run.ledger->allowed() && !run.ahead_closed &&
                          !run.claims.meets_held(job.path_keys);
    job.place = job.path_keys.folder();
    run.claims.hold(job.path_keys);
    if (settings.test_only) {
        job.may_write_ahead = false;
        job.place = job.sequence / test_run_entries;
    }
}

std::unique_ptr<EntryJob> new_job(Engine& run)
{
    if (run.spare_jobs.empty())
        return std::make_unique<EntryJob>();
    std::unique_ptr<EntryJob> job = std::move(run.spare_jobs.back());
    run.spare_jobs.pop_back();
    job->reuse();
    return job;
}

// The next table entry that shows in the listing, or the table's error, or
// nullptr at the table's end.
std::unique_ptr<EntryJob> read_next_job(Engine& run, FILE* archive, const ArchiveLayout& layout,
                                        uint32_t* read_count, bool* table_done)
{
    while (*read_count < layout.entry_count) {
        std::unique_ptr<EntryJob> job = new_job(run);
        job->sequence = *read_count;
        job->needs_work = false;
        if (!read_table_entry(archive, layout, &job->entry, &job->error)) {
            job->is_table_error = true;
            *table_done = true;
            return job;
        }
        ++*read_count;
        if (!entry_is_listed(job->entry))
            continue;
        if (entry_is_extracted(job->entry)) {
            set_up_extraction(run, archive, *job);
            job->needs_work = true;
        }
        return job;
    }
    *table_done = true;
    return nullptr;
}

// --- walk side: the entry's turn -----------------------------------------------

// Unpacks the entry on the walk, from the decoder the run has reached, as
// a run without workers does.
void prepare_on_walk(Engine& run, EntryJob& job)
{
    discard_prepared_entry(&job.prepared);
    job.bytes.release();
    job.written_ahead = false;
    if (run.source_error != 0) {
        job.prepared = PreparedEntry();
        job.prepared.status = PrepareStatus::system_error;
        job.prepared.error_number = run.source_error;
        return;
    }
    prepare_entry(&run.walk_state.context, run.source, job.entry.record, settings.decoder_index,
                  job.output_path.c_str(), &job.prepared);
}

// Whether the result is the one this turn would give. A trial that started
// at an index no later than the run's now (as every worker's does) and ended
// at or after it is; one that ended before it used a decoder the run has
// given up since. A stored entry has no trial: its indexes are the run's.
bool judged_as_in_turn(EntryJob& job)
{
    PreparedEntry& prepared = job.prepared;
    if (!job.entry.record.compressed) {
        prepared.start_decoder_index = prepared.decoder_index = settings.decoder_index;
        return true;
    }
    return prepared.decoder_index >= settings.decoder_index;
}

// Whether a worker's result may stand for the turn's: the decoder is the
// turn's, and the content could be kept. A temporary file that could not be
// made or written, or memory that ran out, depends on when and where the
// worker tried: the turn tries again, as a run without workers would.
bool worker_result_stands(EntryJob& job)
{
    PrepareStatus status = job.prepared.status;
    return judged_as_in_turn(job) && status != PrepareStatus::write_failed &&
           status != PrepareStatus::system_error;
}

// Whether the entry's turn gets as far as its folders and file.
bool reaches_its_file(const PreparedEntry& prepared)
{
    return prepared.status == PrepareStatus::ready ||
           prepared.status == PrepareStatus::write_failed;
}

std::vector<AheadRecord*> records_in_flight(Engine& run)
{
    std::vector<AheadRecord*> records;
    for (std::unique_ptr<EntryJob>& job : run.jobs)
        records.push_back(&job->ahead);
    return records;
}

// A test run's entry, unpacked: the run ends here with the system's reason
// where an extraction into an empty folder would fail to write its file,
// as that extraction's writer ends it (test_run_tree.h).
EarlyEnd end_where_writing_would_fail(Engine& run, const EntryJob& job)
{
    if (int error_number = run.test_run_tree.write(job.output_path))
        return system_error_end(error_number);
    return EarlyEnd();
}

// Writes the entry in its turn through the writer of a run without workers:
// messages, question, folders, file, with `prepare_again` when the worker's
// result cannot be used. With workers, nothing is made ahead meanwhile.
// What was made ahead for this or later entries and lies on the entry's way
// is either a folder of its own route, which it would make itself and keeps
// once it gets as far as its folders, or anything else, which could change
// what the turn sees: then everything made ahead is taken back first, before
// the turn looks at anything. When the run ends at the entry, writing ahead
// stops before the gate is let go, and what was made ahead for the entry is
// left to the take-back at the run's end.
EarlyEnd commit_in_turn(Engine& run, EntryJob& job, bool prepare_again)
{
    std::unique_lock<std::shared_mutex> gate;
    std::vector<PlatformFileIdentity> own_folders;
    if (run.threaded) {
        gate = run.ledger->hold_gate();
        if (run.ledger->check_turn(job.output_path, names_a_file(job.output_path),
                                  &own_folders) ==
            TurnMeeting::take_back) {
            run.ledger->take_back_all(records_in_flight(run));
            own_folders.clear();
        }
    }
    if (prepare_again)
        prepare_on_walk(run, job);
    if (!own_folders.empty() && reaches_its_file(job.prepared))
        run.ledger->settle_folders(own_folders);
    EarlyEnd end = commit_prepared_entry(&job.prepared, &job.output_path[0]);
    if (!end && job.prepared.discarded)
        end = end_where_writing_would_fail(run, job);
    if (run.threaded) {
        if (end)
            run.ledger->stop_at_end();
        else
            run.ledger->settle(&job.ahead);
    }
    return end;
}

// The entry's file was written ahead and is still there: what the turn
// shows of it is what commit_prepared_entry would show before writing.
EarlyEnd settle_written_ahead(EntryJob& job)
{
    for (int message = 0; message < job.prepared.zlib_init_failures; ++message) {
        if (EarlyEnd end = end_after_output(puts("\nError: zlib initialization error")))
            return end;
    }
    settings.decoder_index = job.prepared.decoder_index;
    return EarlyEnd();
}

// The entry's turn. Returns none when the run goes on after it, otherwise
// what ends the run at it.
EarlyEnd commit(Engine& run, EntryJob& job)
{
    if (job.is_table_error)
        return table_error_end(job.error);
    if (EarlyEnd end = end_after_output(print_listing_line(job.entry)))
        return end;
    if (!job.extracted)
        return EarlyEnd();
    run.pipeline->wait_front();

    bool stands = !run.threaded || worker_result_stands(job);
    EarlyEnd end;
    if (job.written_ahead && stands && run.ledger->settle(&job.ahead)) {
        end = settle_written_ahead(job);
    } else {
        if (job.written_ahead) {
            // Unpacked with a decoder given up since, or taken back: its
            // content is gone.
            std::unique_lock<std::shared_mutex> gate = run.ledger->hold_gate();
            run.ledger->remove_file(&job.ahead);
            stands = false;
        }
        end = commit_in_turn(run, job, !stands);
    }
    if (end)
        return end;
    if (!settings.test_only)
        ++settings.files_written;
    run.published_decoder_index.store(settings.decoder_index, std::memory_order_release);
    run.claims.release(job.path_keys);
    return EarlyEnd();
}

// --- the run -------------------------------------------------------------------

// The run's cleanup when it ends early (an error, a refused question, a
// closed pipe), on the walk, before the end is handed up: the workers stop
// at their next piece and are joined, so that nothing is made once this
// returns; then every temporary file of an entry in flight is given up and
// whatever was made ahead for entries not yet settled is taken back.
void take_back_at_end(Engine& run)
{
    if (!run.threaded)
        return;
    run.stopping.store(true, std::memory_order_relaxed);
    run.ledger->stop_at_end();
    run.pipeline->cancel();
    run.pipeline.reset();
    for (std::unique_ptr<EntryJob>& job : run.jobs)
        discard_prepared_entry(&job->prepared);
    run.ledger->take_back_all(records_in_flight(run));
}

Engine* start_engine()
{
    auto* run = new Engine;
    run->published_decoder_index.store(settings.decoder_index);
    WorkerThreads* threads = worker_threads();
    unsigned processors = threads != nullptr ? threads->processor_count() : 1;
    unsigned workers = settings.worker_count > 0 ? static_cast<unsigned>(settings.worker_count)
                                                 : default_extraction_workers(processors);
    run->threaded = workers > 1 && !settings.list_only && threads != nullptr;
    unsigned thread_count = 0;
    if (run->threaded) {
        size_t paid_for =
            std::max<size_t>(2, max_memory_of_threads / worker_thread_cost(*threads));
        thread_count = static_cast<unsigned>(std::min<size_t>(workers, paid_for));
        run->kept_per_worker = max_memory_kept / thread_count;
        run->workers = std::make_unique<WorkerState[]>(thread_count);
        // Only processors the workers leave free: where the workers keep
        // every processor busy, a stream split among threads costs more
        // processor time than one thread decoding it, and the run slows.
        unsigned spare = processors > thread_count ? processors - thread_count : 0;
        unsigned helpers = std::min({thread_count - 1, spare, most_inflate_helpers});
        if (helpers > 0) {
            run->inflate_helpers = std::make_unique<InflateHelpers>(helpers, most_inflate_slots);
            run->walk_state.context.inflate_helpers = run->inflate_helpers.get();
            for (unsigned worker = 0; worker < thread_count; ++worker)
                run->workers[worker].context.inflate_helpers = run->inflate_helpers.get();
        }
        run->ledger = threads->make_ledger(thread_count);
        // Before any thread starts, so that they all hold them too; the
        // walk's own writes over a file size limit end the run as they would
        // without workers.
        threads->prepare_for_threads();
    }
    if (settings.test_only) {
        run->walk_state.context.discards_content = true;
        for (unsigned worker = 0; worker < thread_count; ++worker)
            run->workers[worker].context.discards_content = true;
    }
    size_t max_jobs = run->threaded ? max_entries_in_flight : 1;
    PipelineHeld max_held{max_memory_in_flight, max_disk_in_flight};
    run->pipeline = std::make_unique<OrderedPipeline>(thread_count, max_jobs, max_held,
                                                      run_entry_job, run);
    if (run->threaded)
        threads->threads_started();
    return run;
}

void finish_engine(Engine* run)
{
    run->pipeline.reset();
    if (run->threaded)
        run->ledger->take_back_all(records_in_flight(*run));
    delete run;
}

void push_job(Engine& run, std::unique_ptr<EntryJob> job)
{
    run.pipeline->push(job.get());
    run.jobs.push_back(std::move(job));
}

} // namespace

EarlyEnd run_extraction(FILE* archive, const ArchiveLayout& layout)
{
    Engine* run = start_engine();
    if (run->threaded && !settings.test_only)
        run->ledger->make_room(notes_at_once(layout.entry_count));
    uint32_t read_count = 0;
    bool table_done = false;
    std::unique_ptr<EntryJob> next;
    for (;;) {
        // A table entry is read only when the pipeline could take it, so that
        // without workers each entry is read just after the one before is done.
        while ((next || !table_done) && run->pipeline->has_room(PipelineHeld())) {
            if (!next)
                next = read_next_job(*run, archive, layout, &read_count, &table_done);
            if (!next || !run->pipeline->has_room(next->held))
                break;
            push_job(*run, std::move(next));
        }
        if (run->jobs.empty())
            break;
        // While the front is not finished, an entry that waits for room may
        // get it from another that finishes: then read on.
        if (next && !run->pipeline->wait_front_or_room(&next->held))
            continue;
        if (EarlyEnd end = commit(*run, *run->jobs.front())) {
            take_back_at_end(*run);
            finish_engine(run);
            return end;
        }
        if (run->threaded)
            trim_context(&run->walk_state.context, run->kept_per_worker);
        run->pipeline->pop_front();
        run->spare_jobs.push_back(std::move(run->jobs.front()));
        run->jobs.pop_front();
    }
    finish_engine(run);
    return EarlyEnd();
}
