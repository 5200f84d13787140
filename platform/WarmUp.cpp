/*
 * Runs start-up work on a joinable thread and sets font and allocator state early; each helper
 * does nothing where its library is absent.
 */
#include "platform/WarmUp.h"

#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if ORVANTA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace orv {

WarmUpThread::WarmUpThread(const std::function<void()>& work)
{
    // If no thread can be made, m_thread stays empty and wait() does nothing.
    try {
        m_thread = std::thread(work);
    } catch (const std::system_error&) {
    }
}

WarmUpThread::~WarmUpThread()
{
    wait();
}

void WarmUpThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void readFontConfiguration()
{
#if ORVANTA_HAVE_FONTCONFIG
    FcInit();
#endif
}

void setAllocatorPolicy()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

} // namespace orv
