/*
 * Puts the status-bar item on the desktop's system tray through Qt's tray icon. The concrete item
 * owns one QSystemTrayIcon, passes each setter on to it, and turns a plain click into the item's
 * clicked signal.
 */
#include "platform/Tray.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orv {

namespace {

class SystemTrayItem final : public TrayItem {
public:
    SystemTrayItem()
    {
        connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Context, double and middle clicks are dropped, so only a Trigger activation reaches
            // clicked.
            if (reason == QSystemTrayIcon::Trigger)
                emit clicked();
        });
    }

    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setImage(const QPixmap& image) override { m_icon.setIcon(QIcon(image)); }
    void setImages(const QPixmap& image, const QPixmap& image2x) override
    {
        QIcon icon(image);
        if (!image2x.isNull())
            icon.addPixmap(image2x);
        m_icon.setIcon(icon);
    }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }
    void show() override { m_icon.show(); }
    void close() override { m_icon.hide(); }
    // The icon's address serves as the handle only while the icon is shown; before show or after
    // close the handle is 0.
    quintptr handle() const override { return m_icon.isVisible() ? reinterpret_cast<quintptr>(&m_icon) : 0; }

private:
    QSystemTrayIcon m_icon;
};

} // namespace

bool systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<TrayItem> makeSystemTrayItem()
{
    return std::make_unique<SystemTrayItem>();
}

} // namespace orv
