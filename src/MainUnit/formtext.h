#pragma once

// Texts of the main window, shared by its handlers and its session record.

#include <QLabel>
#include <QString>
#include <string>

namespace tavrino::form {

inline const QString kStartSession = QStringLiteral("Start Session");
inline const QString kStopSession = QStringLiteral("Stop Session");
inline const QString kPause = QStringLiteral("Pause");
inline const QString kRestart = QStringLiteral("Restart");

// Text in the system's encoding, as the log layer and the stamps give it.
inline QString fromSystemText(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A label that is as wide as its text, on one line.
inline void setFittedText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->fontMetrics().horizontalAdvance(text), label->height());
}

} // namespace tavrino::form
