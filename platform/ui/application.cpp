// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "application.h"

#include "db/exceptions.h"
#include "db/secrets.h"
#include "dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ui {

QString applicationTitleFor(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle()
{
    // The executable itself, not argv[0]: a symlink or another argv[0] names no box.
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(const QString &message)
{
    DialogRequest r;
    r.caption = applicationTitle();
    // Whatever the message quotes, a password never shows.
    r.text = errorBoxText(db::maskSecrets(message));
    r.icon = QMessageBox::Critical;
    r.buttons = {QStringLiteral("OK")};
    showDialog(r);
}

void showException(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return; // the user's own choice: nothing to tell
    if (const auto *e = dynamic_cast<const Exception *>(&error)) {
        QString message = e->message();
        if (dynamic_cast<const EOleException *>(e)) {
            // The engine's descriptions end in their own spaces and periods.
            while (!message.isEmpty() && (message.back() == QLatin1Char(' ') || message.back() == QLatin1Char('.')))
                message.chop(1);
        }
        showErrorBox(message);
    } else {
        showErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace ui
