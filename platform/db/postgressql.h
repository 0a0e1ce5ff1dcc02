#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the PostgreSQL engine changes in a statement before the server reads
// it, so that the SQL written for the file runs there unchanged.
namespace db {

// Rewrites the "?" markers of a statement as $1, $2, ..., and "IS ?" as
// "IS NOT DISTINCT FROM $n", leaving literals, quoted names and comments
// alone. Raises EOleException when the markers and count differ.
QString postgresPlaceholders(const QString &sql, int count);

// In the file a backslash in a LIKE pattern is a character like any other; on
// the server it escapes the next one. Adds ESCAPE '' after each LIKE pattern
// written as a literal that has no ESCAPE clause of its own.
QString postgresPlainLike(const QString &sql);

// The file matches names without regard to (ASCII) case, the server folds
// unquoted names to lower case. Tables and columns whose names have capitals
// (created with quotes, "CustNo") are therefore quoted in their own spelling
// wherever a statement names them unquoted, in any letter case.
class PostgresNames
{
public:
    // Both give one text column: the names with capitals on the search path,
    // and the server's keywords, which are never taken for names.
    static const char *const namesQuery;
    static const char *const keywordsQuery;

    void setNames(const QStringList &names);
    void setKeywords(const QStringList &keywords);
    QString match(const QString &sql) const;

private:
    QHash<QString, QString> m_spelling; // folded -> catalog spelling; empty when two fold alike
    QSet<QString> m_keywords;           // folded
};

} // namespace db
