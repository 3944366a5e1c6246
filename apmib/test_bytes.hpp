// Test helper: the bytes of values as the store holds them (host byte order).
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

template <typename T>
std::vector<uint8_t> hostBytes(std::initializer_list<T> values) {
    std::vector<uint8_t> out;
    for (T v : values) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        out.insert(out.end(), b, b + sizeof v);
    }
    return out;
}
