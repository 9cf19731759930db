// Reads one named section of a shared library or program file without
// loading it: how a bundle's information is found in the bundle's file.
#pragma once

#include <cstddef>
#include <string>

namespace cf {

// The bytes of the section, when the file is an ELF file of this machine's
// byte order whose section of that name fits in limit bytes.
bool ReadElfSection(const std::string& path, const char* name, std::size_t limit,
                    std::string& contents);

}  // namespace cf
