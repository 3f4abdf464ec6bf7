// The one place that knows the operating system: the command line, 64-bit
// file positions, the directory separator, making and entering directories,
// opening an output file without following links, temporary files that are
// placed under their name only when complete, and copies between files.
// Nothing else in the tree calls these system interfaces directly.
// platform_posix.cpp implements it for Linux and the other POSIX systems,
// platform_windows.cpp for Windows, platform_web.cpp for the web edition
// (WebAssembly in a browser's worker); the build picks one.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// The separator written into rewritten output paths: the system's own.
constexpr char platform_directory_separator = '\\';
// Windows refuses or reinterprets names that are harmless elsewhere (device
// names, trailing dots and spaces, ":" and a few other characters); the name
// rewriting applies its Windows rules when this is set.
constexpr bool platform_windows_names = true;
// The programs are Windows console programs: "/?" asks them for help, as it
// asks Windows' own, and Explorer starts them by a double-click or with
// files dropped on them, which their usage text tells.
constexpr bool platform_windows_console = true;
// What opening a path reports when a file stands where a folder on the way
// must be (a file "a" and the path "a\b"): the system finds no such path.
constexpr int platform_file_on_the_way_error = ENOENT;
#elif defined(__EMSCRIPTEN__)
// The web edition saves into a folder of whatever system the browser runs
// on, most often Windows, or into a zip that is unpacked there: the Windows
// rules, with "/" between folders, as the browser's file calls and zip take
// paths.
constexpr char platform_directory_separator = '/';
constexpr bool platform_windows_names = true;
constexpr bool platform_windows_console = false;
constexpr int platform_file_on_the_way_error = ENOTDIR;
#else
constexpr char platform_directory_separator = '/';
constexpr bool platform_windows_names = false;
constexpr bool platform_windows_console = false;
constexpr int platform_file_on_the_way_error = ENOTDIR;
#endif

// Replaces *argc and *argv with the program's arguments as the front end
// takes them. On POSIX they stay as they are: bytes, passed on unchanged.
// On Windows they come from the wide (UTF-16) command line: each argument is
// converted to the ANSI code page, the code page entry names are read in, for
// printing and option matching (a character without an ANSI form becomes
// "?"), and platform_open_archive and platform_change_directory, given one
// of these strings, use its wide original, so paths of any Unicode character
// work. The vector lives until the process ends.
void platform_command_line(int* argc, char*** argv);

// Opens the archive at `path` for binary reading; nullptr with errno set.
FILE* platform_open_archive(const char* path);

// 64-bit stream position, or -1 on failure.
int64_t platform_tell64(FILE* file);

// 64-bit seek; 0 on success, non-zero on failure.
int platform_seek64(FILE* file, int64_t offset, int origin);

// Allocates a buffer for entry data, released with free(). Large buffers
// are aligned and marked for transparent huge pages where the system offers
// them: an entry of hundreds of megabytes then costs a few hundred page
// faults instead of tens of thousands. Returns nullptr when out of memory.
void* platform_allocate_buffer(size_t size);

// Makes one directory (mode 0777 before the umask). True when this call made
// it. Most callers ignore the result by design: a directory that already
// exists is fine, and any other failure shows up when the file below it cannot
// be opened.
bool platform_make_directory(const char* path);

// Opens /dev/null on any of the three standard descriptors that is closed.
// Otherwise the archive, opened next, would take descriptor 0, and the
// overwrite question would read its answer from the archive's bytes (and
// move the archive's position under the table walk).
void platform_guard_standard_descriptors();

// True when standard output is a terminal (not a pipe or a file).
bool platform_output_is_terminal();

// True when the program was started in a console window of its own, which
// closes as soon as it ends: the console holds no other process (no Command
// Prompt, PowerShell or script that started it) and standard input and
// output are that console, not a pipe or a file. That is how Windows starts
// a console program from Explorer, by a double-click or an archive dropped
// on it. Always false on POSIX, where a terminal outlives its programs.
bool platform_console_is_own();

// True when a run was started by platform_run_for_a_drop: one item of
// several dropped on the program, in the console window of the run that
// handles them all. Always false on POSIX.
bool platform_run_is_for_a_drop();

// Runs this program again on `arguments` (argv[1] on; texts of the command
// line keep their wide original on Windows), in the same console window and
// with the same standard handles, as a run for a drop
// (platform_run_is_for_a_drop), and waits for it to end. Returns its exit
// status (never negative), or -1 with errno set when it cannot be started
// (ENOSYS on POSIX, where no window is ever the program's own, so nothing
// is ever dropped).
int platform_run_for_a_drop(const std::vector<const char*>& arguments);

// Drops the keys typed into the console window ahead of a question, so that
// an Enter pressed while the program was starting does not answer it. Does
// nothing when standard input is not a console (a pipe or a file holds
// answers on purpose), and on POSIX.
void platform_discard_typed_ahead_keys();

// True when `path` (a command-line argument or a text made from one) names
// a folder, a link to one included.
bool platform_is_folder(const char* path);

// The folder beside `archive_path` named after it without its extension
// (folder_beside.h), for a run started that way. The text lives until the
// process ends; on Windows it is made from the archive path's wide original,
// and platform_make_directory and platform_change_directory, given it, use
// its wide form, as they do for a command-line argument.
const char* platform_folder_beside_archive(const char* archive_path);

// Makes `path` the current directory, the folder relative output paths are
// taken from; 0 on success, -1 with errno set (ENOTDIR for a file).
int platform_change_directory(const char* path);

// True when anything at all is at `path`, a dangling symbolic link included
// (the link itself is looked at, not its target).
bool platform_path_exists(const char* path);

// How the system tells the files of one folder apart, for a test run that
// stands for an extraction without making anything: two names of one folder
// (segments of an output path, or whole relative paths) name the same file
// exactly when their keys are equal. The name itself on POSIX and in the web
// edition, whose tree tells every byte apart; on Windows, whose file systems
// ignore case, its upper-case form (the wide form of the ANSI bytes, mapped
// by the invariant locale), so that "A.txt" and "a.TXT" are one file.
std::string platform_name_key(const std::string& name);

// The error making a file or folder of the name `segment` (one segment of a
// rewritten output path) would give on every file system the system writes
// to, or 0 when it can hold it: longer than 255 bytes on POSIX
// (ENAMETOOLONG), longer than 255 UTF-16 units on Windows (the system then
// finds no such path).
int platform_name_error(const std::string& segment);

// 64-bit size of the open file, or -1 on failure.
int64_t platform_file_size(FILE* file);

// Reads up to `length` bytes at `offset` without moving the stream's
// position (so the table walk's buffered reading carries on undisturbed).
// Returns the number of bytes read: fewer at the end of the file or on an
// error.
uint32_t platform_read_at(FILE* file, uint64_t offset, void* buffer, uint32_t length);

// Output files are written through plain descriptors: one open, one write of
// the whole entry, one close.
//
// platform_create_output creates `path` as a new file and fails (errno
// EEXIST) when anything is already there, a dangling link included; it never
// follows a link. Returns a descriptor, or -1 with errno set.
int platform_create_output(const char* path);

// Opens `path` for writing, creating or truncating it, without ever writing
// through a link: a symbolic link or a hard-linked file at `path` is removed
// first, and the open does not follow a link at the final component. Anything
// else that is neither a regular file nor a directory (a named pipe, a
// socket, a device) is removed the same way, and the open never waits. Links
// to directories on the way are followed. Returns a descriptor, or -1 with
// errno set, a link that cannot be removed included.
int platform_replace_output(const char* path);

// Writes all `length` bytes; false with errno set on failure (a full disk, a
// file size limit).
bool platform_write_all(int fd, const uint8_t* data, uint32_t length);

// Closes the descriptor; 0 on success, -1 with errno set.
int platform_close(int fd);

// Descriptor of an open stream (the archive), for the calls below that take
// descriptors; -1 when it has none.
int platform_file_descriptor(FILE* file);

// Removes the file at `path` (never a folder): a file the run created and
// could not finish. 0, or -1 with errno set.
int platform_remove_file(const char* path);

// Whether the thing at `path` may be written over the way a plain open for
// writing would: 0 when nothing is there, when it is anything but a folder or
// a regular file with a single name (those are replaced, not written
// through), or when it is such a file that this process may open for
// writing. -1 with errno set where that open would fail: EISDIR for a
// folder, EACCES for a read-only file, and so on. Nothing is changed.
int platform_probe_overwrite(const char* path);

// Files that take their final name only once they are complete.
//
// A temporary file is made in a folder, written through its descriptor, and
// then either placed (linked under a free name, or renamed over whatever is
// at a name) or discarded. While it is being written no name of the output
// tree shows it: where the system allows, it has no name at all until it is
// placed (Linux O_TMPFILE), otherwise it has a hidden name in its folder
// (".unveq-" and random characters) that placing or discarding removes, and
// that a process ending through exit() removes too. A process killed by a
// signal leaves nothing of an unnamed file and, at worst, its hidden names.
// Every call may come from any thread, each on temporary files of its own.
//
// The writer tells the errors of these calls apart, so each system's
// implementation sets errno to the same values: ENOENT for a folder on the
// way that is missing, EEXIST for something already at the name, EXDEV (or
// EPERM) where the file cannot be linked there but could be copied (another
// volume, a file system without links), EISDIR for a folder at the name.
struct PlatformTempFile;
int platform_temp_discard(PlatformTempFile* temp);

struct PlatformTempFile {
    int fd = -1;             // open for reading and writing; -1 when there is none
    std::string hidden_path; // its hidden name while it has one, else empty

    // One owner at a time: moving hands the file over and leaves the source
    // without one, and a file still held when its owner goes is discarded,
    // so that each is placed or discarded exactly once.
    PlatformTempFile() = default;
    PlatformTempFile(const PlatformTempFile&) = delete;
    PlatformTempFile& operator=(const PlatformTempFile&) = delete;
    PlatformTempFile(PlatformTempFile&& other) noexcept
        : fd(other.fd), hidden_path(std::move(other.hidden_path))
    {
        other.fd = -1;
        other.hidden_path.clear();
    }
    PlatformTempFile& operator=(PlatformTempFile&& other) noexcept
    {
        if (this != &other) {
            (void)platform_temp_discard(this);
            fd = other.fd;
            hidden_path = std::move(other.hidden_path);
            other.fd = -1;
            other.hidden_path.clear();
        }
        return *this;
    }
    ~PlatformTempFile() { (void)platform_temp_discard(this); }
};

// For tests only: whether temporary files may be unnamed where the system
// can make them (the default), or always get a hidden name, the way they do
// where it cannot.
void platform_allow_unnamed_temp_files(bool allowed);

// Makes an empty temporary file in `folder` ("." for the current folder),
// with the mode a new output file gets (0666 before the umask). 0, or -1
// with errno set (ENOENT when the folder does not exist).
int platform_temp_create(const char* folder, PlatformTempFile* temp);

// Gives the temporary file the name `path` when nothing is there: fails with
// EEXIST when anything is at `path` (a dangling link included) and never
// replaces it; EXDEV when `path` is on another file system than the file. The
// descriptor stays open. 0, or -1 with errno set.
int platform_temp_link(PlatformTempFile* temp, const char* path);

// Puts the temporary file at `path` in place of whatever is there (a file, a
// link of any kind, a FIFO), in one rename: `path` shows either the old
// thing or the complete new file, never a part of one. A link is replaced,
// not written through; a file with other names keeps its content under
// them. A folder at `path` stays (EISDIR). The descriptor stays open. 0, or
// -1 with errno set (EXDEV as for platform_temp_link).
int platform_temp_replace(PlatformTempFile* temp, const char* path);

// Closes the descriptor and removes the hidden name if the file still has
// one; a placed file stays. Returns the result of closing (0, or -1 with
// errno set). Does nothing to a temporary file without a descriptor.
int platform_temp_discard(PlatformTempFile* temp);

// Copies `length` bytes from `source_fd` at `source_offset` (its own file
// position is not used or moved) to `destination_fd` at its current
// position, inside the system where it can copy between files itself
// (copy_file_range on Linux), otherwise through a buffer. Returns the bytes
// copied. When that is short of `length`, *write_failed says which side
// failed: true when writing failed (errno set: a full disk, a file size
// limit), false when the source ended early or could not be read.
uint64_t platform_copy_range(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed);

// The packer's calls: reading a folder tree and writing an archive in place.
//
// What a folder holds, links followed: a regular file (with its size), a
// folder, or anything else (a device, a FIFO, a socket, a dangling link).
enum class PlatformEntryKind { file, folder, other };

struct PlatformFolderEntry {
    std::string name;        // bytes as the system gives them (Windows: the ANSI
                             // code page, "?" for a character it lacks)
    PlatformEntryKind kind;
    uint64_t size;           // files only
    bool is_link;            // a symbolic link or another reparse point
};

// Lists the folder at `path` (without "." and ".."), in no particular order.
// 0, or -1 with errno set.
int platform_list_folder(const char* path, std::vector<PlatformFolderEntry>* entries);

// What is at `path`, links followed, without opening it (a FIFO would make
// an open wait): its kind and, for a file, its size. 0, or -1 with errno set.
int platform_path_kind(const char* path, PlatformEntryKind* kind, uint64_t* size);

// Opens the file at `path` for reading through a descriptor, closed with
// platform_close (the packer opens every file of a tree; streams would each
// keep a second handle on Windows). -1 with errno set.
int platform_open_read(const char* path);

// Writes all `length` bytes at `offset` of the file (a header filled in
// last); the descriptor's position afterwards is unspecified. False with
// errno set on failure.
bool platform_write_at(int fd, uint64_t offset, const uint8_t* data, uint32_t length);

// Reads up to `length` bytes at `offset` of the file behind a descriptor.
// Returns the count read: fewer at the end of the file or on an error.
uint32_t platform_read_descriptor_at(int fd, uint64_t offset, void* buffer, uint32_t length);

// A stream for binary reading over a copy of the descriptor, at the
// descriptor's position; fclose closes the copy only. nullptr with errno set.
FILE* platform_stream_of_descriptor(int fd);

// What makes a file itself rather than one of its names: two paths that name
// the same file (through a link to a folder, or on a file system that folds
// case) give the same identity.
struct PlatformFileIdentity {
    uint64_t device;
    uint64_t file;
};

inline bool operator==(const PlatformFileIdentity& left, const PlatformFileIdentity& right)
{
    return left.device == right.device && left.file == right.file;
}

// The identity of what is at `path` (a link itself, not its target); 0 on
// success, -1 with errno set (ENOTDIR when a folder on the way is not a
// folder). `is_link`, when given, tells whether it is a symbolic link (or,
// on Windows, a junction or another link the system follows).
int platform_path_identity(const char* path, PlatformFileIdentity* identity,
                           bool* is_link = nullptr);

// Real folders of the output tree, reached from the output folder one name
// at a time, without ever following a link: a folder opened so is one that
// no link leads to on the way, whatever the names on its route look like.
// Files and folders are made and removed in such a folder by name. The
// parallel extraction uses these to write ahead only where the route is
// plain, and to find again exactly what it made there. Any thread may call
// them, each on folders of its own.
struct PlatformFolder {
    int fd = -1;      // POSIX: an open descriptor (or the output folder's stand-in)
    std::string path; // Windows: its path below the output folder, "" for the folder itself
    bool open = false;
};

// The output folder itself (needs no closing).
PlatformFolder platform_output_root();

// Opens the real folder `name` (one segment) in `parent`, with its identity.
// 0, or -1 with errno set: ENOENT when nothing is there, ENOTDIR when what
// is there is not a folder or is a link of any kind.
int platform_open_folder_in(const PlatformFolder& parent, const char* name,
                            PlatformFolder* folder, PlatformFileIdentity* identity);

// Closes a folder opened by platform_open_folder_in (the output root is left
// alone); safe on a folder that is not open.
void platform_close_folder(PlatformFolder* folder);

// Makes the folder `name` in `parent`; 0, or -1 with errno set (EEXIST when
// anything is there).
int platform_make_folder_in(const PlatformFolder& parent, const char* name);

// Creates the new file `name` in `parent` as platform_create_output does
// (never over anything, never through a link); a descriptor, or -1 with
// errno set.
int platform_create_in(const PlatformFolder& parent, const char* name);

// The identity of the file open as `fd`; 0, or -1 with errno set.
int platform_descriptor_identity(int fd, PlatformFileIdentity* identity);

// The identity of what is at `name` in `parent` (a link itself, not its
// target); 0, or -1 with errno set.
int platform_identity_in(const PlatformFolder& parent, const char* name,
                         PlatformFileIdentity* identity);

// Removes the file, or the empty folder, `name` in `parent`; 0, or -1 with
// errno set (a folder that holds anything stays).
int platform_remove_in(const PlatformFolder& parent, const char* name, bool is_folder);

// Threads: how many processors this process may run on (at least 1).
unsigned platform_processor_count();

// Called before the first worker thread starts: makes memory one thread frees
// serve the allocations of every other thread, so that the process holds
// about what its threads hold at once, not the sum of what each thread once
// held. Where the allocator gives threads pools of their own that keep the
// memory freed in them, this makes them share one.
void platform_share_allocator_between_threads();

// The memory a running thread costs the process beyond what it allocates:
// its stack as far as it is used and what the system keeps for it.
size_t platform_thread_footprint();

// A closed pipe on standard output or error normally ends the process at the
// write, wherever the run is. The parallel extraction has to take back the
// files it wrote ahead first, so it holds that signal back instead:
// platform_hold_broken_pipe makes writes to a closed pipe fail (EPIPE) in the
// calling thread and the threads it starts afterwards, with the signal kept
// pending; platform_broken_pipe_held says whether one is pending; and
// platform_release_broken_pipe lets a pending one end the process at once,
// as it would have at the write. Systems without that signal do nothing and
// never hold one.
void platform_hold_broken_pipe();
bool platform_broken_pipe_held();
void platform_release_broken_pipe();

// A write past the process's file size limit (RLIMIT_FSIZE) normally ends
// the process by a signal, at the write. Workers that write files ahead must
// not end the run before the entry's turn would: platform_hold_file_size_signal
// makes such writes fail (EFBIG) instead, in the calling thread and the
// threads it starts afterwards, and platform_release_file_size_signal gives
// the calling thread the usual behaviour back. Systems without that signal
// do nothing.
void platform_hold_file_size_signal();
void platform_release_file_size_signal();
