#include "seams.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

namespace tavrino {

namespace {

// Centred across the screen, with the top at one third of the height the window leaves free.
void placeLikeAChooser(QWidget& window)
{
    window.adjustSize();
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    window.move(free.left() + (free.width() - size.width()) / 2,
                free.top() + (free.height() - size.height()) / 3);
}

// A box of the main window's: a compositor keeps it with that window, while on X11 it still
// stands centred on the screen rather than over the window.
class ScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (!owner || event->spontaneous())
            return;
        QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // The box's frame is not known before it is mapped; the window manager gives it the
        // same frame as the main window's.
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        const QSize framed =
            size() + QSize(outer.width() - inner.width(), outer.height() - inner.height());
        const QRect free = screen->availableGeometry();
        move(free.left() + (free.width() - framed.width()) / 2,
             free.top() + (free.height() - framed.height()) / 2);
    }
};

} // namespace

Moment QtSeams::now()
{
    return momentFrom(std::chrono::system_clock::now());
}

LocaleTexts QtSeams::localeTexts()
{
    static const LocaleTexts texts = LocaleTexts::fromSystem();
    return texts;
}

std::optional<QString> QtSeams::chooseJobFile(QWidget* parent, const QString& initialFile)
{
    QFileDialog chooser(parent, QStringLiteral("Open a Job File"));
    // Qt's own chooser on every desktop, so that it takes a new name without asking and
    // stands where the program puts it.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(QStringLiteral("Job files (*.job)"));
    chooser.setDefaultSuffix(QStringLiteral("job"));
    chooser.setWindowModality(Qt::ApplicationModal);
    if (!initialFile.isEmpty())
        chooser.selectFile(initialFile);
    placeLikeAChooser(chooser);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool QtSeams::confirmClose(QWidget* parent)
{
    // Application-modal and centred on the screen, as the question should be.
    ScreenCentredBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                         QStringLiteral("Close without saving?"),
                         QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Ok;
}

void QtSeams::showError(QWidget* parent, const QString& message)
{
    ScreenCentredBox box(QMessageBox::Critical, QStringLiteral("Tavrino"), withFullStop(message),
                         QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void QtSeams::showModal(QDialog* window)
{
    window->exec();
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace tavrino
