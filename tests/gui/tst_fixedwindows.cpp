// The fixed-size windows hold their size and their normal state when something outside the
// program (a window manager granting a request the window's hints refuse) resizes, maximises
// or minimises them.

#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "formfixture.h"

#include <QWindow>
#include <QtTest>

using tavrino::test::FormFixture;

namespace {

enum Request { Maximise, FullScreen, Resize, Minimise };

// What a window manager does to the native window, past the widget.
void doFromOutside(QWidget& window, Request request)
{
    QWindow* native = window.windowHandle();
    QVERIFY(native);
    switch (request) {
    case Maximise:
        native->setWindowStates(Qt::WindowMaximized);
        break;
    case FullScreen:
        native->setWindowStates(Qt::WindowFullScreen);
        break;
    case Resize:
        native->resize(500, 500);
        break;
    case Minimise:
        native->setWindowStates(Qt::WindowMinimized);
        break;
    }
}

void expectHeld(QWidget& window, QSize size, Request request, bool staysMinimised)
{
    const QPoint place = window.geometry().topLeft();
    doFromOutside(window, request);
    // The change reaches the widget first, well before the window looks at itself again.
    QTest::qWait(30);
    QVERIFY(window.windowState() != Qt::WindowNoState || window.size() != size);
    if (staysMinimised) {
        QTest::qWait(300);
        QVERIFY(window.isMinimized());
        return;
    }
    QTRY_VERIFY(!(window.windowState() &
                  (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)));
    QTRY_COMPARE(window.size(), size);
    QTRY_COMPARE(window.geometry().topLeft(), place);
}

} // namespace

class TestFixedWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void held_data();
    void held();
};

void TestFixedWindows::held_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("staysMinimised");
    const QStringList windows{QStringLiteral("main window"), QStringLiteral("About"),
                              QStringLiteral("Program Instructions"),
                              QStringLiteral("Open Job First!"),
                              QStringLiteral("Can't Print During Session!")};
    for (const QString& window : windows) {
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(window + QLatin1String(", ") + QLatin1String(what)));
        };
        row("maximised") << window << int(Maximise) << false;
        row("full screen") << window << int(FullScreen) << false;
        row("resized") << window << int(Resize) << false;
        // The main window may be minimised; a box does not go down on its own.
        row("minimised") << window << int(Minimise) << (window == windows.first());
    }
}

void TestFixedWindows::held()
{
    QFETCH(QString, window);
    QFETCH(int, request);
    QFETCH(bool, staysMinimised);

    FormFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    if (window == QStringLiteral("main window")) {
        expectHeld(*f.form, f.form->size(), Request(request), staysMinimised);
        return;
    }
    bool shown = false;
    f.seams.onModal = [&](QDialog* box) {
        shown = true;
        QCOMPARE(box->windowTitle(), window);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        expectHeld(*box, box->minimumSize(), Request(request), staysMinimised);
        QCOMPARE(box->minimumSize(), box->maximumSize());
    };
    if (window == QStringLiteral("About")) {
        f.menu("About1");
    } else if (window == QStringLiteral("Program Instructions")) {
        f.menu("Instructions1");
    } else {
        if (window.startsWith(QStringLiteral("Can't"))) {
            f.pick(f.path(QStringLiteral("held.job")));
            f.click("StartButton");
        }
        f.menu("Print1");
    }
    QVERIFY(shown);
}

QTEST_MAIN(TestFixedWindows)
#include "tst_fixedwindows.moc"
