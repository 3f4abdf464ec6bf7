// The one place that knows the operating system. Nothing else in the tree
// calls system interfaces directly; what it needs of them is declared here
// by concern, one header each:
//
//   platform_system.h        the system's constants (separator, name rules)
//   platform_files.h         the archive, output and temporary files, copies
//   platform_folders.h       folders and paths, names within a folder
//   platform_console.h       the command line, console and standard streams
//   platform_real_folders.h  files by identity, folders reached without links
//   platform_threads.h       processors, threads' memory, held signals
//   platform_folder_walk.h   the packer's reading of a folder tree
//
// Each system implements every concern it builds in a file of its own:
// platform_posix_*.cpp for Linux and the other POSIX systems,
// platform_windows_*.cpp for Windows, platform_web_*.cpp for the web edition
// (WebAssembly in a browser's worker), which builds no threads, real folders
// or folder walk, since the page runs one worker and never packs. The build
// picks the files. Code may include a concern's header alone, or this one for
// all of them.
#pragma once

#include "platform/platform_console.h"
#include "platform/platform_files.h"
#include "platform/platform_folder_walk.h"
#include "platform/platform_folders.h"
#include "platform/platform_real_folders.h"
#include "platform/platform_system.h"
#include "platform/platform_threads.h"
