/*
 * Chooses among the variants of a name by length in bytes, and copies the choice into a caller's
 * buffer.
 */
#include "NameList.h"

#include <cstring>

namespace rtas {

std::string PickName(const std::string& names, int limit)
{
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    std::size_t start = 0;
    std::string last;
    while (true) {
        const std::size_t end = names.find('\n', start);
        last = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With "Gain Control\nGain", a limit of 8 skips the 12-byte variant and returns "Gain"; a
        // limit of 2 ends in the cut below with "Ga".
        if (last.size() <= room) return last;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return last.substr(0, room);
}

bool CopyName(const std::string& names, int limit, char* text)
{
    if (text == nullptr || limit < 0) return false;
    const std::string name = PickName(names, limit);
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    return true;
}

}  // namespace rtas
