/*
 * Opens the update window by returning the window's own single instance.
 */
#include "gui/UpdateWindowOpening.h"

#include "gui/WindowUpdate.h"

namespace orv {

WindowUpdate* openUpdateWindow()
{
    return WindowUpdate::instance();
}

} // namespace orv
