#pragma once
// The application's pictures. Each accessor reads its picture from the
// resources (":/images/<name>.png") the first time it is called and keeps it
// in a cache slot of its own, so that every later call, from any window,
// returns the same shared picture (same cacheKey()) without reading again.
// Callers neither change nor release the pictures. A picture missing from the
// resources yields a null QPixmap and leaves its slot empty: the next call
// tries again.
//
// Sizes (pixels): status pictures 72 x 72; dock overlays and masks 128 x 128;
// status-bar images and masks 22 x 22; UpdateCheck, ImmagineAboutBox 64 x 64;
// the small signs (alert, spunta, lente, elimina, iconasitoweb) 16 x 16;
// card logos 37 x 24; logopaypal 64 x 32.
//
// Each picture has a version of twice its size ("<name>@2x.png"), read in its
// place where a screen draws two pixels a point; the picture then has a device
// pixel ratio of 2 and shows at the size above.
//
// Transparency: StatoOFF, StatoON, UpdateCheck, ImmagineAboutBox, alert,
// spunta, lente, elimina and iconasitoweb have an alpha channel (the status
// pictures sit on the window's own background). The other pictures are opaque; the
// dock overlays and the status-bar images are shown through their masks
// (grey pictures: white shown, black not shown), see composeWithMask().
//
// GUI thread only, and only while the QGuiApplication exists.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace orv {

QPixmap StatoOFF();                  // status picture: daemon stopped
QPixmap StatoON();                   // status picture: daemon running
QPixmap DockOn();                    // dock overlay: daemon running
QPixmap DockOnMask();                // mask of DockOn
QPixmap DockOFF();                   // dock overlay: daemon stopped
QPixmap DockOFFMask();               // mask of DockOFF
QPixmap UpdateCheck();               // picture of the update window
QPixmap ImmagineAboutBox();          // the application's picture
QPixmap alert();                     // warning sign
QPixmap spunta();                    // check mark
QPixmap lente();                     // magnifying glass
QPixmap elimina();                   // delete sign
QPixmap logopaypal();                // payment-service badge
QPixmap logoccElectron();            // card badge
QPixmap logoccVisa();                // card badge
QPixmap logoccMC();                  // card badge
QPixmap iconasitoweb();              // web site
QPixmap statusitem_image_on_mask();  // mask of statusitem_image_on
QPixmap statusitem_image_off_mask(); // mask of statusitem_image_off
QPixmap statusitem_image_on();       // status-bar image: daemon running
QPixmap statusitem_image_off();      // status-bar image: daemon stopped

// Empties the 21 cache slots in the order above. Called once the event loop
// has ended; a later accessor call would read its picture again.
void releasePictures();

// True while the slot of the picture called `name` (an accessor's name) holds
// its picture; false for an empty slot or an unknown name.
bool pictureLoaded(const char* name);

// A picture file read as the kind its name ends with (any reader when it has
// none); null when it can't be read.
QImage readPictureFile(const QString& path);

// Reads one picture file. With `transparent` set, a picture that carries no
// alpha channel of its own has its white drawn transparent; without it the
// picture is returned as the file holds it. Null when the file can't be read.
QPixmap loadPicture(const QString& path, bool transparent);

// The same for a screen that draws `ratio` pixels a point: above 1 the
// picture's double-size version ("<name>@2x.png" beside it) when there is one,
// marked as such, so that it shows at the picture's size, drawn finer.
QPixmap loadPicture(const QString& path, bool transparent, qreal ratio);

// A size x size picture, at the device pixel ratio of `picture`, with
// `picture` drawn at its own size from the top left corner and `mask` drawn
// the same way into its alpha channel (mask white: shown, black or outside
// the mask: not shown). Builds the dock overlays (128 x 128) and the
// status-bar images (22 x 22).
QPixmap composeWithMask(const QPixmap& picture, const QPixmap& mask, QSize size);

// The application icon, drawn at 256 x 256.
QIcon applicationIcon();

} // namespace orv
