// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Qt's own texts read in French although the user's locale is English.

#include "ui/translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// A caption as it reads: no mnemonic marks, no shortcut.
QString visible(const QString &text)
{
    return QString(text).remove(u'&').section(u'\t', 0, 0);
}

// Right-clicks the box as a user would and gives the texts of the context
// menu that opens, as they read. The click goes through the window so that
// Qt turns it into a context menu request, as it does for a real mouse.
QStringList contextMenuTexts(QLineEdit &box)
{
    QTest::mouseClick(box.window()->windowHandle(), Qt::RightButton, {}, box.mapTo(box.window(), box.rect().center()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return {};
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << visible(action->text());
    }
    menu->close();
    return texts;
}

// Takes the translations out again at the end of a case, so each case sees
// Qt's English texts first.
struct Uninstall
{
    void operator()(QTranslator *translator) const
    {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
};
using Installed = std::unique_ptr<QTranslator, Uninstall>;

Installed installFrench()
{
    return Installed(ui::installFrenchQtTranslations(*QCoreApplication::instance()));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QLocale::system().language(), QLocale::English);
        QCOMPARE(QLocale().language(), QLocale::English);
    }

    void lineEditContextMenu_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        QTest::newRow("undo") << "Undo" << "Annuler";
        QTest::newRow("redo") << "Redo" << "Rétablir";
        QTest::newRow("cut") << "Cut" << "Couper";
        QTest::newRow("copy") << "Copy" << "Copier";
        QTest::newRow("paste") << "Paste" << "Coller";
        QTest::newRow("delete") << "Delete" << "Supprimer";
        QTest::newRow("select all") << "Select All" << "Tout sélectionner";
    }
    void lineEditContextMenu()
    {
        QFETCH(QString, english);
        QFETCH(QString, french);

        QLineEdit box;
        box.setText(QStringLiteral("Dupont"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QStringList before = contextMenuTexts(box);
        QVERIFY2(before.contains(english), qPrintable(before.join(u'|')));

        const Installed french_ = installFrench();
        QVERIFY(french_);
        const QStringList after = contextMenuTexts(box);
        QVERIFY2(after.contains(french), qPrintable(after.join(u'|')));
        QVERIFY(!after.contains(english));
    }

    void standardButtons_data()
    {
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        QTest::newRow("cancel") << QDialogButtonBox::Cancel << "Cancel" << "Annuler";
        QTest::newRow("yes") << QDialogButtonBox::Yes << "Yes" << "Oui";
        QTest::newRow("no") << QDialogButtonBox::No << "No" << "Non";
        QTest::newRow("close") << QDialogButtonBox::Close << "Close" << "Fermer";
        QTest::newRow("save") << QDialogButtonBox::Save << "Save" << "Enregistrer";
    }
    void standardButtons()
    {
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(QString, english);
        QFETCH(QString, french);

        QDialogButtonBox before(button);
        QCOMPARE(visible(before.button(button)->text()), english);

        const Installed french_ = installFrench();
        QVERIFY(french_);
        QDialogButtonBox after(button);
        after.show();
        QVERIFY(QTest::qWaitForWindowExposed(&after));
        QCOMPARE(visible(after.button(button)->text()), french);
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
