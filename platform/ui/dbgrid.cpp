// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "dbgrid.h"

#include "application.h"
#include "db/datasource.h"
#include "dialogs.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {

// Column titles that report a click on release, unless the press began a
// resize; after a drag that moved a column, the column under the release
// point is the one clicked.
class TitleBar : public QHeaderView
{
public:
    explicit TitleBar(TDBGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

    // The ordering mark sits above the title, so it needs no width of its own
    // and a narrow column keeps its whole title.
    void setMark(int section, Qt::SortOrder order)
    {
        m_markSection = section;
        m_markOrder = order;
        viewport()->update();
    }
    int markSection() const { return m_markSection; }
    Qt::SortOrder markOrder() const { return m_markOrder; }

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        size.setHeight(size.height() + 2 * markHeight());
        return size;
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        // The style leaves the painter clipped to the title's text.
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        if (logical != m_markSection)
            return;
        const int h = markHeight();
        const int x = rect.center().x();
        const int top = rect.top() + 1;
        // A small filled triangle: point up for ascending, down for descending.
        const QPolygon mark = m_markOrder == Qt::AscendingOrder
            ? QPolygon({QPoint(x, top), QPoint(x + h, top + h), QPoint(x - h, top + h)})
            : QPolygon({QPoint(x - h, top), QPoint(x + h, top), QPoint(x, top + h)});
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(mark);
        painter->restore();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressOnHandle = onHandle(event->position().toPoint().x());
        QHeaderView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QHeaderView::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        const bool wasResize = m_pressOnHandle;
        m_pressOnHandle = false;
        const QPoint pos = event->position().toPoint();
        if (wasResize || !viewport()->rect().contains(pos))
            return;
        const int column = logicalIndexAt(pos);
        if (column >= 0)
            Q_EMIT m_grid->TitleClick(column);
    }

private:
    // The same grip zone QHeaderView uses to start a resize.
    bool onHandle(int x) const
    {
        const int visual = visualIndexAt(x);
        if (visual < 0)
            return false;
        const int logical = logicalIndex(visual);
        const int start = sectionViewportPosition(logical);
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        const bool atRight = x > start + sectionSize(logical) - grip;
        const bool atLeft = x < start + grip;
        if (atRight)
            return sectionResizeMode(logical) == Interactive;
        if (atLeft && visual > 0)
            return sectionResizeMode(logicalIndex(visual - 1)) == Interactive;
        return false;
    }

    int markHeight() const { return qMax(4, fontMetrics().height() / 3); }

    TDBGrid *m_grid;
    bool m_pressOnHandle = false;
    int m_markSection = -1;
    Qt::SortOrder m_markOrder = Qt::AscendingOrder;
};

} // namespace

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new TDataSetModel(this))
{
    setHorizontalHeader(new TitleBar(this));
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 8);
    connect(m_model, &TDataSetModel::currentRowChanged, this, &TDBGrid::followDataSet);
    // New titles (another query, other columns) move the mark with the field.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::markOrderingColumn);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::onCurrentChanged);
    // After the view's call that met the error has returned.
    connect(
        m_model, &TDataSetModel::readFailed, this,
        [](std::exception_ptr error) { ui::guarded([&] { std::rethrow_exception(error); }); }, Qt::QueuedConnection);
    setOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete
               | dgCancelOnExit);
}

void TDBGrid::setOptions(TDBGridOptions options)
{
    m_options = options;
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(options & dgColumnResize);
    // Qt draws row and column lines together.
    setShowGrid(options & (dgColLines | dgRowLines));
    setTabKeyNavigation(options & dgTabs);
    setSelectionBehavior((options & dgRowSelect) ? SelectRows : SelectItems);
    QPalette p = palette();
    const QPalette standard = style()->standardPalette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        p.setColor(QPalette::Inactive, role,
                   (options & dgAlwaysShowSelection) ? p.color(QPalette::Active, role)
                                                     : standard.color(QPalette::Inactive, role));
    }
    setPalette(p);
}

void TDBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).width);
}

void TDBGrid::setOrderingField(const QString &fieldName, Qt::SortOrder order)
{
    m_orderingField = fieldName;
    m_orderingOrder = order;
    markOrderingColumn();
}

void TDBGrid::markOrderingColumn()
{
    int column = -1;
    for (int c = 0; c < m_model->columnCount() && column < 0; ++c) {
        if (m_model->fieldNameAt(c).compare(m_orderingField, Qt::CaseInsensitive) == 0)
            column = c;
    }
    static_cast<TitleBar *>(horizontalHeader())->setMark(column, m_orderingOrder);
}

int TDBGrid::orderingColumn() const
{
    return static_cast<const TitleBar *>(horizontalHeader())->markSection();
}

Qt::SortOrder TDBGrid::orderingOrder() const
{
    return static_cast<const TitleBar *>(horizontalHeader())->markOrder();
}

void TDBGrid::followDataSet(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = true;
    const QModelIndex target = m_model->index(row, qMax(0, currentIndex().column()));
    if (currentIndex().row() != row) {
        const auto flags = QItemSelectionModel::ClearAndSelect
            | ((m_options & dgRowSelect) ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
        selectionModel()->setCurrentIndex(target, flags);
    }
    m_following = false;
}

void TDBGrid::onCurrentChanged(const QModelIndex &current)
{
    TDataSet *d = m_model->dataSet();
    if (m_following || !current.isValid() || !d || !d->Active() || d->currentRow() == current.row())
        return;
    ui::guarded([&] { d->setRecNo(current.row() + 1); });
}

void TDBGrid::deleteCurrentRecord()
{
    TDataSet *d = m_model->dataSet();
    if (!d || !d->Active() || d->IsEmpty())
        return;
    if ((m_options & dgConfirmDelete) && !ui::confirmRecordDelete())
        return;
    d->Delete();
}

bool TDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    // A cell too narrow for its text shows it whole in a tooltip.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data().toString();
    const QRect cell = visualRect(index);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    if (index.isValid() && fontMetrics().horizontalAdvance(text) > cell.width() - 2 * margin)
        QToolTip::showText(help->globalPos(), text, viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Shift+F10 opens the pop-up menu, as the Menu key does.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), viewport()->mapToGlobal(QPoint()));
        contextMenuEvent(&menu);
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        ui::guarded([this] { deleteCurrentRecord(); });
        return;
    }
    // No key inserts a row or edits a cell here.
    if (event->key() == Qt::Key_Insert)
        return;
    // Ctrl+End goes to the dataset's true last row, not the last one read.
    if (event->key() == Qt::Key_End && event->modifiers() == Qt::ControlModifier) {
        TDataSet *d = m_model->dataSet();
        if (d && d->Active())
            ui::guarded([d] { d->Last(); });
        return;
    }
    // Tab moves between cells; Ctrl+Tab leaves the grid, so the keyboard is never trapped.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(forward);
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Only moving to another control counts as leaving the grid.
    if (!(m_options & dgCancelOnExit) || event->reason() == Qt::PopupFocusReason
        || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    TDataSet *d = m_model->dataSet();
    if (d && d->State() == dsInsert && !d->Modified())
        ui::guarded([d] { d->Cancel(); });
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // From the keyboard the menu opens under the current row, not at the mouse.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    m_popupMenu->popup(at);
}
