// The picture accessors: every picture is there at its size and transparency,
// is read once and shared, and the cache empties on release; the masks cover
// their pictures.
#include "gui/Pictures.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using Accessor = QPixmap (*)();

// One picture accessor as the tests see it: the name under which the cache reports it, its size in
// pixels at one pixel a point, and whether it must carry an alpha channel with a clear top-left
// pixel.
struct PictureRow {
    const char* name;
    Accessor accessor;
    QSize size;
    bool transparent;
};

// Drives the data-driven tests below. An accessor left out of this table is not checked by them,
// and loadedNames never reports its slot.
const PictureRow kRows[] = {
    {"StatoOFF", &orv::StatoOFF, {72, 72}, true},
    {"StatoON", &orv::StatoON, {72, 72}, true},
    {"DockOn", &orv::DockOn, {128, 128}, false},
    {"DockOnMask", &orv::DockOnMask, {128, 128}, false},
    {"DockOFF", &orv::DockOFF, {128, 128}, false},
    {"DockOFFMask", &orv::DockOFFMask, {128, 128}, false},
    {"UpdateCheck", &orv::UpdateCheck, {64, 64}, true},
    {"ImmagineAboutBox", &orv::ImmagineAboutBox, {64, 64}, true},
    {"alert", &orv::alert, {16, 16}, true},
    {"spunta", &orv::spunta, {16, 16}, true},
    {"lente", &orv::lente, {16, 16}, true},
    {"elimina", &orv::elimina, {16, 16}, true},
    {"logopaypal", &orv::logopaypal, {64, 32}, false},
    {"logoccElectron", &orv::logoccElectron, {37, 24}, false},
    {"logoccVisa", &orv::logoccVisa, {37, 24}, false},
    {"logoccMC", &orv::logoccMC, {37, 24}, false},
    {"iconasitoweb", &orv::iconasitoweb, {16, 16}, true},
    {"statusitem_image_on_mask", &orv::statusitem_image_on_mask, {22, 22}, false},
    {"statusitem_image_off_mask", &orv::statusitem_image_off_mask, {22, 22}, false},
    {"statusitem_image_on", &orv::statusitem_image_on, {22, 22}, false},
    {"statusitem_image_off", &orv::statusitem_image_off, {22, 22}, false},
};

// Asks the cache about each row's name, in table order, so a comparison against a one-name list
// also proves no other slot was filled.
QStringList loadedNames()
{
    QStringList names;
    for (const PictureRow& row : kRows) {
        if (orv::pictureLoaded(row.name))
            names << QLatin1String(row.name);
    }
    return names;
}

} // namespace

// Needed so a plain function pointer can be a QTest data column and be taken out again with
// QFETCH.
Q_DECLARE_METATYPE(Accessor)

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each one starts with an empty cache;
    // the first check of accessorReadsItsPictureOnceAndShares depends on this.
    void init() { orv::releasePictures(); }
    // Leaves the cache empty once the last test has run.
    void cleanupTestCase() { orv::releasePictures(); }

    // The pictures are PNG files, read as such: asking every image plug-in
    // whether it knows a file loads each of them (and the libraries they
    // need) on every start. First in this class, before anything else has
    // read a picture.
    void picturesLoadNoImagePlugIn()
    {
#if defined(Q_OS_LINUX)
        (void)orv::applicationIcon();
        (void)orv::StatoOFF();
        (void)orv::loadPicture(QStringLiteral(":/images/lente.png"), true, 2.0);
        // Lists every file mapped into this process; a loaded image plug-in shows up as a library
        // under an imageformats directory.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("/imageformats/"), "an image plug-in was loaded");
#else
        // The check needs /proc, so on other systems the test is skipped, not passed.
        QSKIP("reads the process's mapped files from /proc");
#endif
    }

    // The columns mirror PictureRow; doubleSizeVersion reuses these rows.
    void accessorReadsItsPictureOnceAndShares_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("transparent");
        for (const PictureRow& row : kRows)
            QTest::newRow(row.name) << QByteArray(row.name) << row.accessor << row.size << row.transparent;
    }

    void accessorReadsItsPictureOnceAndShares()
    {
        QFETCH(QByteArray, name);
        QFETCH(Accessor, accessor);
        QFETCH(QSize, size);
        QFETCH(bool, transparent);

        // Holds only because init released the cache before this row.
        QVERIFY(loadedNames().isEmpty());
        const QPixmap first = accessor();
        QVERIFY(!first.isNull());
        QCOMPARE(first.size(), size);
        // Its own slot, and no other, now holds it.
        QCOMPARE(loadedNames(), QStringList{QString::fromLatin1(name)});

        const QPixmap second = accessor();
        // Equal cache keys mean both calls hand out the same shared pixmap data rather than a
        // second read of the file.
        QCOMPARE(second.cacheKey(), first.cacheKey());

        const QImage image = first.toImage();
        if (transparent) {
            QVERIFY(first.hasAlphaChannel());
            // For a transparent picture the corner pixel must be fully clear.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        } else {
            // An opaque picture must not gain an alpha channel on the way.
            QVERIFY(!first.hasAlphaChannel());
        }
    }

    // Every picture has a version of twice its size, read in its place where
    // the screen draws two pixels a point; the picture keeps its size in points.
    void doubleSizeVersion_data()
    {
        // The same rows, by name, size and transparency; the accessor column goes unused here.
        accessorReadsItsPictureOnceAndShares_data();
    }
    void doubleSizeVersion()
    {
        QFETCH(QByteArray, name);
        QFETCH(QSize, size);
        QFETCH(bool, transparent);
        // The resource file is named after the row, so a row whose name has no matching image
        // fails at the first comparison.
        const QString path = QStringLiteral(":/images/%1.png").arg(QLatin1String(name));

        const QPixmap single = orv::loadPicture(path, transparent, 1.0);
        QCOMPARE(single.size(), size);
        QCOMPARE(single.devicePixelRatio(), 1.0);

        const QPixmap twice = orv::loadPicture(path, transparent, 2.0);
        // For example, a 72 x 72 picture is read as 144 x 144 pixels at ratio 2, which still
        // measures 72 x 72 in points.
        QCOMPARE(twice.size(), size * 2);
        QCOMPARE(twice.devicePixelRatio(), 2.0);
        QCOMPARE(twice.deviceIndependentSize().toSize(), size);
        QCOMPARE(twice.hasAlphaChannel(), single.hasAlphaChannel());
        // The same picture, drawn finer: scaled down it is close to the single one.
        const QImage down = twice.toImage()
                                .convertToFormat(QImage::Format_ARGB32)
                                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage one = single.toImage().convertToFormat(QImage::Format_ARGB32);
        qint64 difference = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor a = down.pixelColor(x, y), b = one.pixelColor(x, y);
                // Alpha differences always count; red and green differences are weighted by the
                // single picture's alpha, so colour under clear pixels adds nothing. Where
                // b.alpha() is 0 only the alpha difference is added; blue is not compared.
                difference += qAbs(a.alpha() - b.alpha()) + qAbs(a.red() - b.red()) * b.alpha() / 255
                              + qAbs(a.green() - b.green()) * b.alpha() / 255;
            }
        }
        // The average per pixel must stay below 24: for a 16 x 16 picture, with 256 pixels, the
        // sum must stay below 6144 because of integer division.
        QVERIFY2(difference / (size.width() * size.height()) < 24, qPrintable(QString::number(difference)));
    }

    // The status pictures blend into the window: no tile of their own around
    // the sign, the corners are clear.
    void statusPicturesHaveNoTile()
    {
        // Both status pictures are 72 x 72, so the corners are at 0 and 71 on each axis.
        for (const QPixmap& picture : {orv::StatoON(), orv::StatoOFF()}) {
            const QImage image = picture.toImage();
            QVERIFY(image.hasAlphaChannel());
            for (const QPoint corner : {QPoint(0, 0), QPoint(71, 0), QPoint(0, 71), QPoint(71, 71)})
                QCOMPARE(qAlpha(image.pixel(corner)), 0);
            // The sign itself is drawn.
            QCOMPARE(qAlpha(image.pixel(36, 30)), 255);
        }
    }

    void releaseEmptiesEverySlot()
    {
        for (const PictureRow& row : kRows)
            row.accessor();
        // Each row fills its own slot, so after one call per row the cache reports one name per
        // row.
        QCOMPARE(loadedNames().size(), int(std::size(kRows)));

        orv::releasePictures();
        QVERIFY(loadedNames().isEmpty());
        // A name the cache has never held is reported as not loaded rather than failing.
        QVERIFY(!orv::pictureLoaded("no such picture"));

        // A later call reads the picture again.
        QVERIFY(!orv::alert().isNull());
        // Only the picture asked for is read again; the others stay released.
        QVERIFY(orv::pictureLoaded("alert"));
    }

    // Each row pairs a picture with its mask; side is their common width and height, and inside is
    // a point where the mask shows the picture fully.
    void maskCoversItsPicture_data()
    {
        QTest::addColumn<Accessor>("picture");
        QTest::addColumn<Accessor>("mask");
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("inside");
        QTest::newRow("DockOn") << Accessor(&orv::DockOn) << Accessor(&orv::DockOnMask) << 128 << QPoint(96, 96);
        QTest::newRow("DockOFF") << Accessor(&orv::DockOFF) << Accessor(&orv::DockOFFMask) << 128 << QPoint(96, 96);
        QTest::newRow("status on") << Accessor(&orv::statusitem_image_on) << Accessor(&orv::statusitem_image_on_mask)
                                   << 22 << QPoint(6, 12);
        QTest::newRow("status off") << Accessor(&orv::statusitem_image_off) << Accessor(&orv::statusitem_image_off_mask)
                                    << 22 << QPoint(6, 12);
    }

    void maskCoversItsPicture()
    {
        QFETCH(Accessor, picture);
        QFETCH(Accessor, mask);
        QFETCH(int, side);
        QFETCH(QPoint, inside);

        const QImage maskImage = mask().toImage();
        // The mask's gray level is what the composed alpha is compared against below.
        QVERIFY(maskImage.isGrayscale());

        // Composed at the requested size; the top-left corner must come out clear.
        const QImage composed = orv::composeWithMask(picture(), mask(), QSize(side, side)).toImage();
        QCOMPARE(composed.size(), QSize(side, side));
        QCOMPARE(qAlpha(composed.pixel(0, 0)), 0);
        const QRgb shown = composed.pixel(inside);
        QCOMPARE(qAlpha(shown), 255);
        // Where the mask is fully open the picture's colour passes through unchanged.
        QCOMPARE(shown, picture().toImage().pixel(inside));
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Every pixel's alpha must equal the mask's gray level at the same point.
                if (qAlpha(composed.pixel(x, y)) != qGray(maskImage.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("alpha differs from the mask at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // Covers a picture that is asked to be transparent but has no alpha of its own: a 4 x 4 white
    // image with one red pixel.
    void transparentPictureWithoutAlphaHasItsWhiteCleared()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // RGB32 has no alpha, so the saved PNG carries none either.
        QImage opaque(4, 4, QImage::Format_RGB32);
        opaque.fill(Qt::white);
        opaque.setPixel(1, 1, qRgb(200, 0, 0));
        const QString path = dir.filePath(QStringLiteral("opaque.png"));
        QVERIFY(opaque.save(path));

        // Read as transparent, the white becomes clear while the red pixel keeps its colour and
        // full opacity.
        const QImage cleared = orv::loadPicture(path, true).toImage();
        QCOMPARE(qAlpha(cleared.pixel(0, 0)), 0);
        QCOMPARE(cleared.pixel(1, 1), qRgb(200, 0, 0));

        // Read as opaque, the same file gets no alpha channel.
        const QPixmap kept = orv::loadPicture(path, false);
        QVERIFY(!kept.hasAlphaChannel());

        // A file that does not exist gives a null pixmap.
        QVERIFY(orv::loadPicture(dir.filePath(QStringLiteral("missing.png")), true).isNull());
    }

    // Every picture is drawn ahead: the resources hold no SVG to render.
    void picturesComeDrawn()
    {
        // The ":/" root walks every file compiled into the resources, in every folder.
        QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive), qPrintable(path));
        }
    }

    void applicationIconDrawsAtAnySize()
    {
        const QIcon icon = orv::applicationIcon();
        QVERIFY(!icon.isNull());
        // The icon is drawn at small, middle and large sides, each at exactly the size asked, with
        // a fully opaque centre.
        for (int side : {16, 64, 256}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage();
            QCOMPARE(image.size(), QSize(side, side));
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
        }
    }
};

ORVANTA_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
