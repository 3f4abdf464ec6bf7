// Turning an entry name into a safe relative output path.
#pragma once

// Rewrites the NUL-terminated `name` in place so that the part from the
// returned position on names a file below the current directory, and makes
// every directory on that path. Returns the offset into `name` where the
// relative path begins.
int rewrite_output_path(char* name);
