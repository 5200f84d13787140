/*
 * Loads the application's PNG resources on first use and keeps each one in its own cache slot.
 * Each accessor passes its PictureId to cachedPicture(), which returns the slot's picture or loads
 * it through loadPicture(). loadPicture() tries the "@2x" file on finer screens and, for
 * transparent pictures without alpha, masks out white. The slots stay empty until a load succeeds.
 * They are emptied by releasePictures(), which is registered as a post routine the first time a
 * picture loads. composeWithMask() builds masked overlays from an opaque picture and its grey
 * mask.
 */
#include "gui/Pictures.h"

#include <QBitmap>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <array>
#include <cstring>
#include <optional>

namespace orv {
namespace {

// The pictures in resource order; T marks those shown with transparency.
enum PictureId {
    // Each enumerator indexes both kPictures and the cache slots, so a new picture needs its
    // enumerator and its table row at the same position; kPictureCount sizes both arrays.
    kStatoOFF,
    kStatoON,
    kDockOn,
    kDockOnMask,
    kDockOFF,
    kDockOFFMask,
    kUpdateCheck,
    kImmagineAboutBox,
    kAlert,
    kSpunta,
    kLente,
    kElimina,
    kLogopaypal,
    kLogoccElectron,
    kLogoccVisa,
    kLogoccMC,
    kIconasitoweb,
    kStatusitemImageOnMask,
    kStatusitemImageOffMask,
    kStatusitemImageOn,
    kStatusitemImageOff,
    kPictureCount
};

struct PictureInfo {
    const char* name;
    bool transparent;
};

// `name` is the file stem under ":/images/" and the string pictureLoaded() matches; `transparent`
// is passed to loadPicture().
constexpr std::array<PictureInfo, kPictureCount> kPictures{{
    {"StatoOFF", true},
    {"StatoON", true},
    {"DockOn", false},
    {"DockOnMask", false},
    {"DockOFF", false},
    {"DockOFFMask", false},
    {"UpdateCheck", true},
    {"ImmagineAboutBox", true},
    {"alert", true},
    {"spunta", true},
    {"lente", true},
    {"elimina", true},
    {"logopaypal", false},
    {"logoccElectron", false},
    {"logoccVisa", false},
    {"logoccMC", false},
    {"iconasitoweb", true},
    {"statusitem_image_on_mask", false},
    {"statusitem_image_off_mask", false},
    {"statusitem_image_on", false},
    {"statusitem_image_off", false},
}};

// The slots hold no QPixmap until a picture is loaded: a QPixmap may only
// exist while the application object does.
using PictureSlots = std::array<std::optional<QPixmap>, kPictureCount>;

PictureSlots& cacheSlots()
{
    // A function-local static, built on the first call.
    static PictureSlots pictureSlots;
    return pictureSlots;
}

QPixmap cachedPicture(PictureId id)
{
    // A reference, so the assignment below fills the cache itself.
    std::optional<QPixmap>& slot = cacheSlots()[id];
    if (slot)
        return *slot;

    const PictureInfo& info = kPictures[id];
    // Read at the finest density of the screens, drawn at its size in points.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap picture =
        loadPicture(QStringLiteral(":/images/%1.png").arg(QLatin1String(info.name)), info.transparent, ratio);
    // A failed load leaves the slot empty, so the next call reads the file again.
    if (picture.isNull())
        return {};

    // Should the program end without releasing them, the pictures still go
    // while the application object exists.
    static const bool releaseAtExit = [] {
        // Registered at most once, on the first successful load; Qt runs post routines when the
        // application object is destroyed.
        qAddPostRoutine(releasePictures);
        return true;
    }();
    Q_UNUSED(releaseAtExit);

    // QPixmap shares its data implicitly, so the slot and every returned copy share one
    // cacheKey().
    slot = picture;
    return picture;
}

} // namespace

QImage readPictureFile(const QString& path)
{
    // Read as the kind of file its name says: a reader left to guess asks
    // every image plug-in whether it knows the file, loading each of them.
    const QByteArray kind = QFileInfo(path).suffix().toLower().toLatin1();
    // "Alert.PNG" gives kind "png". A name with no suffix gives an empty kind, and only then does
    // the next line turn format detection on.
    QImageReader reader(path, kind);
    reader.setAutoDetectImageFormat(kind.isEmpty());
    return reader.read();
}

QPixmap loadPicture(const QString& path, bool transparent)
{
    QImage image = readPictureFile(path);
    if (image.isNull())
        return {};
    // A picture with its own alpha channel, or one not marked transparent, is returned unchanged.
    if (transparent && !image.hasAlphaChannel()) {
        // No alpha of its own: white is the transparent colour.
        QPixmap picture = QPixmap::fromImage(std::move(image));
        picture.setMask(picture.createMaskFromColor(Qt::white, Qt::MaskInColor));
        return picture;
    }
    return QPixmap::fromImage(std::move(image));
}

QPixmap loadPicture(const QString& path, bool transparent, qreal ratio)
{
    const QLatin1String suffix(".png");
    // Only ratios above 1 and paths ending in ".png" try the double-size file; otherwise the
    // picture is loaded at its plain path.
    if (ratio > 1.0 && path.endsWith(suffix)) {
        QPixmap twice = loadPicture(path.chopped(suffix.size()) + QStringLiteral("@2x.png"), transparent);
        if (!twice.isNull()) {
            // At ratio 2, a 32 x 32 file is laid out as 16 x 16 points.
            twice.setDevicePixelRatio(2.0);
            return twice;
        }
    }
    return loadPicture(path, transparent);
}

QPixmap StatoOFF()
{
    // Every accessor below has this same form, differing only in its PictureId.
    return cachedPicture(kStatoOFF);
}
QPixmap StatoON()
{
    return cachedPicture(kStatoON);
}
QPixmap DockOn()
{
    return cachedPicture(kDockOn);
}
QPixmap DockOnMask()
{
    return cachedPicture(kDockOnMask);
}
QPixmap DockOFF()
{
    return cachedPicture(kDockOFF);
}
QPixmap DockOFFMask()
{
    return cachedPicture(kDockOFFMask);
}
QPixmap UpdateCheck()
{
    return cachedPicture(kUpdateCheck);
}
QPixmap ImmagineAboutBox()
{
    return cachedPicture(kImmagineAboutBox);
}
QPixmap alert()
{
    return cachedPicture(kAlert);
}
QPixmap spunta()
{
    return cachedPicture(kSpunta);
}
QPixmap lente()
{
    return cachedPicture(kLente);
}
QPixmap elimina()
{
    return cachedPicture(kElimina);
}
QPixmap logopaypal()
{
    return cachedPicture(kLogopaypal);
}
QPixmap logoccElectron()
{
    return cachedPicture(kLogoccElectron);
}
QPixmap logoccVisa()
{
    return cachedPicture(kLogoccVisa);
}
QPixmap logoccMC()
{
    return cachedPicture(kLogoccMC);
}
QPixmap iconasitoweb()
{
    return cachedPicture(kIconasitoweb);
}
QPixmap statusitem_image_on_mask()
{
    return cachedPicture(kStatusitemImageOnMask);
}
QPixmap statusitem_image_off_mask()
{
    return cachedPicture(kStatusitemImageOffMask);
}
QPixmap statusitem_image_on()
{
    return cachedPicture(kStatusitemImageOn);
}
QPixmap statusitem_image_off()
{
    return cachedPicture(kStatusitemImageOff);
}

void releasePictures()
{
    // Resetting destroys each QPixmap; a later accessor call fills its slot again.
    for (std::optional<QPixmap>& slot : cacheSlots())
        slot.reset();
}

bool pictureLoaded(const char* name)
{
    if (!name)
        return false;
    // A linear search of the 21 names; the first match decides the result.
    for (int id = 0; id < kPictureCount; ++id) {
        if (std::strcmp(kPictures[id].name, name) == 0)
            return cacheSlots()[id].has_value();
    }
    return false;
}

QPixmap composeWithMask(const QPixmap& picture, const QPixmap& mask, QSize size)
{
    // At the picture's own density, so that a double-size picture stays crisp.
    const qreal ratio = picture.devicePixelRatio();
    // A 22 x 22 size at ratio 2 gives a 44 x 44 pixel image.
    QImage colour((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    colour.setDevicePixelRatio(ratio);
    // Where the picture does not reach, the colour stays black.
    colour.fill(Qt::black);
    {
        QPainter painter(&colour);
        painter.drawPixmap(0, 0, picture);
    }
    QImage coverage(colour.size(), QImage::Format_RGB32);
    coverage.setDevicePixelRatio(ratio);
    // Black is the background, so everything outside the mask gets alpha 0.
    coverage.fill(Qt::black);
    {
        QPainter painter(&coverage);
        painter.drawPixmap(0, 0, mask);
    }
    // The coverage image's grey levels become the alpha values, so white is opaque and black is
    // transparent.
    colour.setAlphaChannel(coverage);
    return QPixmap::fromImage(std::move(colour));
}

QIcon applicationIcon()
{
    // Not cached and not masked: the file is read again on each call.
    return QIcon(QPixmap::fromImage(readPictureFile(QStringLiteral(":/images/orvanta.png"))));
}

} // namespace orv
