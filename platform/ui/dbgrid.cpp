#include "dbgrid.h"

#include "application.h"
#include "db/datasource.h"
#include "dialogs.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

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

protected:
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

    TDBGrid *m_grid;
    bool m_pressOnHandle = false;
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
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::onCurrentChanged);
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

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        ui::guarded([this] { deleteCurrentRecord(); });
        return;
    }
    // No key inserts a row or edits a cell here.
    if (event->key() == Qt::Key_Insert)
        return;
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
    if (m_popupMenu)
        m_popupMenu->popup(event->globalPos());
    else
        QTableView::contextMenuEvent(event);
}
