#pragma once
// The status-bar item: an icon with a menu in the desktop's system tray.
#include <QObject>
#include <QPixmap>
#include <memory>

class QMenu;

namespace orv {

class TrayItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayItem() override = default;

    // False when the desktop has no system tray.
    virtual bool isAvailable() const = 0;
    virtual void setImage(const QPixmap& image) = 0;
    // The picture together with a rendering at twice its size for high-density
    // screens (and trays whose slot is bigger than the picture). A null
    // `image2x` leaves only `image`; by default only `image` is used.
    virtual void setImages(const QPixmap& image, const QPixmap& image2x)
    {
        Q_UNUSED(image2x);
        setImage(image);
    }
    virtual void setToolTip(const QString& text) = 0;
    // The menu stays owned by the caller.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void show() = 0;
    // Removes the item from the tray.
    virtual void close() = 0;
    // Non-zero while the item is in the tray.
    virtual quintptr handle() const = 0;

signals:
    // A plain click on the icon (some tray hosts send only that).
    void clicked();
};

std::unique_ptr<TrayItem> makeSystemTrayItem();
// False when the desktop has no system tray.
bool systemTrayAvailable();

} // namespace orv
