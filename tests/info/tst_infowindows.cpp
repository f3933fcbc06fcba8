// The About box and the Instructions window: every control where it belongs with its text,
// the keys that close them and the one that does not, and how they hide and come back.

#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "formfixture.h"
#include "shell/fonts.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Builds a window without a parent, owned by the caller. Any name but "About" gives the
// Instructions window, so the tables must spell it exactly.
std::unique_ptr<QDialog> makeWindow(const QString& which)
{
    if (which == QLatin1String("About"))
        return std::make_unique<TAboutBox>();
    return std::make_unique<TInstructionForm>();
}

// The two windows name their OK button differently; tests that run on both look it up through
// here, with the same rule for the name as makeWindow.
QString okButtonOf(const QString& which)
{
    return which == QLatin1String("About") ? QStringLiteral("OKButton") : QStringLiteral("Button1");
}

// Draws the widget into an image without reading the screen. The fixed format matters because
// QImage's comparison also looks at the format, not just at the pixels.
QImage grabbed(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestInfoWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aboutControls_data();
    void aboutControls();
    void instructionControls_data();
    void instructionControls();
    void ampersandShowsOnce();
    void iconIsTheStretchedPicture();
    void frameAndFocus_data();
    void frameAndFocus();
    void keys_data();
    void keys();
    void closeHidesAndReopensInPlace_data();
    void closeHidesAndReopensInPlace();
    void fromTheMenuDuringASession_data();
    void fromTheMenuDuringASession();

private:
    // Checks the control of the current data row. A failed check returns from this method only, so
    // callers make it their last step.
    void checkControl(QDialog& window);
};

// Columns shared by both windows' tables. A width of -1 means "as wide as its text", which
// depends on the face installed; it is then measured with the window's own font.
static void controlColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inside");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
}

// A row for a one-line label, 13 pixels high. The width of -1 tells checkControl to measure the
// text.
static void fitted(const char* name, const char* inside, int left, int top, const QString& text)
{
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(inside)
                        << QRect(left, top, -1, 13) << text;
}

// A row with a fixed size. Without a text, as for Panel1 and Icon, checkControl skips the
// plain-text and screen reader checks.
static void sized(const char* name, const char* inside, QRect geometry, const QString& text = {})
{
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(inside) << geometry
                        << text;
}

void TestInfoWindows::checkControl(QDialog& window)
{
    QFETCH(QString, name);
    QFETCH(QString, inside);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // The search goes through all levels, so the parent is checked separately below; positions
    // count from that parent.
    auto* control = window.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), inside);
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->font().family(), tavrino::uiFontFamily());
    QCOMPARE(control->font().pixelSize(), 11);

    // A control that is neither a label nor a button, and has no text in its row, is checked for
    // place, size and font only.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        if (!text.isEmpty()) // shown as it stands, never as rich text
            QCOMPARE(label->textFormat(), Qt::PlainText);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
    }
    // A screen reader reads the text as shown.
    if (!text.isEmpty()) {
        // The accessible name must equal the text exactly, so an ampersand or a run of spaces has
        // to reach a screen reader unchanged.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), text);
        QCOMPARE(accessible->role(), qobject_cast<QPushButton*>(control) ? QAccessible::PushButton
                                                                         : QAccessible::StaticText);
    }
    // Measured with the control's own font, whose family and size were checked above. A font with
    // other glyph widths therefore moves the expected width along with the real one.
    const int width = geometry.width() >= 0 ? geometry.width()
                                            : QFontMetrics(control->font()).horizontalAdvance(text);
    QCOMPARE(control->size(), QSize(width, geometry.height()));
}

// One row for each control, so a failure names the control. The second column is the object name
// of the direct parent, and coordinates are relative to it.
void TestInfoWindows::aboutControls_data()
{
    controlColumns();
    sized("Panel1", "TAboutBox", {8, 8, 297, 161});
    sized("Icon", "Panel1", {8, 8, 65, 57});
    fitted("ProductName", "Panel1", 88, 16, QStringLiteral("Tavrino"));
    fitted("Version", "Panel1", 88, 32, QStringLiteral("Version 1.2     (January, 2000)"));
    fitted("CreditLine1", "Panel1", 88, 64, QStringLiteral("Tavrino is free software,"));
    fitted("CreditLine2", "Panel1", 88, 80, QStringLiteral("released under the MIT License."));
    sized("OKButton", "TAboutBox", {119, 172, 75, 25}, QStringLiteral("OK"));
}

void TestInfoWindows::aboutControls()
{
    // Built anew for every row, so no row depends on what an earlier one did to the window.
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    QCOMPARE(box.size(), QSize(310, 203));
    checkControl(box);
}

void TestInfoWindows::instructionControls_data()
{
    controlColumns();
    sized("Panel1", "TInstructionForm", {8, 8, 361, 281});
    fitted("Label1", "Panel1", 32, 8, QStringLiteral("SET UP:"));
    fitted("Label2", "Panel1", 64, 24, QStringLiteral("Copy the program into a folder."));
    fitted("Label3", "Panel1", 64, 40,
           QStringLiteral("Place a shortcut on your desktop &/or Start menu."));
    fitted("Label5", "Panel1", 32, 64, QStringLiteral("CREATE TIME LOGS:"));
    fitted("Label6", "Panel1", 64, 80,
           QStringLiteral("Click \"Pick a Job\" from the program menu."));
    fitted("Label7", "Panel1", 64, 96,
           QStringLiteral("Type in a new job title or double-click an old one."));
    fitted("Label9", "Panel1", 64, 112,
           QStringLiteral("Press \"Start Session\" button to start timing."));
    fitted("Label10", "Panel1", 80, 128, QStringLiteral("Use \"Pause\" button for short breaks."));
    fitted("Label11", "Panel1", 64, 144,
           QStringLiteral("Press \"Stop Session\" button to end session."));
    // The trailing space belongs to the text: it is compared, and it counts in the measured width.
    fitted("Label12", "Panel1", 64, 168,
           QStringLiteral("NOTE: The log records job-time cumulatively across "));
    fitted("Label13", "Panel1", 104, 184, QStringLiteral("as many sessions as you want."));
    fitted("Label14", "Panel1", 40, 208, QStringLiteral("PRINT JOB LOG:"));
    fitted("Label16", "Panel1", 64, 224, QStringLiteral("First, pick a job (as described above)."));
    fitted("Label15", "Panel1", 64, 240,
           QStringLiteral("Click \"Print Job Log\" from the program menu."));
    fitted("Label17", "Panel1", 64, 256,
           QStringLiteral("You can only print BEFORE starting a session."));
    sized("Button1", "TInstructionForm", {144, 296, 75, 25}, QStringLiteral("OK"));
}

void TestInfoWindows::instructionControls()
{
    TInstructionForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Program Instructions"));
    QCOMPARE(form.size(), QSize(374, 328));
    checkControl(form);
}

// Label3 must show its ampersand as one plain character: not doubled, and not taken as a
// mnemonic that hides it and underlines the next letter.
void TestInfoWindows::ampersandShowsOnce()
{
    TInstructionForm form;
    auto* label = form.findChild<QLabel*>(QStringLiteral("Label3"));
    QVERIFY(label);

    // Paints the reference picture with the label's own size, colours, font and alignment, so that
    // only the text can make a difference. drawText is called without a mnemonic flag and
    // therefore draws each ampersand as it stands.
    auto drawn = [&](const QString& text) {
        QImage image(label->size(), QImage::Format_RGB32);
        image.fill(label->palette().color(label->backgroundRole()));
        QPainter painter(&image);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(label->foregroundRole()));
        painter.drawText(QRect(QPoint(0, 0), label->size()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        return image;
    };
    const QImage shown = grabbed(label);
    // The label must match the text with one ampersand and differ from the texts with two and with
    // none. The last two checks also prove that the comparison can tell these cases apart.
    QCOMPARE(shown, drawn(QStringLiteral("Place a shortcut on your desktop &/or Start menu.")));
    QVERIFY(shown != drawn(QStringLiteral("Place a shortcut on your desktop &&/or Start menu.")));
    QVERIFY(shown != drawn(QStringLiteral("Place a shortcut on your desktop /or Start menu.")));
}

void TestInfoWindows::iconIsTheStretchedPicture()
{
    // Read straight from the program's resources, as the reference for what the label holds and
    // draws.
    const QImage picture(QStringLiteral(":/icons/tavrino-32.png"));
    QCOMPARE(picture.size(), QSize(32, 32));
    QCOMPARE(picture.format(), QImage::Format_Indexed8);
    QVERIFY(picture.colorCount() <= 17); // the 16 colours and the transparent mask

    TAboutBox box;
    auto* icon = box.findChild<QLabel*>(QStringLiteral("Icon"));
    QVERIFY(icon);
    QVERIFY(icon->hasScaledContents());
    // Both sides are brought to one format with alpha, so the transparent parts are compared along
    // with the colours.
    QCOMPARE(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             picture.convertToFormat(QImage::Format_ARGB32));
    // Drawn stretched over the whole 65 x 57 image: the dial's cyan at two of the picture's
    // points, (10, 10) and (22, 22), as they land when stretched.
    const QImage shown = grabbed(icon);
    QCOMPARE(shown.size(), QSize(65, 57));
    QCOMPARE(QColor(picture.pixel(10, 10)), QColor(Qt::cyan));
    QCOMPARE(QColor(picture.pixel(22, 22)), QColor(Qt::cyan));
    // Integer arithmetic gives 10 * 65 / 32 = 20 and 10 * 57 / 32 = 17, so the point is (21, 18).
    // The added 1 moves it inside the stretched pixel, which spans about 20.3 to 22.3 across and
    // 17.8 to 19.6 down.
    QCOMPARE(QColor(shown.pixel(10 * 65 / 32 + 1, 10 * 57 / 32 + 1)), QColor(Qt::cyan));
    // In the same way (22, 22) lands on (45, 40).
    QCOMPARE(QColor(shown.pixel(22 * 65 / 32 + 1, 22 * 57 / 32 + 1)), QColor(Qt::cyan));
}

void TestInfoWindows::frameAndFocus_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("About") << QStringLiteral("About");
    QTest::newRow("Instructions") << QStringLiteral("Instructions");
}

// A fixed-size dialog with a close box only, and the OK button the one control that takes
// the keyboard focus.
void TestInfoWindows::frameAndFocus()
{
    QFETCH(QString, which);
    auto window = makeWindow(which);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());

    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    const auto* ok = window->findChild<QPushButton*>(okButtonOf(which));
    QVERIFY(ok);
    // Only the About box marks its OK button as default. Return still has to close both windows,
    // which keys() checks.
    QCOMPARE(ok->isDefault(), which == QLatin1String("About"));
    // Covers panels and labels at every depth; a failure prints the name of the child that would
    // take the focus.
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child != ok)
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
    }
    window->show();
    // The application has no focus widget until one of its windows is active, so the focus checks
    // must wait for this.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(QApplication::focusWidget(), ok);
    // With one control in the tab order, Tab has to come back to the same button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);
}

void TestInfoWindows::keys_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    // Four keys for each of two windows make eight rows. Escape is the one key that must leave the
    // window open.
    for (const char* which : {"About", "Instructions"}) {
        const QString name = QString::fromLatin1(which);
        QTest::addRow("%s Escape", which) << name << int(Qt::Key_Escape) << false;
        QTest::addRow("%s Return", which) << name << int(Qt::Key_Return) << true;
        QTest::addRow("%s Enter", which) << name << int(Qt::Key_Enter) << true;
        QTest::addRow("%s Space", which) << name << int(Qt::Key_Space) << true;
    }
}

// Shown modally as the program shows them: a closing key ends the modal loop with OK; after
// one that does not, the window is still up until its close box ends the loop.
void TestInfoWindows::keys()
{
    QFETCH(QString, which);
    QFETCH(int, key);
    QFETCH(bool, closes);
    auto window = makeWindow(which);

    bool openAfterKey = true;
    bool focusOnOk = false;
    // Queued before exec() blocks, so it runs inside the modal loop. The results go into variables
    // and are checked after the loop, because a failed QVERIFY in here would leave only the lambda
    // and skip the close that ends the loop.
    QTimer::singleShot(0, window.get(), [&] {
        QWidget* focused = nullptr;
        if (QTest::qWaitForWindowActive(window.get()))
            focused = QApplication::focusWidget();
        // The key is sent only when OK has the focus. Otherwise the window is still closed below,
        // and the test fails on focusOnOk instead of hanging.
        focusOnOk = focused && focused->objectName() == okButtonOf(which);
        if (focusOnOk)
            QTest::keyClick(focused, Qt::Key(key));
        openAfterKey = window->isVisible();
        // Without this the modal loop would never end after Escape. Closing this way gives
        // Rejected, the result expected in those rows.
        if (openAfterKey)
            window->close();
    });
    const int result = window->exec();

    QVERIFY(focusOnOk);
    QCOMPARE(openAfterKey, !closes);
    QCOMPARE(result, closes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(!window->isVisible());
}

void TestInfoWindows::closeHidesAndReopensInPlace_data()
{
    // The same two rows serve here, since this test also needs nothing but the window's name.
    frameAndFocus_data();
}

void TestInfoWindows::closeHidesAndReopensInPlace()
{
    QFETCH(QString, which);
    auto owned = makeWindow(which);
    // Becomes null if the dialog is deleted, which is how the test can tell hiding from deleting.
    QPointer<QDialog> window = owned.get();

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (which == QLatin1String("About")) {
        // The whole window, frame included, is centred.
        const QRect screen = window->screen()->geometry();
        const QSize outer = window->frameGeometry().size();
        // The frame can add to the 310 x 203 of the contents but never take from it.
        QVERIFY(outer.width() >= 310 && outer.height() >= 203);
        // The division drops a remainder: on a screen 1001 pixels wide starting at 0, a frame of
        // 310 goes to x = 345.
        QCOMPARE(window->frameGeometry().topLeft(),
                 QPoint(screen.x() + (screen.width() - outer.width()) / 2,
                        screen.y() + (screen.height() - outer.height()) / 2));
    } else {
        // The Instructions window opens at a fixed place, whatever the screen's size.
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(351, 102));
    }

    const QPoint left(40, 50);
    // move() places the frame's corner, the same corner that is read back after reopening.
    window->move(left);
    QVERIFY(window->close());
    // A deletion asked for by the close would wait for the event loop. Carrying it out now lets
    // the check of the pointer below see it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Showing the window again must keep the place it was moved to, and not centre it or return it
    // to its first position.
    QCOMPARE(window->frameGeometry().topLeft(), left);
}

void TestInfoWindows::fromTheMenuDuringASession_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("About") << QStringLiteral("About1") << QStringLiteral("TAboutBox");
    QTest::newRow("Instructions") << QStringLiteral("Instructions1")
                                  << QStringLiteral("TInstructionForm");
}

// On the real main window with a session running: the window is created on the first click
// and the same one shown on the next, the session keeps ticking behind it, and nothing on the
// main window changes.
void TestInfoWindows::fromTheMenuDuringASession()
{
    QFETCH(QString, action);
    QFETCH(QString, windowClass);
    // The windows must not exist before the first click. On the second row this holds because the
    // first row deletes them at its end.
    QCOMPARE(AboutBox, nullptr);
    QCOMPARE(InstructionForm, nullptr);

    tavrino::test::FormFixture f;
    // Comes before the start button: the session is timed for the job picked here.
    f.pick(f.path(QStringLiteral("work.job")));
    f.click("StartButton");
    QVERIFY(f.form->clockState().SessionRunning);

    // The main window's own controls; the windows it owns have theirs.
    auto captions = [&] {
        // Collects the window title and each label and button as "name=text", so a difference
        // shows which control changed. The window() test is needed because the search also reaches
        // into dialogs owned by the form.
        QStringList texts{f.form->windowTitle()};
        for (const QLabel* label : f.form->findChildren<QLabel*>())
            if (label->window() == f.form.get())
                texts << label->objectName() + QLatin1Char('=') + label->text();
        for (const QPushButton* button : f.form->findChildren<QPushButton*>())
            if (button->window() == f.form.get())
                texts << button->objectName() + QLatin1Char('=') + button->text();
        return texts;
    };
    // Taken before the menu is used and compared as a whole once both dialogs are done.
    const QStringList before = captions();
    // A copy, so that later changes to the form's state cannot alter the values it is compared
    // with.
    const ClockState stateBefore = f.form->clockState();

    bool tickingBehind = true;
    // Called with each dialog while it is up. The flag is joined with its earlier value, so a
    // timer found stopped at the first showing is not hidden by a good second one.
    f.seams.onModal = [&](QDialog* window) {
        QVERIFY(window->isVisible());
        const auto* timer = f.form->findChild<QTimer*>(QStringLiteral("SessionTimer"));
        tickingBehind = tickingBehind && timer && timer->isActive();
    };
    f.menu(action.toLatin1().constData());
    // The second click is what shows whether the window is kept or created again.
    f.menu(action.toLatin1().constData());

    QCOMPARE(f.seams.modalsShown.size(), 2);
    QDialog* shown = f.seams.modalsShown.first();
    // The same pointer twice means the second click reused the first window.
    QCOMPARE(f.seams.modalsShown.last(), shown);
    QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), windowClass);
    // The global pointer must hold the window shown, since later clicks and the clean-up below go
    // through it.
    QCOMPARE(shown, action == QLatin1String("About1") ? static_cast<QDialog*>(AboutBox)
                                                      : static_cast<QDialog*>(InstructionForm));
    QCOMPARE(shown->parentWidget(), f.form.get()); // the main window's, for a compositor
    QVERIFY(tickingBehind);
    QVERIFY(f.seams.errors.isEmpty());

    QCOMPARE(captions(), before);
    const ClockState& state = f.form->clockState();
    // Opening the dialogs must neither stop nor pause the session; the unchanged start time below
    // shows that it was not restarted either.
    QVERIFY(state.JobOpen && state.SessionRunning && !state.SessionPaused);
    QCOMPARE(state.SessionStart, stateBefore.SessionStart);
    QCOMPARE(state.JobPath, stateBefore.JobPath);

    // The application owns them until the end; here the test is the application.
    delete AboutBox;
    // Reset so that the next row finds null again. Deleting a child also takes it off its parent,
    // so the form, destroyed afterwards, does not delete it a second time.
    AboutBox = nullptr;
    delete InstructionForm;
    InstructionForm = nullptr;
}

QTEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"
