#pragma once

#include <csignal>
#include <sys/resource.h>

namespace quorler::test
{

// A disk that takes only the first bytes of every file this process writes while the object lives:
// a write past the limit is cut short, and the next one fails, as on a disk that fills up. The signal
// the system sends for it is ignored meanwhile, so that the process lives on to report the failure.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        active = getrlimit (RLIMIT_FSIZE, &original) == 0;
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = original;
        small.rlim_cur = bytes;
        active = active && setrlimit (RLIMIT_FSIZE, &small) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        if (active)
            setrlimit (RLIMIT_FSIZE, &original);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool isActive() const noexcept { return active; }

private:
    struct rlimit original {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};

} // namespace quorler::test
