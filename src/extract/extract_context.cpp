// The extraction context (see extract_context.h).
#include "extract/extract_context.h"

#include <cstdlib>

DictEntry* context_lzw_dictionary(ExtractContext* context)
{
    if (context->lzw_dictionary == nullptr)
        context->lzw_dictionary =
            static_cast<DictEntry*>(calloc(lzw_dictionary_size, sizeof(DictEntry)));
    return context->lzw_dictionary;
}

void extract_context_release(ExtractContext* context)
{
    free(context->lzw_dictionary);
    context->lzw_dictionary = nullptr;
    free(context->packed_buffer);
    free(context->unpacked_buffer);
    free(context->input_buffer);
    free(context->output_buffer);
    free(context->tie_buffer);
    context->tie_buffer = nullptr;
    context->tie_capacity = 0;
    context->packed_buffer = nullptr;
    context->unpacked_buffer = nullptr;
    context->input_buffer = nullptr;
    context->output_buffer = nullptr;
    context->packed_capacity = 0;
    context->unpacked_capacity = 0;
    lzw_stream_release(&context->lzw);
    context->lzw_ready = false;
    inflate_stream_release(&context->raw_inflater);
    inflate_stream_release(&context->zlib_inflater);
}
