// What the fuzz targets of files the program keeps share: one private folder
// a target writes its input into, made once per process and removed with
// everything in it when the process ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The target's folder, /tmp/vantrel-NAME-fuzz-XXXXXX (name is fixed per target).
inline const std::string& fuzz_folder(const char* name) {
    struct folder {
        std::string path;
        explicit folder(const char* name) : path(std::string("/tmp/vantrel-") + name + "-fuzz-XXXXXX") {
            if (!::mkdtemp(&path[0])) std::abort();
        }
        ~folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const folder made(name);
    return made.path;
}

// Writes the input as the file path, whole; a failed write ends the run.
inline void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}
