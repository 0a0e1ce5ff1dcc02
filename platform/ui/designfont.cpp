// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "designfont.h"

#include <QLabel>

namespace ui {

QFont designFont(const QString &family, int height)
{
    // Liberation Sans (Arimo is the same face) has Arial's widths, the
    // closest of the free fonts to the old Windows sans-serif faces.
    for (const QString &windowsFace : {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")}) {
        if (QFont::substitutes(windowsFace).isEmpty())
            QFont::insertSubstitutions(windowsFace, {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                                     QStringLiteral("Arial")});
    }
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qAbs(height));
    // Whole-pixel advances, as the layout was measured with.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void growToText(QLabel *label)
{
    label->resize(label->size().expandedTo(label->sizeHint()));
}

} // namespace ui
