// The program's icon: a DB-25 connector drawn on a transparent square.
#include <QIcon>
#include <QImage>
#include <QTest>

#include "pinlarkicon.h"

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void sizes_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("design size") << 32;
        QTest::newRow("small") << 16;
        QTest::newRow("large") << 64;
    }

    void sizes() {
        QFETCH(int, size);
        const QImage image = pinlark::pinlarkPixmap(size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Transparent corners around an opaque connector.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        QVERIFY(pinlarkIcon().availableSizes().contains(QSize(size, size)));
    }

    void pinRows_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("pins");
        // Drawn at 64: the rows span 12 to 13 (pins 1-13) and 18 to 19 (pins 14-25) on the
        // 32 grid; from and to stay within the dark insert, which narrows downwards.
        QTest::newRow("thirteen pins on top") << 25 << 5 << 58 << 13;
        QTest::newRow("twelve pins below") << 37 << 7 << 56 << 12;
    }

    void pinRows() {
        QFETCH(int, y);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, pins);
        // Along a row's centre line, count the bright dots on the dark insert.
        const QImage image = pinlark::pinlarkPixmap(64).toImage();
        int dots = 0;
        bool inDot = false;
        for (int x = from; x <= to; ++x) {
            const bool bright = image.pixelColor(x, y).lightness() > 90;
            if (bright && !inDot) {
                ++dots;
            }
            inDot = bright;
        }
        QCOMPARE(dots, pins);
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
