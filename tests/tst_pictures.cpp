// The picture accessors: every picture is there at its size and transparency,
// is read once and shared, and the cache empties on release; the masks cover
// their pictures.
#include "gui/Pictures.h"
#include "support/TestMain.h"

#include <QImage>
#include <QTemporaryDir>

namespace {

using Accessor = QPixmap (*)();

struct PictureRow {
    const char* name;
    Accessor accessor;
    QSize size;
    bool transparent;
};

const PictureRow kRows[] = {
    {"StatoOFF", &orv::StatoOFF, {72, 72}, false},
    {"StatoON", &orv::StatoON, {72, 72}, false},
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

Q_DECLARE_METATYPE(Accessor)

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void init() { orv::releasePictures(); }
    void cleanupTestCase() { orv::releasePictures(); }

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

        QVERIFY(loadedNames().isEmpty());
        const QPixmap first = accessor();
        QVERIFY(!first.isNull());
        QCOMPARE(first.size(), size);
        // Its own slot, and no other, now holds it.
        QCOMPARE(loadedNames(), QStringList{QString::fromLatin1(name)});

        const QPixmap second = accessor();
        QCOMPARE(second.cacheKey(), first.cacheKey());

        const QImage image = first.toImage();
        if (transparent) {
            QVERIFY(first.hasAlphaChannel());
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        } else {
            QVERIFY(!first.hasAlphaChannel());
        }
    }

    void releaseEmptiesEverySlot()
    {
        for (const PictureRow& row : kRows)
            row.accessor();
        QCOMPARE(loadedNames().size(), int(std::size(kRows)));

        orv::releasePictures();
        QVERIFY(loadedNames().isEmpty());
        QVERIFY(!orv::pictureLoaded("no such picture"));

        // A later call reads the picture again.
        QVERIFY(!orv::alert().isNull());
        QVERIFY(orv::pictureLoaded("alert"));
    }

    void maskCoversItsPicture_data()
    {
        QTest::addColumn<Accessor>("picture");
        QTest::addColumn<Accessor>("mask");
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("inside");
        QTest::newRow("DockOn") << Accessor(&orv::DockOn) << Accessor(&orv::DockOnMask) << 128 << QPoint(96, 96);
        QTest::newRow("DockOFF") << Accessor(&orv::DockOFF) << Accessor(&orv::DockOFFMask) << 128 << QPoint(96, 96);
        QTest::newRow("status on") << Accessor(&orv::statusitem_image_on)
                                   << Accessor(&orv::statusitem_image_on_mask) << 22 << QPoint(6, 12);
        QTest::newRow("status off") << Accessor(&orv::statusitem_image_off)
                                    << Accessor(&orv::statusitem_image_off_mask) << 22 << QPoint(6, 12);
    }

    void maskCoversItsPicture()
    {
        QFETCH(Accessor, picture);
        QFETCH(Accessor, mask);
        QFETCH(int, side);
        QFETCH(QPoint, inside);

        const QImage maskImage = mask().toImage();
        QVERIFY(maskImage.isGrayscale());

        const QImage composed = orv::composeWithMask(picture(), mask(), QSize(side, side)).toImage();
        QCOMPARE(composed.size(), QSize(side, side));
        QCOMPARE(qAlpha(composed.pixel(0, 0)), 0);
        const QRgb shown = composed.pixel(inside);
        QCOMPARE(qAlpha(shown), 255);
        QCOMPARE(shown, picture().toImage().pixel(inside));
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                if (qAlpha(composed.pixel(x, y)) != qGray(maskImage.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("alpha differs from the mask at %1,%2").arg(x).arg(y)));
            }
        }
    }

    void transparentPictureWithoutAlphaHasItsWhiteCleared()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage opaque(4, 4, QImage::Format_RGB32);
        opaque.fill(Qt::white);
        opaque.setPixel(1, 1, qRgb(200, 0, 0));
        const QString path = dir.filePath(QStringLiteral("opaque.png"));
        QVERIFY(opaque.save(path));

        const QImage cleared = orv::loadPicture(path, true).toImage();
        QCOMPARE(qAlpha(cleared.pixel(0, 0)), 0);
        QCOMPARE(cleared.pixel(1, 1), qRgb(200, 0, 0));

        const QPixmap kept = orv::loadPicture(path, false);
        QVERIFY(!kept.hasAlphaChannel());

        QVERIFY(orv::loadPicture(dir.filePath(QStringLiteral("missing.png")), true).isNull());
    }

    void applicationIconDrawsAtAnySize()
    {
        const QIcon icon = orv::applicationIcon();
        QVERIFY(!icon.isNull());
        for (int side : {16, 64, 256}) {
            const QImage image = icon.pixmap(QSize(side, side)).toImage();
            QCOMPARE(image.size(), QSize(side, side));
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
        }
    }
};

ORVANTA_TEST_MAIN(TestPictures)
#include "tst_pictures.moc"
