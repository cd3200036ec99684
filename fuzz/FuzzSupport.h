#pragma once

// Helpers shared by the fuzz targets. Every target parses from memory: going through files would cost
// the fuzzer most of its speed.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kerno::fuzz {

inline QByteArray inputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A property every input must keep. A broken one is a finding like a crash: the fuzzer keeps the
// input and the corpus replay fails.
inline void check(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

} // namespace kerno::fuzz
