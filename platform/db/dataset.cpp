// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "dataset.h"

#include "exceptions.h"

#include <QTimer>
#include <QScopeGuard>

#include <algorithm>

// Holds the rows of an open query and moves a cursor over them, while a derived class supplies the
// rows and carries out the writes. Each entry of m_rows refers to values in m_store or, when
// unreadMark is set, carries a key that resolve() turns into values when they are needed. Open()
// fetches a first batch and builds the fields, and moving past the rows in memory fetches more.
// Edits live in m_buffer until Post() sends them through the derived class or Cancel() drops them.
// Moving or refreshing posts a pending edit first, and listeners learn of changes through
// dataEvent.
TField::TField(TDataSet *dataSet, int index, db::ColumnInfo info)
    : m_dataSet(dataSet), m_index(index), m_info(std::move(info))
{
}

// Gives null when there is no current row. During an edit, cellValue gives the buffered value, not
// the stored one.
Variant TField::Value() const
{
    m_dataSet->checkActive();
    if (m_dataSet->m_current < 0)
        return Variant::null();
    return m_dataSet->cellValue(m_dataSet->m_current, m_index);
}

void TField::setValue(const Variant &value)
{
    TDataSet *d = m_dataSet;
    // m_buffer has one value per field only while editing or inserting, so the index below is
    // valid only then.
    if (d->m_state != dsEdit && d->m_state != dsInsert)
        d->raiseError(QStringLiteral("Ensemble de données ni en mode édition ni en mode insertion"));
    d->m_buffer[m_index] = value;
    d->m_modified = true;
    d->notify(TDataSet::Event::RecordChanged);
}

TDataSet::TDataSet(QObject *owner) : QObject(owner) {}

TDataSet::~TDataSet() = default;

// Always throws, so callers need no return after it.
void TDataSet::raiseError(const QString &message) const
{
    throw EDatabaseError(Name().isEmpty() ? message : QStringLiteral("%1: %2").arg(Name(), message));
}

void TDataSet::checkActive() const
{
    if (m_state == dsInactive)
        raiseError(QStringLiteral("Impossible d'effectuer cette opération sur un ensemble de données fermé"));
}

void TDataSet::sourceDetached()
{
    // unshown() is called only when the last source leaves in browse state; a pending edit or
    // insert holds it back.
    if (--m_sources == 0 && m_state == dsBrowse)
        unshown();
}

void TDataSet::setActive(bool on)
{
    if (on)
        Open();
    else
        Close();
}

// Enough rows for the first screen of a grid; the rest come as asked for.
constexpr int firstRows = 128;
// About a screenful from the row asked for: the rows a view paints next.
constexpr int unreadWindow = 64;

// Drops the rows but leaves the query open, then takes a first batch from whatever canFetchMore()
// still offers and puts the cursor on its first row.
void TDataSet::forgetRows()
{
    clearRows();
    m_current = -1;
    if (canFetchMore())
        fetchMore(firstRows);
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify(Event::RowsChanged);
}

void TDataSet::fetchFirstRows()
{
    if (canFetchMore())
        fetchMore(firstRows);
    // The first screen's values too (all of them when every row is there),
    // while nothing is in the way: a lock another program takes later leaves
    // the grid as it opened.
    const int now = canFetchMore() ? firstRows : int(m_rows.size());
    // Each resolve() reads up to 64 rows, so for 128 rows the calls at 0 and 64 are enough.
    for (int r = 0; r < int(m_rows.size()) && r < now; r += unreadWindow)
        resolve(r);
}

void TDataSet::clearRows()
{
    m_rows.clear(); // its memory too serves the next rows
    m_store.clear();
    // The blank row's reference points into m_store, so it must go when the store is cleared.
    m_blank.reset();
}

RowStore::Ref TDataSet::blankRow()
{
    // Rows are never changed in place, so every new row can share one.
    if (!m_blank)
        m_blank = m_store.append(Row(m_fields.size(), Variant::null()));
    return *m_blank;
}

void TDataSet::fetchFinished()
{
    // Shrinking copies the list, so it is done only when over half is spare: with room for 1000,
    // 400 rows shrink it and 600 do not.
    if (m_rows.capacity() > 2 * m_rows.size())
        m_rows.shrink_to_fit();
    // A release already under way goes on by its own timer; a second chain is not started.
    if (!m_releasing)
        releaseSpare();
}

// A few megabytes at a time while the program is idle: freeing a large
// result's memory at once would hold up the user for tens of milliseconds.
void TDataSet::releaseSpare()
{
    m_releasing = m_store.releaseSpare(8);
    // A zero timer fires once pending events are handled. With this as its context, it does not
    // fire after the dataset is destroyed.
    if (m_releasing)
        QTimer::singleShot(0, this, &TDataSet::releaseSpare);
}

// Serves datasets that never hand out rows marked unread; one that does must override it.
bool TDataSet::readUnread(qint64 /*key*/, RowBuilder & /*row*/, bool /*wait*/)
{
    raiseError(QStringLiteral("Cette ligne ne peut plus être lue"));
}

int TDataSet::rowsInMemory() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](RowStore::Ref r) { return !(r & unreadMark); }));
}

// Tells whether the row's values are in memory, reading ahead up to 64 rows but stopping at the
// first one already read. It is const because reading fills in a row without changing what the
// dataset holds.
bool TDataSet::resolve(int row, bool wait) const
{
    if (row < 0 || row >= int(m_rows.size()) || !(m_rows[size_t(row)] & unreadMark))
        return true;
    auto *self = const_cast<TDataSet *>(this);
    // Runs on every way out below, exceptions included, so readUnread() calls are always followed
    // by unreadDone().
    const auto done = qScopeGuard([self] { self->unreadDone(); });
    for (int r = row; r < int(m_rows.size()) && r < row + unreadWindow && (m_rows[size_t(r)] & unreadMark); ++r) {
        self->m_unread.clear();
        try {
            if (!self->readUnread(qint64(m_rows[size_t(r)] & ~unreadMark), self->m_unread, wait))
                return r > row;
        } catch (...) {
            // The row asked for is read: the one that failed fails again when it is needed.
            if (r > row)
                return true;
            throw;
        }
        // The new reference carries no mark, so the row is not read again.
        self->m_rows[size_t(r)] = self->m_store.append(m_unread);
    }
    return true;
}

// Reads everything that is left, so nothing is pending afterwards. A derived class that can count
// without reading may return the number instead.
qint64 TDataSet::pendingRowCount()
{
    while (canFetchMore())
        fetchMore(INT_MAX);
    return 0;
}

// Rows are fetched before the fields are built, and the state stays inactive until both are done,
// so a failure leaves the dataset closed.
void TDataSet::Open()
{
    if (Active())
        return;
    std::vector<db::ColumnInfo> columns;
    clearRows();
    try {
        internalOpen(columns);
        fetchFirstRows();
    } catch (...) {
        internalClose();
        clearRows();
        fetchFinished();
        throw;
    }
    m_fields.clear();
    for (int c = 0; c < int(columns.size()); ++c) {
        db::ColumnInfo &info = columns[c];
        if (info.type == ftUnknown) {
            // No declared type (an expression): the first value read decides.
            info.type = ftWideString;
            try {
                for (int r = 0; r < int(m_rows.size()) && r < unreadWindow; ++r)
                    resolve(r);
            } catch (...) {
                internalClose();
                clearRows();
                throw;
            }
            // Nulls are passed over and the search ends at the first unread row. A first value of
            // 3.5 gives ftFloat, 42 gives ftLargeint; with nulls only, the type stays
            // ftWideString.
            for (const RowStore::Ref r : m_rows) {
                if (r & unreadMark)
                    break;
                const Variant v = m_store.value(r, c);
                if (v.isNull())
                    continue;
                info.type = v.type() == Variant::Double ? ftFloat
                    : v.isNumeric()                     ? ftLargeint
                    : v.type() == Variant::Blob         ? ftBlob
                                                        : ftWideString;
                break;
            }
        }
        m_fields.push_back(std::make_unique<TField>(this, c, info));
    }
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    // Set before the notification, so listeners find an open dataset on its first row.
    m_state = dsBrowse;
    notify(Event::Opened);
}

// A pending edit is dropped, not posted. TField pointers handed out earlier die here with
// m_fields.
void TDataSet::Close()
{
    if (!Active())
        return;
    internalClose();
    m_state = dsInactive;
    m_fields.clear();
    clearRows();
    m_buffer.clear();
    m_current = -1;
    m_bof = m_eof = true;
    notify(Event::Closed);
}

TField *TDataSet::Fields(int i) const
{
    if (i < 0 || i >= FieldCount())
        raiseError(QStringLiteral("Indice de liste hors limites (%1)").arg(i));
    return m_fields[i].get();
}

// Case is ignored, and the first of several columns with the same name wins.
TField *TDataSet::FindField(const QString &name) const
{
    for (const auto &f : m_fields) {
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        raiseError(QStringLiteral("Champ '%1' introuvable").arg(name));
    return f;
}

int TDataSet::RecordCount() const
{
    checkActive();
    // Taken before the size is read, because the base version adds rows to m_rows. With 128 rows
    // in memory and 872 pending, the result is 1000.
    const qint64 pending = const_cast<TDataSet *>(this)->pendingRowCount();
    return int(qint64(m_rows.size()) + pending);
}

// Counts from 1; 0 means there is no current row.
int TDataSet::RecNo() const
{
    checkActive();
    return m_current + 1;
}

bool TDataSet::IsEmpty() const
{
    checkActive();
    return m_rows.empty() && !const_cast<TDataSet *>(this)->canFetchMore();
}

void TDataSet::notify(Event event)
{
    Q_EMIT dataEvent(event);
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    notify(Event::StateChanged);
}

// When Post() throws, the caller's move is abandoned and the edit stays open.
void TDataSet::checkBrowse()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

// Callers set m_bof and m_eof first, so listeners see them already right.
void TDataSet::moveTo(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    notify(Event::RecordMoved);
}

void TDataSet::First()
{
    checkBrowse();
    if (m_rows.empty() && canFetchMore())
        fetchMore(firstRows);
    m_bof = true;
    m_eof = m_rows.empty();
    moveTo(m_rows.empty() ? -1 : 0);
}

void TDataSet::Last()
{
    checkBrowse();
    // A loop, since one fetch may bring fewer rows than exist.
    while (canFetchMore())
        fetchMore(INT_MAX);
    m_eof = true;
    m_bof = m_rows.empty();
    moveTo(int(m_rows.size()) - 1);
}

// On the last row only m_eof changes: after three rows, RecNo stays 3.
void TDataSet::Next()
{
    checkBrowse();
    if (m_current + 1 >= int(m_rows.size()) && canFetchMore())
        fetchMore(1);
    if (m_current + 1 < int(m_rows.size())) {
        m_bof = false;
        m_eof = false;
        moveTo(m_current + 1);
    } else {
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    checkBrowse();
    if (m_current > 0) {
        m_bof = false;
        m_eof = false;
        moveTo(m_current - 1);
    } else {
        m_bof = true;
    }
}

void TDataSet::MoveBy(int distance)
{
    for (; distance > 0 && !m_eof; --distance)
        Next();
    for (; distance < 0 && !m_bof; ++distance)
        Prior();
}

void TDataSet::setRecNo(int recNo)
{
    checkBrowse();
    // Going to 300 with 128 rows in memory asks for 172 more. A number still out of range leaves
    // the cursor where it is.
    while (recNo > int(m_rows.size()) && canFetchMore())
        fetchMore(recNo - int(m_rows.size()));
    if (recNo < 1 || recNo > int(m_rows.size()))
        return;
    m_bof = recNo == 1;
    m_eof = false;
    moveTo(recNo - 1);
}

Variant TDataSet::cellValue(int row, int column) const
{
    // Comes first because m_rows still holds the old or blank row during an edit.
    if (row == m_current && (m_state == dsEdit || m_state == dsInsert))
        return m_buffer[column];
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= int(m_fields.size()))
        return Variant::null();
    resolve(row);
    return m_store.value(m_rows[size_t(row)], column);
}

void TDataSet::Insert()
{
    checkBrowse();
    const int at = m_current < 0 ? 0 : m_current;
    // The blank row holds the place, so views show a line for it; Post() replaces it and Cancel()
    // removes it.
    m_rows.insert(m_rows.begin() + at, blankRow());
    m_buffer = Row(m_fields.size(), Variant::null());
    m_current = at;
    m_bof = m_eof = false;
    m_state = dsInsert;
    m_modified = false;
    notify(Event::RowsChanged);
    notify(Event::StateChanged);
}

void TDataSet::Append()
{
    checkBrowse();
    // Everything is read first, so that the new row really comes last.
    while (canFetchMore())
        fetchMore(INT_MAX);
    m_rows.push_back(blankRow());
    m_buffer = Row(m_fields.size(), Variant::null());
    m_current = int(m_rows.size()) - 1;
    m_bof = m_eof = false;
    m_state = dsInsert;
    m_modified = false;
    notify(Event::RowsChanged);
    notify(Event::StateChanged);
}

void TDataSet::Edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_rows.empty()) {
        Insert();
        return;
    }
    m_buffer = rowAt(m_current);
    m_modified = false;
    setState(dsEdit);
}

static std::vector<TField *> fieldList(const std::vector<std::unique_ptr<TField>> &fields)
{
    std::vector<TField *> list;
    for (const auto &f : fields)
        list.push_back(f.get());
    return list;
}

// The write comes before any change here, so when it throws, the state and the buffer stay for
// another try. An edit that changed nothing sends no update.
void TDataSet::Post()
{
    checkActive();
    if (m_state == dsInsert) {
        // The row stays in insert state, with its values, when the write fails.
        internalInsert(fieldList(m_fields), m_buffer);
    } else if (m_state == dsEdit) {
        const Row original = rowAt(m_current);
        if (m_buffer != original)
            internalUpdate(fieldList(m_fields), original, m_buffer);
    } else {
        raiseError(QStringLiteral("Ensemble de données ni en mode édition ni en mode insertion"));
    }
    // A new stored row is made instead of changing the old one, which may be the shared blank row.
    m_rows[size_t(m_current)] = m_store.append(m_buffer);
    m_buffer.clear();
    m_modified = false;
    m_state = dsBrowse;
    notify(Event::RowsChanged);
    notify(Event::StateChanged);
}

void TDataSet::Cancel()
{
    checkActive();
    if (m_state == dsInsert) {
        // The row pushed down by Insert() takes this index again; after Append() the cursor falls
        // back to the last row, or to -1 when none is left.
        m_rows.erase(m_rows.begin() + m_current);
        if (m_current >= int(m_rows.size()))
            m_current = int(m_rows.size()) - 1;
    } else if (m_state != dsEdit) {
        return;
    }
    m_buffer.clear();
    m_modified = false;
    m_eof = m_rows.empty();
    m_state = dsBrowse;
    notify(Event::RowsChanged);
    notify(Event::StateChanged);
}

void TDataSet::Delete()
{
    checkActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_rows.empty())
        raiseError(QStringLiteral("Impossible d'effectuer cette opération sur un ensemble de données vide"));
    // Drops the edit, so that the row is deleted by its stored values and not the typed ones.
    if (m_state == dsEdit)
        Cancel();
    internalDelete(fieldList(m_fields), rowAt(m_current));
    // Only after internalDelete() returns, so a failed delete keeps the row shown.
    m_rows.erase(m_rows.begin() + m_current);
    if (m_current >= int(m_rows.size()))
        m_current = int(m_rows.size()) - 1;
    m_eof = m_rows.empty();
    notify(Event::RowsChanged);
}

void TDataSet::Refresh()
{
    checkBrowse();
    const int keep = m_current;
    // The rows shown so far stay when the query cannot be read again.
    RowStore store = std::move(m_store);
    std::vector<RowStore::Ref> rows = std::move(m_rows);
    std::optional<RowStore::Ref> blank = m_blank;
    // Puts the moved-from members into a known empty state before they are filled again.
    clearRows();
    // These columns are not used: the fields made by Open() stay, and so do pointers to them.
    std::vector<db::ColumnInfo> columns;
    internalSetAside();
    try {
        internalOpen(columns);
        fetchFirstRows();
        // With keep at 500 and 128 rows in memory, 373 more are asked for, so that index 500
        // exists.
        if (keep >= int(m_rows.size()) && canFetchMore())
            fetchMore(keep + 1 - int(m_rows.size()));
    } catch (...) {
        // Store, rows and blank row go back together, as the references are valid only in their
        // own store. m_current has not changed yet, so it still fits.
        internalTakeBack();
        m_store = std::move(store);
        m_rows = std::move(rows);
        m_blank = blank;
        throw;
    }
    internalDropSetAside();
    // When the query now gives fewer rows, the cursor stops on the last one.
    m_current = m_rows.empty() ? -1 : qBound(0, keep, int(m_rows.size()) - 1);
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    notify(Event::RowsChanged);
}
