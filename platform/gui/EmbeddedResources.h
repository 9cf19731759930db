// The images a deliverable carries, looked up by name and type ("bmp00128",
// "png"). The table is generated at build time from resources/ and linked
// into every program that shows the panel (target nts_resources).
#pragma once

#include <cstddef>

struct EmbeddedResource {
    const char* name;
    const char* type;
    const unsigned char* data;
    std::size_t size;
};

// Null when the deliverable holds no resource of that name and type.
const EmbeddedResource* findEmbeddedResource(const char* name, const char* type);
