// Text without its leading and trailing blanks (spaces, tabs, line ends), as
// the key=value files and the probes' outputs are read.
#pragma once

#include <string>

inline std::string zor_trim_blanks(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}
