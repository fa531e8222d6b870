// What the fuzz targets of files the program keeps share: one private folder
// a target writes its input into, made once per process.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The target's folder, /tmp/vantrel-NAME-fuzz-XXXXXX (name is fixed per target).
inline const std::string& fuzz_folder(const char* name) {
    static const std::string path = [name] {
        std::string tmpl = std::string("/tmp/vantrel-") + name + "-fuzz-XXXXXX";
        const char* made = ::mkdtemp(&tmpl[0]);
        if (!made) std::abort();
        return std::string(made);
    }();
    return path;
}

// Writes the input as the file path, whole; a failed write ends the run.
inline void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}
