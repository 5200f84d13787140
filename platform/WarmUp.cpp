#include "platform/WarmUp.h"

#include <system_error>

#if ORVANTA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace orv {

WarmUpThread::WarmUpThread(const std::function<void()>& work)
{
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

} // namespace orv
