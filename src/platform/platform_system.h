// What the code outside the platform layer needs to know of the system it
// is built for, as constants: the separator it writes between folders,
// whether names follow Windows' rules, whether the programs are Windows
// console programs, and the error a file on the way of a path gives.
#pragma once

#include <cerrno>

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
