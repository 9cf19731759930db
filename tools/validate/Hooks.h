// Allocation and lock counting for the audio path: the validator interposes
// the C allocator and the pthread lock calls, and counts them only on a
// thread that has armed the hook, only while it is armed. Not available
// where a sanitizer owns malloc (its interceptors come first).
#pragma once

#include <cstddef>

namespace hooks {

struct Counts {
    std::size_t allocations = 0;  // malloc, calloc, realloc, aligned forms (and so new)
    std::size_t frees = 0;        // free (and so delete)
    std::size_t locks = 0;        // mutex, rwlock, spin lock and semaphore waits
};

bool available();
// Arms the calling thread; disarm() answers what it did meanwhile.
void arm();
Counts disarm();

// Arms the calling thread for its lifetime.
class Armed {
public:
    Armed() { arm(); }
    ~Armed()
    {
        if (!done) disarm();
    }
    Counts take()
    {
        done = true;
        return disarm();
    }

private:
    bool done = false;
};

// Runs call() armed and adds what it did to total.
template <typename Call>
void count(Counts& total, Call&& call)
{
    Armed armed;
    call();
    const Counts c = armed.take();
    total.allocations += c.allocations;
    total.frees += c.frees;
    total.locks += c.locks;
}

}  // namespace hooks
