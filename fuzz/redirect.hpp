#ifndef CONVERSOR_FUZZ_REDIRECT_HPP
#define CONVERSOR_FUZZ_REDIRECT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Points standard input at a copy of the fuzzer's bytes, and standard output
// at a growing memory buffer, for as long as the object lives. glibc lets the
// standard streams be assigned.
struct redirected_streams {
    std::FILE* saved_in;
    std::FILE* saved_out;
    char* output = nullptr;
    std::size_t output_size = 0;
    bool output_open = true;

    redirected_streams(const std::uint8_t* data, std::size_t size)
        : saved_in(stdin), saved_out(stdout) {
        // fmemopen refuses an empty buffer; an empty input is /dev/null.
        stdin = size == 0 ? std::fopen("/dev/null", "rb")
                          : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        stdout = open_memstream(&output, &output_size);
    }

    // Closes the output stream so that output and output_size are final.
    void finish_output() {
        if (output_open) {
            std::fclose(stdout);
            stdout = saved_out;
            output_open = false;
        }
    }

    ~redirected_streams() {
        finish_output();
        std::fclose(stdin);
        stdin = saved_in;
        free(output);
    }

    redirected_streams(const redirected_streams&) = delete;
    redirected_streams& operator=(const redirected_streams&) = delete;
};

#endif
