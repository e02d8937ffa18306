#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testing_support {

// While it lives, files of this process cannot grow beyond `bytes` (a write past it fails with
// EFBIG instead of killing the process): the stand-in for a full card or disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit small = previous_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return ok_; }

private:
    void (*previousHandler_)(int);
    rlimit previous_{};
    bool ok_ = false;
};

} // namespace testing_support
