// The extraction engine (see extraction_engine.h for the rule it keeps).
//
// The walk's loop: read table entries ahead while the pipeline has room
// (by entries and by bytes), and take the front entry back in its turn. An
// entry's turn (commit) prints its listing line, waits for its worker,
// judges the result against the decoder the run has reached, and then either
// settles the file written ahead or writes the file itself, through the same
// writer a run without workers uses.
#include "extract/extraction_engine.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/checked_io.h"
#include "extract/extract_entry.h"
#include "extract/ordered_pipeline.h"
#include "extract/path_claims.h"
#include "extract/write_ahead.h"
#include "codec/inflate_adapters.h"
#include "output/output_file.h"
#include "output/output_path.h"
#include "platform/platform.h"

namespace {

// Entries in the pipeline at once: enough to keep every worker busy on
// small entries while the walk spends a while on one (a question, a large
// file written in its turn).
// Workers prefer entries in different folders, so the pipeline must reach
// over the entries of as many folders as there are workers: a folder of an
// archive holds about a hundred files, often far more.
constexpr size_t max_entries_in_flight = 8192;

// Bytes the entries in the pipeline may hold at once (packed and unpacked
// data of the entries being unpacked or waiting for their turn). An entry
// larger than this still goes through, alone.
constexpr size_t max_bytes_in_flight = size_t{128} << 20;

// A worker keeps its buffers for the next entry up to this size; larger
// ones are given back after the entry, so that the workers together never
// keep more than a few small buffers each.
constexpr uint32_t max_kept_buffer = uint32_t{4} << 20;

// One table entry on its way through the pipeline.
struct EntryJob : PipelineJob {
    uint32_t sequence = 0; // its index in the table
    TableEntry entry;
    bool is_table_error = false; // the table ends here: report `error` in turn
    TableError error{};
    bool extracted = false;
    std::string output_path;     // rewritten relative path of an extracted entry
    PathKeys path_keys;          // its claim
    bool may_write_ahead = false;

    // The worker's result, read by the walk once the job is finished.
    PreparedEntry prepared;
    EntryBuffer bytes;            // the unpacked bytes, unless written ahead
    const uint8_t* data = nullptr; // where the unpacked bytes are
    bool written_ahead = false;
    AheadRecord ahead;            // what the worker made ahead (write_ahead.h)

    // Makes a job taken out of the pipeline ready for another entry,
    // keeping the capacity of its strings.
    void reuse()
    {
        held_bytes = 0;
        needs_work = true;
        place = 0;
        is_table_error = false;
        extracted = false;
        output_path.clear();
        path_keys.folders.clear();
        may_write_ahead = false;
        prepared = PreparedEntry();
        bytes.release();
        data = nullptr;
        written_ahead = false;
        ahead.has_file = false;
        ahead.folders.clear();
    }
};

struct WorkerState {
    PrepareContext prepare;
    KnownFolder known_folder;
};

struct Engine {
    FILE* archive = nullptr;
    int64_t archive_size = -1; // learnt at the first extracted entry
    int archive_size_error = 0;
    bool threaded = false;

    std::unique_ptr<WorkerState[]> workers; // one per thread
    PrepareContext walk_context; // the walk's own, for entries it unpacks itself
    std::atomic<int> published_decoder_index{0};
    AheadLedger ledger;

    // The walk's own state.
    PathClaims claims;
    std::deque<std::unique_ptr<EntryJob>> jobs; // in the pipeline, in its order
    std::vector<std::unique_ptr<EntryJob>> spare_jobs; // taken out, for reuse
    bool gate_held = false;
    unsigned reported_refusals = 0;

    // Last, so that its threads end before anything they use.
    std::unique_ptr<OrderedPipeline> pipeline;
};

Engine* engine = nullptr;

// --- worker side ---------------------------------------------------------------

void give_back_large_buffers(PrepareContext* context)
{
    if (context->packed.capacity > max_kept_buffer)
        context->packed.release();
    if (context->unpacked.capacity > max_kept_buffer)
        context->unpacked.release();
}

// Prepares one entry; on a worker, also writes it ahead where allowed.
// Returns the bytes the job still holds.
size_t run_entry_job(void* context, PipelineJob* pipeline_job, unsigned worker)
{
    Engine& run = *static_cast<Engine*>(context);
    EntryJob& job = *static_cast<EntryJob*>(pipeline_job);
    const EntryRecord& record = job.entry.record;
    bool on_walk = !run.threaded;
    PrepareContext& prepare = on_walk ? run.walk_context : run.workers[worker].prepare;

    if (run.archive_size_error != 0) {
        job.prepared.status = PrepareStatus::system_error;
        job.prepared.system_error = run.archive_size_error;
        return 0;
    }
    int start_index = run.published_decoder_index.load(std::memory_order_acquire);
    job.prepared = prepare_entry(&prepare, run.archive, run.archive_size, record, start_index);
    if (job.prepared.status != PrepareStatus::decoded)
        return 0;
    if (on_walk) {
        job.data = prepare.unpacked.data;
        return job.held_bytes;
    }
    if (job.may_write_ahead)
        job.written_ahead = run.ledger.write(&job.ahead, job.output_path, prepare.unpacked.data,
                                             record.size, &run.workers[worker].known_folder);
    size_t still_held = 0;
    if (!job.written_ahead) {
        job.bytes.swap(prepare.unpacked);
        job.data = job.bytes.data;
        still_held = job.held_bytes;
    }
    give_back_large_buffers(&prepare);
    return still_held;
}

// --- walk side: reading ahead --------------------------------------------------

// An entry whose rewritten name ends in a separator, or whose last segment
// is "." or "..", names a folder: it cannot become a file ahead, and what
// happens to it is the writer's to say in its turn.
bool names_a_file(const std::string& path)
{
    size_t last_start = path.rfind(platform_directory_separator);
    std::string last = path.substr(last_start == std::string::npos ? 0 : last_start + 1);
    return !last.empty() && last != "." && last != "..";
}

std::string rewritten_path(const char* name)
{
    char buffer[name_buffer_size];
    snprintf(buffer, sizeof buffer, "%s", name);
    int start = rewrite_output_name(buffer);
    return buffer + start;
}

void learn_archive_size(Engine& run)
{
    if (run.archive_size >= 0 || run.archive_size_error != 0)
        return;
    run.archive_size = platform_file_size(run.archive);
    if (run.archive_size < 0)
        run.archive_size_error = errno != 0 ? errno : EIO;
}

// What an entry will hold while it is in the pipeline.
size_t entry_cost(const EntryRecord& record)
{
    size_t cost = record.size;
    if (record.compressed)
        cost += record.packed_size;
    return cost;
}

void set_up_extraction(Engine& run, EntryJob& job)
{
    job.extracted = true;
    learn_archive_size(run);
    job.output_path = rewritten_path(job.entry.name);
    job.held_bytes = entry_cost(job.entry.record);
    if (!run.threaded)
        return;
    job.path_keys = path_keys(job.output_path);
    job.may_write_ahead = run.ledger.allowed() && names_a_file(job.output_path) &&
                          !run.claims.meets_held(job.path_keys);
    job.place = job.path_keys.folder();
    run.claims.hold(job.path_keys);
}

// The next table entry that shows in the listing, or the table's error, or
// nullptr at the table's end.
std::unique_ptr<EntryJob> read_next_job(Engine& run, FILE* archive, const ArchiveLayout& layout,
                                        uint32_t* read_count, bool* table_done)
{
    while (*read_count < layout.entry_count) {
        std::unique_ptr<EntryJob> job;
        if (run.spare_jobs.empty()) {
            job = std::make_unique<EntryJob>();
        } else {
            job = std::move(run.spare_jobs.back());
            run.spare_jobs.pop_back();
            job->reuse();
        }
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
            set_up_extraction(run, *job);
            job->needs_work = true;
        }
        return job;
    }
    *table_done = true;
    return nullptr;
}

// --- walk side: the entry's turn -----------------------------------------------

// The zlib refusals the run has not reported yet, once per kind of stream,
// in the order the trial meets them.
void report_refusals(Engine& run, unsigned refused)
{
    unsigned fresh = refused & ~run.reported_refusals;
    run.reported_refusals |= fresh;
    for (unsigned kind : {inflate_raw_refused, inflate_zlib_refused}) {
        if ((fresh & kind) != 0)
            end_if_output_broken(puts("\nError: zlib initialization error"));
    }
}

// Unpacks the entry on the walk, from the decoder the run has reached, as
// a run without workers does.
void prepare_on_walk(Engine& run, EntryJob& job)
{
    job.bytes.release();
    job.prepared = prepare_entry(&run.walk_context, run.archive, run.archive_size,
                                 job.entry.record, settings.decoder_index);
    job.data = run.walk_context.unpacked.data;
}

// Writes the entry in its turn through the writer of a run without workers:
// question, folders, file. With workers, nothing is made ahead meanwhile;
// and if something made ahead for another entry is in the way (two names
// that reach one file in a way the claims cannot see), everything made ahead
// is taken back and the rest of the run writes in turn only.
std::vector<AheadRecord*> records_in_flight(Engine& run, const EntryJob* except)
{
    std::vector<AheadRecord*> records;
    for (std::unique_ptr<EntryJob>& job : run.jobs) {
        if (job.get() != except)
            records.push_back(&job->ahead);
    }
    return records;
}

void write_in_turn(Engine& run, EntryJob& job)
{
    std::unique_lock<std::shared_mutex> gate;
    if (run.threaded) {
        gate = run.ledger.hold_gate();
        run.gate_held = true;
        if (run.ledger.anything_noted() &&
            run.ledger.in_the_way(job.output_path, records_in_flight(run, &job)))
            run.ledger.take_back_all(records_in_flight(run, nullptr), true);
    }
    write_output_file(job.entry.name, job.data, job.entry.record.size);
    if (run.threaded) {
        run.ledger.settle(&job.ahead);
        run.gate_held = false;
    }
}

void commit(Engine& run, EntryJob& job)
{
    if (job.is_table_error)
        report_table_error(job.error);
    end_if_output_broken(print_listing_line(job.entry));
    if (!job.extracted)
        return;
    run.pipeline->wait_front();

    const EntryRecord& record = job.entry.record;
    bool compressed = record.compressed != 0;
    // Unpacked ahead from a decoder the run has given up since: the result
    // is not the one this turn would give, so the entry is unpacked again.
    if (job.prepared.status == PrepareStatus::decoded && compressed &&
        job.prepared.decoder_index < settings.decoder_index) {
        if (job.written_ahead)
            run.ledger.remove_file(&job.ahead);
        job.written_ahead = false;
        prepare_on_walk(run, job);
    }
    report_refusals(run, job.prepared.refused_streams);
    if (job.prepared.status != PrepareStatus::decoded)
        report_prepare_failure(job.prepared, record);
    if (compressed) {
        settings.decoder_index = job.prepared.decoder_index;
        run.published_decoder_index.store(settings.decoder_index, std::memory_order_release);
    }

    if (job.written_ahead && run.ledger.settle(&job.ahead)) {
        run.claims.release(job.path_keys);
        return;
    }
    // Written ahead and taken back since: its bytes are gone.
    if (job.written_ahead)
        prepare_on_walk(run, job);
    write_in_turn(run, job);
    run.claims.release(job.path_keys);
}

// --- the run -------------------------------------------------------------------

void note_requested_folder(const char* path)
{
    engine->ledger.note_requested_folder(path);
}

// The run's cleanup when it ends early: nothing more is started, and what was
// made ahead for entries not yet settled is taken back.
void take_back_at_end()
{
    if (engine == nullptr || !engine->threaded)
        return;
    if (engine->pipeline)
        engine->pipeline->cancel();
    engine->ledger.take_back_all(records_in_flight(*engine, nullptr), engine->gate_held);
}

Engine* start_engine(FILE* archive)
{
    auto* run = new Engine;
    run->archive = archive;
    run->published_decoder_index.store(settings.decoder_index);
    unsigned workers = settings.worker_count > 0 ? static_cast<unsigned>(settings.worker_count)
                                                 : default_worker_count();
    run->threaded = workers > 1 && !settings.list_only;
    unsigned thread_count = run->threaded ? workers : 0;
    if (run->threaded) {
        run->workers = std::make_unique<WorkerState[]>(thread_count);
        // Before any thread starts, so that they all hold it too.
        platform_hold_broken_pipe();
        set_directory_request_observer(note_requested_folder);
        set_run_cleanup(take_back_at_end);
    }
    engine = run;
    size_t max_jobs = run->threaded ? max_entries_in_flight : 1;
    run->pipeline = std::make_unique<OrderedPipeline>(thread_count, max_jobs, max_bytes_in_flight,
                                                      run_entry_job, run);
    return run;
}

void finish_engine(Engine* run)
{
    run->pipeline.reset();
    if (run->threaded) {
        run->ledger.take_back_all(records_in_flight(*run, nullptr), false);
        set_directory_request_observer(nullptr);
        set_run_cleanup(nullptr);
    }
    engine = nullptr;
    delete run;
}

void push_job(Engine& run, std::unique_ptr<EntryJob> job)
{
    run.pipeline->push(job.get());
    run.jobs.push_back(std::move(job));
}

} // namespace

unsigned default_worker_count()
{
    unsigned processors = platform_processor_count();
    return processors < max_default_workers ? processors : max_default_workers;
}

void run_extraction(FILE* archive, const ArchiveLayout& layout)
{
    Engine* run = start_engine(archive);
    uint32_t read_count = 0;
    bool table_done = false;
    std::unique_ptr<EntryJob> next;
    for (;;) {
        // A table entry is read only when the pipeline could take it, so that
        // without workers each entry is read just after the one before is done.
        while ((next || !table_done) && run->pipeline->has_room(0)) {
            if (!next)
                next = read_next_job(*run, archive, layout, &read_count, &table_done);
            if (!next || !run->pipeline->has_room(next->held_bytes))
                break;
            push_job(*run, std::move(next));
        }
        if (run->jobs.empty())
            break;
        // While the front is not finished, an entry that waits for room may
        // get it from another that finishes: then read on.
        if (next && !run->pipeline->wait_front_or_room(next->held_bytes))
            continue;
        commit(*run, *run->jobs.front());
        run->pipeline->pop_front();
        run->spare_jobs.push_back(std::move(run->jobs.front()));
        run->jobs.pop_front();
    }
    finish_engine(run);
}
