// Name lists: several variants of one name in one text, separated by line
// feeds, longest first. A host with a length limit gets the first variant
// that fits, or the last one cut to the limit.
#pragma once

#include <cstddef>
#include <string>

namespace rtas {

// The variant of names for at most limit characters (negative: 0).
std::string PickName(const std::string& names, int limit);

// PickName written to text, which holds limit + 1 bytes; false (nothing
// written) for a null text or a negative limit.
bool CopyName(const std::string& names, int limit, char* text);

}  // namespace rtas
