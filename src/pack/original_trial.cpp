// The trial over an original archive (see original_trial.h).
#include "pack/original_trial.h"

#include <algorithm>
#include <new>
#include <atomic>
#include <thread>

#include "pack/held_files.h"
#include "output/start_threads.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

// A run of consecutive entries one worker answers ahead.
constexpr size_t run_entries = 64;
constexpr uint64_t run_bytes = 4u << 20;

std::vector<RunBounds> split_into_runs(const std::vector<TrialQuestion>& questions)
{
    std::vector<RunBounds> runs;
    size_t first = 0;
    uint64_t bytes = 0;
    for (size_t index = 0; index < questions.size(); ++index) {
        bytes += questions[index].packed.length;
        if (index + 1 - first >= run_entries || bytes >= run_bytes) {
            runs.push_back({first, index + 1, bytes});
            first = index + 1;
            bytes = 0;
        }
    }
    if (first < questions.size())
        runs.push_back({first, questions.size(), bytes});
    // The longest runs first, so that a large entry met last does not keep
    // one worker busy after the others are done.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const RunBounds& left, const RunBounds& right) {
                         return left.bytes > right.bytes;
                     });
    return runs;
}

// The folder's file, open for the comparison while its entry is answered.
struct OpenedFile {
    explicit OpenedFile(const TrialQuestion& question)
    {
        if (!question.file.empty() && question.file_size == question.size)
            held.reset(platform_open_read(question.file.c_str()));
        source = {nullptr, nullptr, held.fd(), 0, question.file_size};
    }

    const ByteSource* compared() const { return held.fd() >= 0 ? &source : nullptr; }

    HeldDescriptor held;
    ByteSource source;
};

// A decoder's buffers, released when it goes, also when a failure unwinds
// past it.
struct HeldDecoder {
    HeldDecoder() = default;
    ~HeldDecoder() { piece_decoder_release(&decoder); }
    HeldDecoder(const HeldDecoder&) = delete;
    HeldDecoder& operator=(const HeldDecoder&) = delete;

    PieceDecoder decoder;
};

// One entry's answer with the trial started at `start_index`. A worker
// never ends the run: it says when memory ran out, and the run ends once
// every worker is done.
TrialFinding answer(PieceDecoder* decoder, const TrialQuestion& question, int start_index,
                    bool* out_of_memory)
{
    TrialFinding finding;
    OpenedFile file(question);
    if (!question.enters_trial) {
        // A stored entry's bytes are its content; a marked or skipped
        // compressed one is never unpacked, and no file is its.
        if (question.compressed || file.compared() == nullptr)
            return finding;
        if (!piece_decoder_ready(decoder)) {
            *out_of_memory = true;
            return finding;
        }
        finding.same_as_file = same_source_bytes(decoder, question.packed, file.source);
        return finding;
    }
    PackTrial trial;
    if (!trial_entry(decoder, start_index, question.packed, question.size, file.compared(),
                     &trial))
        *out_of_memory = true;
    finding.start_index = start_index;
    finding.end_index = trial.outcome.decoder_index;
    finding.content_decoder = trial.outcome.zlib_took_tie ? zlib_decoder : finding.end_index;
    finding.decoded = trial.outcome.decoded && !trial.outcome.stopped;
    finding.same_as_file = file.compared() != nullptr && trial.same_bytes;
    return finding;
}

void answer_run(PieceDecoder* decoder, const std::vector<TrialQuestion>& questions,
                const RunBounds& run, std::vector<TrialFinding>* findings, bool* out_of_memory)
{
    int guess = lzw_decoder;
    for (size_t index = run.first; index < run.end && !*out_of_memory; ++index) {
        TrialFinding& finding = (*findings)[index];
        finding = answer(decoder, questions[index], guess, out_of_memory);
        if (questions[index].enters_trial) {
            if (!finding.decoded)
                return;
            guess = finding.end_index;
        }
    }
}

} // namespace

OriginalTrial::OriginalTrial(const std::vector<TrialQuestion>& questions, unsigned workers)
    : questions_(questions), findings_(questions.size()), runs_(split_into_runs(questions))
{
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(runs_.size())));
    start_worker_threads(&threads_, workers, [this](unsigned) { work(); });
}

OriginalTrial::~OriginalTrial()
{
    stop();
}

void OriginalTrial::work()
{
    HeldDecoder held;
    bool out_of_memory = false;
    // Memory that runs out on a worker is handed to finish() like the
    // decoders' own want of it; no failure leaves the thread.
    try {
        for (size_t run = next_run_++; run < runs_.size() && !out_of_memory && !stopping_;
             run = next_run_++)
            answer_run(&held.decoder, questions_, runs_[run], &findings_, &out_of_memory);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    if (out_of_memory)
        out_of_memory_ = true;
}

void OriginalTrial::stop()
{
    stopping_ = true;
    join();
}

void OriginalTrial::join()
{
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

std::vector<TrialFinding> OriginalTrial::finish()
{
    join();
    // The runs no worker took, when fewer threads could be started than
    // asked for (none, at worst).
    if (!out_of_memory_)
        work();
    if (out_of_memory_)
        fail_out_of_memory();

    // In table order: an answer holds when its guess covers the real start.
    HeldDecoder held;
    int index_now = lzw_decoder;
    for (size_t index = 0; index < questions_.size(); ++index) {
        if (!questions_[index].enters_trial)
            continue;
        TrialFinding& finding = findings_[index];
        bool holds = finding.start_index >= 0 && finding.start_index <= index_now &&
                     (!finding.decoded || index_now <= finding.end_index);
        bool out_of_memory = false;
        if (!holds)
            finding = answer(&held.decoder, questions_[index], index_now, &out_of_memory);
        if (out_of_memory)
            fail_out_of_memory();
        finding.start_index = index_now;
        if (!finding.decoded)
            break;
        index_now = finding.end_index;
    }
    return std::move(findings_);
}
