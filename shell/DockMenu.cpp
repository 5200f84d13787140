/*
 * Listen only sets the flag that isListening reports.
 */
#include "shell/DockMenu.h"

namespace orv {

void DockMenu::Listen()
{
    m_listening = true;
}

} // namespace orv
