// How the packer reports a run that cannot go on: as a value, PackError,
// which the library's entry points return and veqpack's main alone prints
// ("\nError: " and the message, on standard output) and ends with status 1.
//
// Below the entry points a failure is thrown as a PackFailure from where it
// is found (fail_pack), so that the calls in between need not pass it up by
// hand; every worker, thread and temporary file in between is owned by an
// object whose destructor joins or discards it, so that when an entry point
// returns its error nothing of the run is left running or on disk. Worker
// threads never let a failure out: they hand it to the thread that ends
// the run (see pack_pipeline.h).
#pragma once

#include <new>
#include <string>

#if defined(__GNUC__)
#define VEQPACK_PRINTF(format_index) __attribute__((format(printf, format_index, format_index + 1)))
#else
#define VEQPACK_PRINTF(format_index)
#endif

// What kind of failure ended a run, for a caller that acts on it otherwise
// than by printing the message.
enum class PackErrorKind {
    none,
    options,           // the command line asks for what cannot be done together
    cannot_read,       // a file or folder to pack, or the original, cannot be read
    cannot_write,      // the archive or its temporary files cannot be written
    changed,           // a file or the original changed while it was being read
    out_of_memory,
    not_representable, // the folder's files do not fit the format, or unveq would
                       // read them back otherwise (names, counts, sizes, layout)
    damaged_original,  // -L: the original cannot be followed as it is
    read_back,         // the archive written does not read back as it was written
};

struct PackError {
    PackErrorKind kind = PackErrorKind::none;
    std::string message; // the text veqpack prints after "Error: ", as it is printed
    std::string subject; // the path or entry name it concerns; empty for the whole run

    bool failed() const { return kind != PackErrorKind::none; }
};

// What the packer throws where it finds a failure; the entry points catch
// it (and std::bad_alloc, memory running out) and return its error.
struct PackFailure {
    PackError error;
};

// Throws the failure of `kind` about `subject`, its message made from
// `format` as printf does.
[[noreturn]] void fail_pack(PackErrorKind kind, const std::string& subject, const char* format,
                            ...) VEQPACK_PRINTF(3);

// The text of the system's error number.
const char* system_reason(int error_number);

// Throws `error` on as a failure, when it is one: an entry point's error
// met inside another's work.
void fail_on(const PackError& error);

// Throws the failure of memory running out ("out of memory").
[[noreturn]] void fail_out_of_memory();

// The error of memory running out, as fail_out_of_memory throws it.
PackError out_of_memory_error();

// Runs `work` (a callable taking no argument) and returns the error it
// ended with (std::bad_alloc is memory running out), or one of kind none
// when it ran to its end. Every entry point of the library is one such call.
template <class Work> PackError pack_error_of(Work&& work)
{
    try {
        work();
    } catch (const PackFailure& failure) {
        return failure.error;
    } catch (const std::bad_alloc&) {
        return out_of_memory_error();
    }
    return PackError();
}
