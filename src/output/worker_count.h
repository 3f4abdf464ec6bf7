// How many threads write output at once when the user does not say: the
// extraction's workers and the packer's, each with a cap of its own.
#pragma once

// The number of workers without -j, given the processors the process may
// use: one per processor, but no more than a cap. Past it, more workers
// mostly wait for each other.
constexpr unsigned capped_worker_count(unsigned processors, unsigned cap)
{
    return processors < cap ? processors : cap;
}

// An extraction's workers create small files, and past ten they wait for
// each other inside the file system: ext4 looks up each candidate inode's
// block under one lock of the whole device while it allocates an inode (and
// skips inodes deleted a moment ago one by one, as after emptying the
// folder), and runs of many small files get slower again. On 15 processors,
// 10 workers wrote 100,000 small files 10 to 13% faster than 8, stored or
// deflated, and 12 or 15 no faster than 10.
constexpr unsigned max_default_extraction_workers = 10;
constexpr unsigned default_extraction_workers(unsigned processors)
{
    return capped_worker_count(processors, max_default_extraction_workers);
}

// The packer's workers each hold entries being compressed, so its memory
// grows with them: packing the mixed bench corpus took 59 to 64 MiB with 8
// and 66 to 68 MiB with 10, for 1 to 2% of time.
constexpr unsigned max_default_packing_workers = 8;
constexpr unsigned default_packing_workers(unsigned processors)
{
    return capped_worker_count(processors, max_default_packing_workers);
}
