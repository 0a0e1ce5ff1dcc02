// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

// The platform's tagged value: what a field holds and what a single-value
// query hands back. Only the kinds the database can produce are modelled.
class Variant
{
public:
    enum Type { Empty, Null, ShortInt, Integer, Int64, Double, String, Blob };

    Variant() = default;
    static Variant null() { Variant v; v.m_type = Null; return v; }
    static Variant shortInt(int8_t v) { Variant r; r.m_type = ShortInt; r.m_data = int64_t(v); return r; }
    Variant(int v) : m_type(Integer), m_data(int64_t(v)) {}
    Variant(int64_t v) : m_type(Int64), m_data(v) {}
    Variant(double v) : m_type(Double), m_data(v) {}
    Variant(QString v) : m_type(String), m_data(std::move(v)) {}
    Variant(const char *v) : Variant(QString::fromUtf8(v)) {}
    static Variant blob(QByteArray v) { Variant r; r.m_type = Blob; r.m_data = std::move(v); return r; }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Null; }
    bool isEmpty() const { return m_type == Empty; }
    bool isNumeric() const { return m_type == ShortInt || m_type == Integer || m_type == Int64 || m_type == Double; }

    // Conversions raise EVariantError when the value has no such form.
    int toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    QString toString() const;
    QByteArray toBlob() const;

    static QString typeName(Type t);

    bool operator==(const Variant &other) const;

private:
    [[noreturn]] void cannotConvert(Type to) const;

    Type m_type = Empty;
    std::variant<std::monostate, int64_t, double, QString, QByteArray> m_data;
};
