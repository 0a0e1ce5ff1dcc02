// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "variant.h"

#include "exceptions.h"

#include <cmath>
#include <limits>

QString Variant::typeName(Type t)
{
    switch (t) {
    case Empty: return QStringLiteral("Empty");
    case Null: return QStringLiteral("Null");
    case ShortInt: return QStringLiteral("ShortInt");
    case Integer: return QStringLiteral("Integer");
    case Int64: return QStringLiteral("Int64");
    case Double: return QStringLiteral("Double");
    case String: return QStringLiteral("UnicodeString");
    case Blob: return QStringLiteral("Array Byte");
    }
    return QString();
}

void Variant::cannotConvert(Type to) const
{
    // Always throws; the conversions below end with this call in place of a return value.
    throw EVariantError(QStringLiteral("Impossible de convertir le variant de type (%1) en type (%2)")
                            .arg(typeName(m_type), typeName(to)));
}

int64_t Variant::toInt64() const
{
    switch (m_type) {
    // The three integer types share one int64_t in m_data and differ only by their tag.
    case ShortInt:
    case Integer:
    case Int64:
        return std::get<int64_t>(m_data);
    case Double: {
        const double d = std::get<double>(m_data);
        // The upper test is >= because the largest int64_t, 2^63 - 1, rounds up to 2^63 as a
        // double, which no longer fits. The lowest, -2^63, is exact and is let through. Casting a
        // value outside the range would be undefined.
        if (!std::isfinite(d) || d < double(std::numeric_limits<int64_t>::min())
            || d >= double(std::numeric_limits<int64_t>::max()))
            cannotConvert(Int64);
        // Rounds rather than cuts; in the default mode halves go to the even neighbour, so 2.5
        // gives 2 and 3.5 gives 4.
        return int64_t(std::nearbyint(d));
    }
    case String: {
        bool ok = false;
        // Blanks around the number are allowed, but "3.0" or an empty text is refused.
        const qlonglong v = std::get<QString>(m_data).trimmed().toLongLong(&ok);
        if (!ok)
            cannotConvert(Int64);
        return v;
    }
    default:
        cannotConvert(Int64);
    }
}

int Variant::toInt() const
{
    int64_t v = 0;
    try {
        v = toInt64();
    } catch (const EVariantError &) {
        // Thrown again so that the message names Integer, the type asked for, and not Int64.
        cannotConvert(Integer);
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        cannotConvert(Integer);
    return int(v);
}

double Variant::toDouble() const
{
    switch (m_type) {
    case ShortInt:
    case Integer:
    case Int64:
        return double(std::get<int64_t>(m_data));
    case Double:
        return std::get<double>(m_data);
    case String: {
        bool ok = false;
        // Reads the C locale's form whatever the user's: "1.5" is a number, "1,5" is not.
        const double v = std::get<QString>(m_data).trimmed().toDouble(&ok);
        if (!ok)
            cannotConvert(Double);
        return v;
    }
    default:
        cannotConvert(Double);
    }
}

QString Variant::toString() const
{
    switch (m_type) {
    case Empty:
    case Null:
        // Gives an empty text where the conversions to numbers throw.
        return QString();
    case ShortInt:
    case Integer:
    case Int64:
        return QString::number(std::get<int64_t>(m_data));
    case Double:
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3"; the text may
        // therefore not read back as the very same double.
        return QString::number(std::get<double>(m_data), 'g', 15);
    case String:
        return std::get<QString>(m_data);
    case Blob:
        return QString::fromUtf8(std::get<QByteArray>(m_data));
    }
    return QString();
}

QByteArray Variant::toBlob() const
{
    if (m_type == Blob)
        return std::get<QByteArray>(m_data);
    if (m_type == String)
        return std::get<QString>(m_data).toUtf8();
    cannotConvert(Blob);
}

bool Variant::operator==(const Variant &other) const
{
    if (isNumeric() && other.isNumeric()) {
        // One double is enough to compare both as doubles, so 2 equals 2.0. Two integers are
        // compared as int64_t, exact even beyond 2^53, where doubles would merge neighbours.
        if (m_type == Double || other.m_type == Double)
            return toDouble() == other.toDouble();
        return toInt64() == other.toInt64();
    }
    // Otherwise the types must match too: Empty does not equal Null.
    return m_type == other.m_type && m_data == other.m_data;
}
