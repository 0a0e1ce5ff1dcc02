// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "rowstore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// Chunks grow from small (a one-row query stays small) to a size that keeps
// their count and the waste at the end of each low.
constexpr size_t firstChunk = 4 * 1024;
// Also the mark of a reusable chunk: clear keeps chunks of exactly this size, and the capacity
// sums count each spare as this many bytes.
constexpr size_t largestChunk = 1024 * 1024;

// Moves the sign to the lowest bit so that small negative numbers stay short as varints: 0, -1, 1,
// -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v)
{
    return (uint64_t(v) << 1) ^ uint64_t(v >> 63);
}

int64_t unzigzag(uint64_t v)
{
    return int64_t(v >> 1) ^ -int64_t(v & 1);
}

// Reads the low seven bits first and stops at the byte whose high bit is clear; p must therefore
// stand on a number written by addVarint. Returns the position after it.
const char *readVarint(const char *p, uint64_t &value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = uint8_t(*p++);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return p;
    }
}

// Must agree with decodeCell and with what RowBuilder writes: a cell whose length is misjudged
// here shifts every later cell of the row.
const char *skipCell(const char *p)
{
    uint64_t n = 0;
    switch (Variant::Type(*p++)) {
    case Variant::Empty:
    case Variant::Null:
        return p;
    case Variant::ShortInt:
    case Variant::Integer:
    case Variant::Int64:
        return readVarint(p, n);
    case Variant::Double:
        return p + sizeof(double);
    case Variant::String:
    case Variant::Blob:
        p = readVarint(p, n);
        return p + n;
    }
    return p;
}

Variant decodeCell(const char *p)
{
    uint64_t n = 0;
    const auto type = Variant::Type(*p++);
    switch (type) {
    case Variant::Empty:
        return Variant();
    case Variant::Null:
        return Variant::null();
    case Variant::ShortInt:
        readVarint(p, n);
        return Variant::shortInt(int8_t(unzigzag(n)));
    case Variant::Integer:
        readVarint(p, n);
        return Variant(int(unzigzag(n)));
    case Variant::Int64:
        readVarint(p, n);
        return Variant(unzigzag(n));
    case Variant::Double: {
        double d;
        // Cells are packed without padding, so the double may lie at any address and is copied
        // rather than read in place.
        std::memcpy(&d, p, sizeof d);
        return Variant(d);
    }
    case Variant::String:
        p = readVarint(p, n);
        return Variant(QString::fromUtf8(p, qsizetype(n)));
    case Variant::Blob:
        p = readVarint(p, n);
        return Variant::blob(QByteArray(p, qsizetype(n)));
    }
    return Variant();
}

} // namespace

// The destructor compares size with this same limit to choose between delete[] and munmap, so a
// chunk's size must not change after construction.
constexpr size_t mappedChunk = 256 * 1024;

RowStore::Chunk::Chunk(size_t bytes) : size(bytes)
{
    if (size < mappedChunk) {
        data = new char[size];
        return;
    }
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data = static_cast<char *>(p);
}

RowStore::Chunk::Chunk(Chunk &&other) noexcept : data(other.data), size(other.size), used(other.used)
{
    // The emptied chunk's destructor then frees nothing. The bytes themselves do not move when the
    // vector of chunks grows.
    other.data = nullptr;
}

RowStore::Chunk::~Chunk()
{
    if (!data)
        return;
    if (size < mappedChunk)
        delete[] data;
    else
        munmap(data, size);
}

void RowBuilder::addVarint(uint64_t value)
{
    while (value >= 0x80) {
        // The cast keeps the low eight bits, of which the top one says that more follow: 300 is
        // written as 0xAC 0x02. Zero still takes one byte.
        m_bytes.push_back(char(value | 0x80));
        value >>= 7;
    }
    m_bytes.push_back(char(value));
}

void RowBuilder::addInteger(int64_t value, Variant::Type type)
{
    m_bytes.push_back(char(type));
    addVarint(zigzag(value));
}

void RowBuilder::addDouble(double value)
{
    m_bytes.push_back(char(Variant::Double));
    const size_t at = m_bytes.size();
    m_bytes.resize(at + sizeof value);
    std::memcpy(m_bytes.data() + at, &value, sizeof value);
}

void RowBuilder::addBytes(Variant::Type type, const void *data, size_t bytes)
{
    m_bytes.push_back(char(type));
    addVarint(bytes);
    const auto *p = static_cast<const char *>(data);
    m_bytes.insert(m_bytes.end(), p, p + bytes);
}

void RowBuilder::add(const Variant &value)
{
    switch (value.type()) {
    case Variant::Empty:
        addEmpty();
        break;
    case Variant::Null:
        addNull();
        break;
    case Variant::ShortInt:
    case Variant::Integer:
    case Variant::Int64:
        // The original type is kept in the type byte, so the cell is decoded to the same kind of
        // integer.
        addInteger(value.toInt64(), value.type());
        break;
    case Variant::Double:
        addDouble(value.toDouble());
        break;
    case Variant::String: {
        const QByteArray utf8 = value.toString().toUtf8();
        addText(utf8.constData(), size_t(utf8.size()));
        break;
    }
    case Variant::Blob: {
        const QByteArray bytes = value.toBlob();
        addBlob(bytes.constData(), size_t(bytes.size()));
        break;
    }
    }
}

RowStore::Ref RowStore::append(const RowBuilder &row)
{
    const std::string_view bytes = row.bytes();
    // A row is never split between chunks: if it does not fit, the rest of the last chunk stays
    // unused.
    if (m_chunks.empty() || m_chunks.back().size - m_chunks.back().used < bytes.size()) {
        const size_t previous = m_chunks.empty() ? 0 : m_chunks.back().size;
        // Sizes double from 4 KB to 1 MB. A 3 MB row gets a chunk of exactly its own size, and the
        // next chunk is back at 1 MB.
        const size_t size = std::max(bytes.size(), std::clamp(previous * 2, firstChunk, largestChunk));
        if (size == largestChunk && !m_spare.empty()) {
            // A spare is already counted in m_capacity, so only a new chunk adds to it.
            m_chunks.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
        } else {
            m_chunks.emplace_back(size);
            m_capacity += size;
        }
    }
    Chunk &c = m_chunks.back();
    std::memcpy(c.data + c.used, bytes.data(), bytes.size());
    // The chunk's index goes in the upper 32 bits and the offset in the lower: offset 100 in the
    // second chunk gives 0x100000064. An index, unlike a pointer, stays right when m_chunks grows.
    const Ref ref = (Ref(m_chunks.size() - 1) << 32) | Ref(c.used);
    c.used += bytes.size();
    return ref;
}

RowStore::Ref RowStore::append(const Row &row)
{
    m_scratch.clear();
    for (const Variant &v : row)
        m_scratch.add(v);
    return append(m_scratch);
}

// Walks over the cells before the wanted one, so later columns cost more. Nothing marks a row's
// end: column must be below the number of cells appended.
const char *RowStore::cell(Ref row, int column) const
{
    const char *p = m_chunks[size_t(row >> 32)].data + (row & 0xffffffffu);
    for (int c = 0; c < column; ++c)
        p = skipCell(p);
    return p;
}

Variant RowStore::value(Ref row, int column) const
{
    return decodeCell(cell(row, column));
}

Row RowStore::row(Ref row, int columns) const
{
    Row values;
    values.reserve(size_t(columns));
    // One walk through the row; calling value for each column would start again from the first
    // cell every time.
    const char *p = cell(row, 0);
    for (int c = 0; c < columns; ++c) {
        values.push_back(decodeCell(p));
        p = skipCell(p);
    }
    return values;
}

// Every Ref given out before becomes invalid, since the chunk numbers start again from 0.
void RowStore::clear()
{
    // Giving a large result's pages back to the system costs about a
    // millisecond per 10 MB: too long for a refresh. Its chunks serve the
    // next result instead.
    m_capacity = m_spare.size() * largestChunk;
    for (Chunk &c : m_chunks) {
        if (c.size == largestChunk) {
            c.used = 0;
            m_spare.push_back(std::move(c));
            m_capacity += largestChunk;
        }
    }
    // Frees the smaller and the oversized chunks; those moved to m_spare hold no data here any
    // more.
    m_chunks.clear();
}

// Taking a count lets the caller give the memory back in short steps, 1 MB per chunk, until the
// result is false.
bool RowStore::releaseSpare(size_t chunks)
{
    for (; chunks > 0 && !m_spare.empty(); --chunks) {
        m_spare.pop_back();
        m_capacity -= largestChunk;
    }
    return !m_spare.empty();
}
