#pragma once
// Shared by the fuzz targets: the Qt application object they need, and the
// input as text the way the program receives it.
#include "platform/Text.h"

#include <QGuiApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvfuzz {

// One application object for the fuzzer's whole run; the fuzz targets link
// only the layers below the windows. Call from LLVMFuzzerInitialize.
inline void makeApplication(int* argc, char*** argv)
{
    static QGuiApplication* app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QGuiApplication(*argc, *argv);
    }
}

// The bytes as the program would see them: decoded as UTF-8.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The bytes as command output: decoded, line ends normalised to CR.
inline QString output(const uint8_t* data, size_t size)
{
    return orv::normaliseLineEndsToCR(text(data, size));
}

// A broken promise of the code under test: report it as a crash.
[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "fuzz check failed: %s [%s]\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace orvfuzz

#define ORVFUZZ_INIT                                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                                       \
    {                                                                                                                  \
        orvfuzz::makeApplication(argc, argv);                                                                          \
        return 0;                                                                                                      \
    }
