// Starting a pool's threads where the system may give fewer than asked for.
// Every pool of workers, the extraction's and the packer's, shares its work
// out as it goes (the next entry, the next run, the next piece), so fewer
// threads only take longer; the calling thread does what is left when none
// could be made. What a run prints and writes does not depend on the number
// of its workers, so it does not depend on this either.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

// Adds up to `count` threads running `work(worker)`, worker 0, 1 and on in
// the order they start, to `threads`, and stops at the
// first one the system refuses (std::thread throws std::system_error then;
// letting that leave a constructor that already started threads would end
// the process, since a joinable std::thread must not be destroyed). Returns
// how many were started.
template <typename Work>
unsigned start_worker_threads(std::vector<std::thread>* threads, unsigned count, const Work& work)
{
    unsigned started = 0;
    try {
        for (; started < count; ++started)
            threads->emplace_back(work, started);
    } catch (const std::system_error&) {
    }
    return started;
}
