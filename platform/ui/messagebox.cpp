// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "messagebox.h"

#include "dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

namespace ui {

namespace {

// Laying out one paragraph takes time in proportion to its length, and Qt
// lays out only the paragraphs on screen: a line longer than this is shown
// as several.
constexpr qsizetype longestParagraph = 1000;
// Above this length the box takes its largest size without measuring the text.
constexpr qsizetype measuredLength = 20000;

// The characters Qt's text document takes for the end of a paragraph.
bool endsParagraph(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
}

// Where to end a paragraph cut out of a long line: after a space near the
// limit, or else between two characters as a reader sees them.
qsizetype cutPoint(const QString &text, qsizetype start, qsizetype limit)
{
    for (qsizetype i = limit; i > limit - 100; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    // Around the limit only: a finder over the whole text would read all of it at each cut.
    const qsizetype from = qMax(start, limit - 32);
    const qsizetype to = qMin(text.size(), limit + 32);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    graphemes.setPosition(limit - from);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return graphemes.position() > 0 ? from + graphemes.position() : limit;
}

} // namespace

MessageText::MessageText(const QString &text, QWidget *parent) : QPlainTextEdit(parent), m_text(text)
{
    setObjectName(QStringLiteral("messageText"));
    QString shown;
    shown.reserve(text.size() + text.size() / longestParagraph + 1);
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        qsizetype end = i;
        while (end < n && !endsParagraph(text.at(end)))
            ++end;
        qsizetype start = i;
        while (end - start > longestParagraph) {
            const qsizetype cut = cutPoint(text, start, start + longestParagraph);
            m_blockStarts.push_back(start);
            shown.append(QStringView(text).mid(start, cut - start));
            shown.append(QLatin1Char('\n'));
            start = cut;
        }
        m_blockStarts.push_back(start);
        shown.append(QStringView(text).mid(start, end - start));
        if (end >= n)
            break;
        shown.append(QLatin1Char('\n'));
        const bool crlf = text.at(end) == QLatin1Char('\r') && end + 1 < n && text.at(end + 1) == QLatin1Char('\n');
        i = end + (crlf ? 2 : 1);
    }
    setPlainText(shown);
    // Should the document split it otherwise, copying gives what is shown.
    if (document()->blockCount() != int(m_blockStarts.size()))
        m_blockStarts.clear();

    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    // It reads as a message box's text, not as a field to type in.
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    setPalette(p);
}

void MessageText::fitInto(int maxWidth, int maxHeight)
{
    m_hint = measure(maxWidth, maxHeight);
    // A text shown whole is never cut by a smaller box; a scrolling one may be.
    setMinimumSize(m_hint.height() < maxHeight ? m_hint : m_hint / 2);
    updateGeometry();
}

QSize MessageText::sizeHint() const
{
    return m_hint.isValid() ? m_hint : QPlainTextEdit::sizeHint();
}

QSize MessageText::measure(int maxWidth, int maxHeight) const
{
    const int chrome = 2 * frameWidth() + cursorWidth() + 2;
    if (m_text.size() > measuredLength)
        return {maxWidth, maxHeight};
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal width = 0;
    qreal height = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        QTextLayout layout(b.text(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(maxWidth - chrome);
            width = qMax(width, line.naturalTextWidth());
            height += line.height();
        }
        layout.endLayout();
    }
    QSize size(qCeil(width) + chrome, qCeil(height) + chrome);
    if (size.height() > maxHeight)
        size = {qMin(maxWidth, size.width() + verticalScrollBar()->sizeHint().width()), maxHeight};
    return size;
}

QMimeData *MessageText::createMimeDataFromSelection() const
{
    if (m_blockStarts.empty())
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    const qsizetype from = sourcePosition(cursor.selectionStart());
    auto *mime = new QMimeData;
    mime->setText(m_text.mid(from, sourcePosition(cursor.selectionEnd()) - from));
    return mime;
}

qsizetype MessageText::sourcePosition(int documentPosition) const
{
    const QTextBlock block = document()->findBlock(documentPosition);
    const size_t number = size_t(qMax(0, block.blockNumber()));
    if (number >= m_blockStarts.size())
        return m_text.size();
    return m_blockStarts[number] + qBound(0, documentPosition - block.position(), qMax(0, block.length() - 1));
}

int execTextBox(const DialogRequest &request)
{
    QWidget *parent = request.screenCentred ? nullptr : QApplication::activeWindow();
    QDialog box(parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(request.caption);
    auto *text = new MessageText(request.text, &box);

    auto *row = new QHBoxLayout;
    if (request.icon != QMessageBox::NoIcon) {
        auto *icon = new QLabel(&box);
        const QStyle::StandardPixmap kind = request.icon == QMessageBox::Critical ? QStyle::SP_MessageBoxCritical
            : request.icon == QMessageBox::Warning                          ? QStyle::SP_MessageBoxWarning
            : request.icon == QMessageBox::Question                         ? QStyle::SP_MessageBoxQuestion
                                                                            : QStyle::SP_MessageBoxInformation;
        const int extent = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        icon->setPixmap(box.style()->standardIcon(kind, nullptr, &box).pixmap(extent, extent));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    row->addWidget(text, 1);

    auto *buttonBox = new QDialogButtonBox(&box);
    buttonBox->setCenterButtons(box.style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, &box));
    for (int i = 0; i < request.buttons.size(); ++i) {
        QPushButton *button = buttonBox->addButton(request.buttons.at(i), QDialogButtonBox::AcceptRole);
        QObject::connect(button, &QPushButton::clicked, &box, [&box, i] { box.done(i + 1); });
        if (i == request.defaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
    }
    auto *layout = new QVBoxLayout(&box);
    layout->addLayout(row, 1);
    layout->addWidget(buttonBox);

    // At most half the screen's width, as the other boxes, and two thirds of its height.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    text->fitInto(available.width() / 2, available.height() * 2 / 3);

    const int pressed = box.exec() - 1;
    return pressed >= 0 ? pressed : request.escapeButton;
}

} // namespace ui
