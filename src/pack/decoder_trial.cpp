// The decoder trial kept by the packer (see decoder_trial.h).
#include "pack/decoder_trial.h"

#include "pack/pack_messages.h"

bool TrialKeeper::reads_as_method(const ByteSource& packed, uint32_t size, PackMethod method)
{
    int method_index = decoder_of(method);
    if (method_index < decoder_index_)
        return false;
    bool out_of_memory = false;
    // The decoders before the method are run; the method's own decoder
    // takes the stream its encoder wrote (the read back checks its bytes).
    auto attempt = [&](int index, int64_t* produced) {
        if (index == method_index) {
            *produced = size;
            return true;
        }
        DecodeResult result;
        if (!decode_entry(&decoder_, index, packed, size, nullptr, &result)) {
            out_of_memory = true;
            return false;
        }
        *produced = result.produced;
        return !result.read_failed;
    };
    auto zlib_tie = [&](bool* took) {
        DecodeResult tie;
        TieAttempt answer = attempt_zlib_tie(&decoder_, packed, size, nullptr, &tie);
        out_of_memory = answer == TieAttempt::out_of_memory;
        *took = answer == TieAttempt::taken;
        return answer == TieAttempt::taken || answer == TieAttempt::not_taken;
    };
    TrialOutcome outcome = run_decoder_trial(decoder_index_, size, attempt, zlib_tie);
    if (out_of_memory)
        fail_out_of_memory();
    if (outcome.stopped || outcome.decoder_index != method_index || outcome.zlib_took_tie)
        return false;
    decoder_index_ = method_index;
    return true;
}
