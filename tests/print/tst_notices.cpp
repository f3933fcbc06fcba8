// The two printing notices as windows: their layout, their border, and how they open, close and
// keep their place.

#include "joblog/print/Unit3.h"
#include "joblog/print/Unit4.h"
#include "shell/fonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

namespace {

// Each name other than "Unit3" yields the second form, so a further notice needs its own branch
// here before a data row can name it. The dialog has no parent; the returned pointer owns it and
// destroys it when the test function ends.
std::unique_ptr<QDialog> makeNotice(const QString& unit)
{
    if (unit == QLatin1String("Unit3"))
        return std::make_unique<TPrintDirectionsForm>();
    return std::make_unique<TAlreadyStartedForm>();
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name plus _data and runs it once per row.
// Each run builds its own notice, so no position or visibility carries over between rows.
class TestNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void border_data() { bothNotices(); }
    void border();
    void noKeyClosesIt_data() { bothNotices(); }
    void noKeyClosesIt();
    void closingHidesAndKeepsThePlace_data() { bothNotices(); }
    void closingHidesAndKeepsThePlace();

private:
    static void bothNotices();
};

// One row per label, so the window's caption and size repeat across its rows. Values must be
// streamed in the order the columns are added, and layout() must fetch them by the same names and
// types.
void TestNotices::layout_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("text");

    const QString directions = QStringLiteral("Open Job First!");
    const QString started = QStringLiteral("Can't Print During Session!");
    QTest::newRow("Unit3 Label1") << "Unit3" << directions << QSize(195, 41) << "Label1"
                                  << QPoint(32, 8) << "ALL JOBS ARE CLOSED!!";
    QTest::newRow("Unit3 Label2") << "Unit3" << directions << QSize(195, 41) << "Label2"
                                  << QPoint(32, 24) << "First pick a job, then print it.";
    QTest::newRow("Unit4 Label1") << "Unit4" << started << QSize(229, 59) << "Label1"
                                  << QPoint(56, 8) << "A SESSION IS RUNNING!";
    QTest::newRow("Unit4 Label2") << "Unit4" << started << QSize(229, 59) << "Label2"
                                  << QPoint(48, 24) << "Reload job after session stops,";
    QTest::newRow("Unit4 Label3") << "Unit4" << started << QSize(229, 59) << "Label3"
                                  << QPoint(96, 40) << "then print.";
}

void TestNotices::layout()
{
    QFETCH(QString, unit);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);
    QFETCH(QString, label);
    QFETCH(QPoint, position);
    QFETCH(QString, text);

    const auto notice = makeNotice(unit);
    QCOMPARE(notice->windowTitle(), caption);
    QCOMPARE(notice->size(), clientSize);
    // Equal minimum and maximum sizes mean the user can't resize the window.
    QCOMPARE(notice->minimumSize(), clientSize);
    QCOMPARE(notice->maximumSize(), clientSize);
    QCOMPARE(notice->font(), tavrino::uiFont(11));

    // The lookup goes by object name, so the forms must name their labels as the rows do. A
    // missing label gives null, and the check below ends the run before it is dereferenced.
    const auto* shown = notice->findChild<QLabel*>(label);
    QVERIFY(shown);
    QCOMPARE(shown->text(), text);
    QCOMPARE(shown->pos(), position);
    // One line high and as wide as its text: nothing of it cut off.
    QCOMPARE(shown->height(), 13);
    QCOMPARE(shown->width(), QFontMetrics(tavrino::uiFont(11)).horizontalAdvance(text));
    // QRect::right() is x + width - 1: a label at x 32 in the 195 wide window may be at most 163
    // wide, giving 194.
    QVERIFY(shown->geometry().right() < clientSize.width());
    // Catches an extra label that no row describes.
    QCOMPARE(notice->findChildren<QLabel*>().size(), unit == QLatin1String("Unit3") ? 2 : 3);
}

void TestNotices::bothNotices()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("PrintDirectionsForm") << "Unit3";
    QTest::newRow("AlreadyStartedForm") << "Unit4";
}

void TestNotices::border()
{
    QFETCH(QString, unit);
    const auto notice = makeNotice(unit);
    const Qt::WindowFlags flags = notice->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(notice->windowModality(), Qt::ApplicationModal);
}

void TestNotices::noKeyClosesIt()
{
    QFETCH(QString, unit);
    const auto notice = makeNotice(unit);
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice.get()));

    // By default QDialog rejects on Escape and clicks its default button on Return or Enter.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(notice.get(), Qt::Key(key));

    QVERIFY(notice->isVisible());
    // Rejecting also leaves 0 here, so the visibility check is what catches Escape; a nonzero
    // result would reveal an accept.
    QCOMPARE(notice->result(), 0);
}

void TestNotices::closingHidesAndKeepsThePlace()
{
    QFETCH(QString, unit);
    auto owned = makeNotice(unit);
    // Becomes null if the dialog is destroyed, which lets the check after close() tell hiding from
    // deletion.
    QPointer<QDialog> notice = owned.get();

    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    const QRect screen = notice->screen()->geometry();
    // The first show centres the whole frame, title bar included, on the full screen rather than
    // on the area free of taskbars.
    QCOMPARE(notice->frameGeometry().center(), screen.center());

    // Moved as the user moves it, through the window system rather than QWidget::move.
    const QPoint movedTo = screen.topLeft() + QPoint(40, 30);
    notice->windowHandle()->setFramePosition(movedTo);
    // The window system may report the move later, so this polls. For a window, pos() includes the
    // frame, which matches setFramePosition().
    QTRY_COMPARE(notice->pos(), movedTo);
    QVERIFY(notice->close());
    QVERIFY(notice); // hidden, not destroyed
    QVERIFY(!notice->isVisible());

    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    // Centring again on the second show would fail here, since the chosen spot is near the
    // screen's corner.
    QCOMPARE(notice->pos(), movedTo);
}

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
