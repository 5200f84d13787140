// Module names and paths given by the updater script: whatever is accepted
// must be a relative path that stays below the support folder.
#include "FuzzSupport.h"
#include "core/KR_Updater.h"

ORVFUZZ_INIT

namespace {

// Fails when a non-empty path is absolute, has an empty, "." or ".." segment, or holds a character
// below 0x20 or DEL. An empty path passes.
void checkRelativePath(const QString& path, const QString& input)
{
    if (path.isEmpty())
        return;
    if (path.startsWith(QLatin1Char('/')))
        orvfuzz::fail("an absolute module path", input + QStringLiteral(" -> ") + path);
    // Splitting "a//b" or "a/" yields an empty segment, so doubled and trailing slashes fail as
    // well.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            orvfuzz::fail("a module path with an empty, . or .. part", input + QStringLiteral(" -> ") + path);
    }
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            orvfuzz::fail("a module path with a control character", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = orvfuzz::text(data, size);
    checkRelativePath(orv::KR_Updater::cleanModulePath(text), text);

    // The text up to the first newline is the module name and the rest its source. Without a
    // newline, the whole text is the name and the source is empty.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString name = cut < 0 ? text : text.left(cut);
    const QString source = cut < 0 ? QString() : text.mid(cut + 1);
    // Only an accepted name goes on: the path built from it and the source must also clean to a
    // relative path.
    if (orv::KR_Updater::isAcceptableModuleName(name)) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('-')))
            orvfuzz::fail("an accepted module name that is unsafe", name);
        checkRelativePath(orv::KR_Updater::cleanModulePath(orv::KR_Updater::newModulePath(name, source)), text);
    }
    return 0;
}
