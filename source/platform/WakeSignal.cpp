#include "platform/WakeSignal.h"

#include <cerrno>

namespace sorbel
{
WakeSignal::WakeSignal() noexcept
{
    sem_init (&semaphore, 0, 0);
}

WakeSignal::~WakeSignal()
{
    sem_destroy (&semaphore);
}

void WakeSignal::signal() noexcept
{
    // A worker that is woken often (one post per block) needs no more than one pending wake.
    int pending = 0;
    if (sem_getvalue (&semaphore, &pending) == 0 && pending > 0)
        return;

    sem_post (&semaphore);
}

void WakeSignal::wait() noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}
} // namespace sorbel
