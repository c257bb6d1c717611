// The digit strings of to_base_digits beside std::to_chars and snprintf, for
// the three bases, over the same spread of values. snprintf has no binary
// conversion in C++20, so it appears for bases 8 and 16 only.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>

#include "digits.hpp"

namespace {

// Non-negative values spread over the whole range, so that every length of
// digit string occurs; snprintf's %o and %X would print negative values in
// two's complement, which is another notation.
const std::array<std::int32_t, 1024>& sample_values() {
    static const std::array<std::int32_t, 1024> values = [] {
        std::array<std::int32_t, 1024> v{};
        std::mt19937 random(2026);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const int bits = static_cast<int>(i % 31) + 1;
            v[i] = static_cast<std::int32_t>(random() >> (32 - bits));
        }
        return v;
    }();
    return values;
}

template <int Base>
void bm_to_base_digits(benchmark::State& state) {
    char out[MAX_DIGITS + 1];
    for (auto _ : state) {
        for (std::int32_t v : sample_values()) {
            benchmark::DoNotOptimize(to_base_digits(v, Base, out));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample_values().size()));
}

template <int Base>
void bm_to_chars(benchmark::State& state) {
    char out[MAX_DIGITS + 1];
    for (auto _ : state) {
        for (std::int32_t v : sample_values()) {
            benchmark::DoNotOptimize(std::to_chars(out, out + MAX_DIGITS, v, Base));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample_values().size()));
}

template <int Base>
void bm_snprintf(benchmark::State& state) {
    char out[MAX_DIGITS + 1];
    for (auto _ : state) {
        for (std::int32_t v : sample_values()) {
            const auto u = static_cast<unsigned>(v);
            benchmark::DoNotOptimize(Base == 8 ? std::snprintf(out, sizeof out, "%o", u)
                                               : std::snprintf(out, sizeof out, "%X", u));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample_values().size()));
}

BENCHMARK(bm_to_base_digits<2>);
BENCHMARK(bm_to_chars<2>);
BENCHMARK(bm_to_base_digits<8>);
BENCHMARK(bm_to_chars<8>);
BENCHMARK(bm_snprintf<8>);
BENCHMARK(bm_to_base_digits<16>);
BENCHMARK(bm_to_chars<16>);
BENCHMARK(bm_snprintf<16>);

}  // namespace

BENCHMARK_MAIN();
