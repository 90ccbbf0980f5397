// Numbers read out of the tool's messages: the one after a sequence of
// markers, each found after the one before.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace qlumen::tooltest {

inline double numberAfter(const std::string& text, const std::vector<std::string>& markers) {
    std::size_t at = 0;
    for (const std::string& marker : markers) {
        at = text.find(marker, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no '" << marker << "' in\n" << text;
            return NAN;
        }
        at += marker.size();
    }
    const char* start = text.c_str() + at;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) {
        ADD_FAILURE() << "no number after '" << markers.back() << "' in\n" << text;
        return NAN;
    }
    return value;
}

}  // namespace qlumen::tooltest
