#pragma once
// Root, as the suite runs in CI, reads, writes and searches any file or
// folder whatever its mode. While a WithoutRootFileRights lives, the thread
// that made it works without those rights (the capabilities CAP_DAC_OVERRIDE
// and CAP_DAC_READ_SEARCH leave its effective set), held to the modes as the
// owner of the test's files, like any user; they come back when it ends, on
// the same thread. So a check that holds only for a user without privileges
// (a read-only folder refuses a new file, a file of mode 000 cannot be read)
// runs, and holds, as root too. For any other user it changes nothing.
// Capabilities belong to a thread: the work looked at must run on this one.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvtest {

class WithoutRootFileRights {
public:
    WithoutRootFileRights()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0; // this thread
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutRootFileRights()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutRootFileRights(const WithoutRootFileRights&) = delete;
    WithoutRootFileRights& operator=(const WithoutRootFileRights&) = delete;

    // The thread is held to the modes now (else the check cannot be made: a failure).
    bool holds() const { return m_lowered; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace orvtest
