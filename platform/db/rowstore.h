// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "variant.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

using Row = std::vector<Variant>;

// Encodes one row's cells, one after the other: a type byte, then a
// variable-length integer, eight bytes of a double, or a length and the
// UTF-8 text or blob bytes. Reused for every row of a fetch.
class RowBuilder
{
public:
    void clear() { m_bytes.clear(); }
    void addEmpty() { m_bytes.push_back(char(Variant::Empty)); }
    void addNull() { m_bytes.push_back(char(Variant::Null)); }
    void addInteger(int64_t value, Variant::Type type = Variant::Int64);
    void addDouble(double value);
    void addText(const char *utf8, size_t bytes) { addBytes(Variant::String, utf8, bytes); }
    void addBlob(const void *data, size_t bytes) { addBytes(Variant::Blob, data, bytes); }
    void add(const Variant &value);
    // Cells another builder encoded, as its bytes() gave them.
    void addEncoded(std::string_view cells) { m_bytes.insert(m_bytes.end(), cells.begin(), cells.end()); }

    std::string_view bytes() const { return {m_bytes.data(), m_bytes.size()}; }

private:
    void addVarint(uint64_t value);
    void addBytes(Variant::Type type, const void *data, size_t bytes);

    std::vector<char> m_bytes;
};

// Rows kept as their encoded bytes in large chunks, decoded only when a cell
// is read: a fraction of the memory of one Variant per cell. Rows are never
// changed in place; a changed row is appended again and referred to anew.
class RowStore
{
public:
    using Ref = uint64_t;

    Ref append(const RowBuilder &row);
    Ref append(const Row &row);
    Variant value(Ref row, int column) const;
    Row row(Ref row, int columns) const;
    // Forgets every row; the memory is kept for the rows that follow.
    void clear();
    // Frees up to chunks of the memory kept by clear and not used again;
    // true while some is left.
    bool releaseSpare(size_t chunks);
    // Bytes held, used or not.
    size_t capacity() const { return m_capacity; }

private:
    // Large chunks are mapped pages of their own, not heap blocks: freeing
    // them never waits for, nor holds up, the heap.
    struct Chunk {
        Chunk(size_t bytes);
        ~Chunk();
        Chunk(Chunk &&other) noexcept;
        Chunk &operator=(Chunk &&other) = delete;
        char *data;
        size_t size;
        size_t used = 0;
    };
    const char *cell(Ref row, int column) const;

    std::vector<Chunk> m_chunks;
    std::vector<Chunk> m_spare;
    size_t m_capacity = 0;
    RowBuilder m_scratch;
};
