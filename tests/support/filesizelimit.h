#pragma once

#include <csignal>

#include <sys/resource.h>

namespace esp::test {

// Makes writes past `bytes` fail with EFBIG, as when a disk fills up mid-write, for its
// lifetime. The signal such a write raises is ignored meanwhile, so the write just fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        m_ok = ::sigaction(SIGXFSZ, &ignore, &m_oldAction) == 0 &&
               ::getrlimit(RLIMIT_FSIZE, &m_oldLimit) == 0;
        rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    rlimit m_oldLimit{};
    struct sigaction m_oldAction {};
};

} // namespace esp::test
