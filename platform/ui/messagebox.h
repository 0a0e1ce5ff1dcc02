// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QPlainTextEdit>
#include <vector>

namespace ui {

struct DialogRequest;

// A box's text of any length: read-only, wrapped anywhere when a line has no
// space to break at, scrolling when it does not fit. A long line is shown as
// several paragraphs, so that only what is on screen is laid out and the box
// shows at once whatever the length; copying gives the text exactly.
class MessageText : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MessageText(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Takes the size the text needs, up to maxWidth wide and maxHeight high
    // (scrolling beyond).
    void fitInto(int maxWidth, int maxHeight);
    QSize sizeHint() const override;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    QSize measure(int maxWidth, int maxHeight) const;
    qsizetype sourcePosition(int documentPosition) const;

    QString m_text;
    std::vector<qsizetype> m_blockStarts; // where each paragraph shown starts in m_text
    QSize m_hint;
};

// Shows the request in a box built on MessageText; gives the index of the
// button pressed, the escape button for Esc and the close box.
int execTextBox(const DialogRequest &request);

} // namespace ui
