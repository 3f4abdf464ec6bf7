// How many threads write output at once when the user does not say: the
// extraction's workers and the packer's alike.
#pragma once

// The number of workers without -j, given the processors the process may
// use: one per processor, but no more than max_default_workers. Past eight,
// workers creating small files mostly wait for each other inside the file
// system (ext4's inode allocation took a quarter of the time with 15), and
// runs of many small files get slower again, while decoding gains a tenth
// at most.
constexpr unsigned max_default_workers = 8;
constexpr unsigned default_worker_count(unsigned processors)
{
    return processors < max_default_workers ? processors : max_default_workers;
}
