// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"

#include "db/exceptions.h"
#include "db/sqltext.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace {
// Walks depth first in children() order, which fixes the order of columns in the statements built
// from the list.
void collectBoundEdits(QObject *parent, QList<QLineEdit *> &edits)
{
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isWindow())
            continue; // another window's edits belong to that window
        if (auto *edit = qobject_cast<QLineEdit *>(child)) {
            // An edit without a Tag property reads as 0 here and is left out.
            const int tag = edit->property("Tag").toInt();
            if (tag == 1 || tag == 2)
                edits << edit;
        }
        collectBoundEdits(child, edits);
    }
}

// Only plain decimal numbers may stand unquoted in a statement, so that no
// typed text can change what the statement does.
bool isNumberLiteral(const QString &text)
{
    // Takes -1.5e3, .5 and 5. but not 1,5 or text with a space in front.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

QString valueOf(const QLineEdit *edit)
{
    QString value;
    SqlValue(edit->text(), edit->property("Tag").toInt(), value, edit->objectName());
    return value;
}
} // namespace

// The owner's own window flag is not tested, so a top-level form can be passed; a null owner gives
// an empty list.
QList<QLineEdit *> BoundEdits(QWidget *owner)
{
    QList<QLineEdit *> edits;
    if (owner)
        collectBoundEdits(owner, edits);
    return edits;
}

// Kind 1 gives a quoted literal; kind 2 gives the number as typed, or NULL when empty, and throws
// on other text. Another kind leaves value untouched.
void SqlValue(const QString &text, int kind, QString &value, const QString &column)
{
    if (kind == 1) {
        value = db::sqltext::quoteLiteral(text);
    } else if (kind == 2) {
        if (text.isEmpty())
            value = QStringLiteral("NULL");
        else if (isNumberLiteral(text))
            value = text;
        else
            throw Exception(QStringLiteral("La valeur « %1 » du champ %2 n'est pas un nombre").arg(text, column));
    }
}

// With one edit Zip of Tag 2 holding 75 and the key CustNo 12, this gives UPDATE customer SET Zip
// = 75 WHERE CustNo = 12. The statement is assigned last, so an exception leaves the caller's
// string as it was.
void BuildUpdateSql(QWidget *owner, const QString &table, const QString &keyColumn, QString &statement,
                    const QString &keyValue)
{
    QString setList;
    for (const QLineEdit *edit : BoundEdits(owner)) {
        setList += setList.isEmpty() ? QStringLiteral("SET ") : QStringLiteral(", ");
        setList += edit->objectName() + QStringLiteral(" = ") + valueOf(edit);
    }
    // Without a number the statement could reach no row, or the wrong ones.
    if (keyValue.isEmpty())
        throw Exception(QStringLiteral("Le champ %1 est vide : aucune ligne à mettre à jour").arg(keyColumn));
    // Kind 2 would turn an empty key into NULL, and "= NULL" matches no row, hence the test before
    // it.
    QString key;
    SqlValue(keyValue, 2, key, keyColumn);

    const QString sql =
        QStringLiteral("UPDATE ") + table + QLatin1Char(' ') + setList + QStringLiteral(" WHERE ") + keyColumn
        + QStringLiteral(" = ") + key;
    ui::ShowMessage(sql);
    statement = sql;
}

// One pass fills both lists, so each value stays at its column's position.
void BuildInsertSql(QWidget *owner, const QString &table, QString &statement)
{
    QStringList columns;
    QStringList values;
    for (const QLineEdit *edit : BoundEdits(owner)) {
        columns << edit->objectName();
        values << valueOf(edit);
    }
    statement = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
                + QStringLiteral(")") + QStringLiteral(" VALUES (") + values.join(QLatin1Char(',')) + QStringLiteral(")");
    ui::ShowMessage(statement);
}

// Covers the same edits the statements are built from.
void ClearModified(QWidget *owner)
{
    for (QLineEdit *edit : BoundEdits(owner))
        edit->setModified(false);
}
