// The trial over an original archive (see original_trial.h).
#include "pack/original_trial.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

// A run of consecutive entries one worker answers ahead.
constexpr size_t run_entries = 64;
constexpr uint64_t run_bytes = 4u << 20;

struct RunBounds {
    size_t first;
    size_t end;
};

std::vector<RunBounds> split_into_runs(const std::vector<TrialQuestion>& questions)
{
    std::vector<RunBounds> runs;
    size_t first = 0;
    uint64_t bytes = 0;
    for (size_t index = 0; index < questions.size(); ++index) {
        bytes += questions[index].packed.length;
        if (index + 1 - first >= run_entries || bytes >= run_bytes) {
            runs.push_back({first, index + 1});
            first = index + 1;
            bytes = 0;
        }
    }
    if (first < questions.size())
        runs.push_back({first, questions.size()});
    return runs;
}

// The folder's file, open for the comparison while its entry is answered.
struct OpenedFile {
    explicit OpenedFile(const TrialQuestion& question)
    {
        if (!question.file.empty() && question.file_size == question.size)
            fd = platform_open_read(question.file.c_str());
        source = {nullptr, nullptr, fd, 0, question.file_size};
    }
    ~OpenedFile()
    {
        if (fd >= 0)
            (void)platform_close(fd);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    const ByteSource* compared() const { return fd >= 0 ? &source : nullptr; }

    int fd = -1;
    ByteSource source;
};

bool same_content(PieceDecoder* decoder, const ByteSource& left, const ByteSource& right)
{
    if (!piece_decoder_ready(decoder))
        pack_error("out of memory");
    return same_source_bytes(decoder, left, right);
}

// One entry's answer with the trial started at `start_index`.
TrialFinding answer(PieceDecoder* decoder, const TrialQuestion& question, int start_index)
{
    TrialFinding finding;
    OpenedFile file(question);
    if (!question.enters_trial) {
        // A stored entry's bytes are its content; a marked or skipped
        // compressed one is never unpacked, and no file is its.
        finding.same_as_file = !question.compressed && file.compared() != nullptr &&
                               same_content(decoder, question.packed, file.source);
        return finding;
    }
    PackTrial trial;
    if (!trial_entry(decoder, start_index, question.packed, question.size, file.compared(),
                     &trial))
        pack_error("out of memory");
    finding.start_index = start_index;
    finding.end_index = trial.outcome.decoder_index;
    finding.decoded = trial.outcome.decoded && !trial.outcome.stopped;
    finding.same_as_file = file.compared() != nullptr && trial.same_bytes;
    return finding;
}

void answer_run(PieceDecoder* decoder, const std::vector<TrialQuestion>& questions,
                const RunBounds& run, std::vector<TrialFinding>* findings)
{
    int guess = lzw_decoder;
    for (size_t index = run.first; index < run.end; ++index) {
        TrialFinding& finding = (*findings)[index];
        finding = answer(decoder, questions[index], guess);
        if (questions[index].enters_trial) {
            if (!finding.decoded)
                return;
            guess = finding.end_index;
        }
    }
}

} // namespace

std::vector<TrialFinding> trial_original(const std::vector<TrialQuestion>& questions,
                                         unsigned workers)
{
    std::vector<TrialFinding> findings(questions.size());
    std::vector<RunBounds> runs = split_into_runs(questions);
    std::atomic<size_t> next_run{0};
    auto work = [&] {
        PieceDecoder decoder;
        for (size_t run = next_run++; run < runs.size(); run = next_run++)
            answer_run(&decoder, questions, runs[run], &findings);
        piece_decoder_release(&decoder);
    };
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(runs.size())));
    std::vector<std::thread> threads;
    for (unsigned worker = 1; worker < workers; ++worker)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();

    // In table order: an answer holds when its guess covers the real start.
    PieceDecoder decoder;
    int index_now = lzw_decoder;
    for (size_t index = 0; index < questions.size(); ++index) {
        if (!questions[index].enters_trial)
            continue;
        TrialFinding& finding = findings[index];
        bool holds = finding.start_index >= 0 && finding.start_index <= index_now &&
                     (!finding.decoded || index_now <= finding.end_index);
        if (!holds)
            finding = answer(&decoder, questions[index], index_now);
        finding.start_index = index_now;
        if (!finding.decoded)
            break;
        index_now = finding.end_index;
    }
    piece_decoder_release(&decoder);
    return findings;
}
