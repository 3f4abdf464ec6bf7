// How many threads write output at once when the user does not say: the
// extraction's workers and the packer's alike.
#pragma once

// The number of workers without -j, given the processors the process may
// use: one per processor, but no more than max_default_workers. Past that,
// workers creating small files mostly wait for each other inside the file
// system: ext4 looks up each candidate inode's block under one lock of the
// whole device while it allocates an inode (and skips inodes deleted a
// moment ago one by one, as after emptying the folder), and runs of many
// small files get slower again. On 15 processors, 10 workers wrote 100,000
// small files 10 to 13% faster than 8, stored or deflated, and 12 or 15 no
// faster than 10.
constexpr unsigned max_default_workers = 10;
constexpr unsigned default_worker_count(unsigned processors)
{
    return processors < max_default_workers ? processors : max_default_workers;
}
