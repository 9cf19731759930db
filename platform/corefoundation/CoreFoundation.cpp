/*
 * Implements reference-counted strings, numbers, data, arrays, dictionaries, URLs and bundles on
 * one shared record, whose type tag is checked before its members are used. Create and Copy
 * functions return a reference the caller must release, except that bundles are immortal; Get
 * functions return borrowed pointers. The last CFRelease frees a record along with whatever it
 * retained. Bundles are kept one per resolved file path under a single lock, and their information
 * dictionary is parsed from an ELF section of the file on first request.
 */
#include "CoreFoundation.h"

#include "ElfSection.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One object record for every type; the type tag says which members are in
// use. The public handle types are empty derivations of it.
struct __CFObject {
    explicit __CFObject(CFTypeID t) : type(t) {}
    CFTypeID type;
    // Starts at 1: the reference that belongs to the creator.
    std::atomic<long> refs{1};
    // CFRetain and CFRelease leave the count of such an object alone, so it is never destroyed
    // through them.
    bool immortal = false;
    bool retainsContents = false;  // arrays and dictionaries
    bool equalKeys = false;        // dictionaries: CFEqual on keys
    std::string text;              // strings, URLs
    std::vector<UInt8> bytes;      // data
    // Selects the member that holds the value: real when true, integer when false.
    bool isFloat = false;          // numbers
    SInt64 integer = 0;
    double real = 0.0;
    std::vector<const void*> items;                          // arrays
    std::vector<std::pair<const void*, const void*>> pairs;  // dictionaries
    CFURLRef url = nullptr;                                  // bundles
    // Set even when no valid information is found, so a null info together with true here means
    // there is none.
    bool infoRead = false;                                   // bundles
    CFDictionaryRef info = nullptr;                          // bundles
    void* code = nullptr;                                    // bundles, once loaded
};
struct __CFString : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFNumber : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFData : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFArray : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFDictionary : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFURL : __CFObject {
    using __CFObject::__CFObject;
};
struct __CFBundle : __CFObject {
    using __CFObject::__CFObject;
};

// Only the addresses of these three tables matter: the create functions compare pointers and never
// read the contents.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

// Counts objects made through make and freed through destroy. Immortal ones are built with plain
// new and stay out of it.
std::atomic<long> g_live{0};

const __CFObject* object(CFTypeRef cf) { return static_cast<const __CFObject*>(cf); }
// Public handles are const, yet the reference count must change even on an immutable object.
__CFObject* mutableObject(CFTypeRef cf) { return const_cast<__CFObject*>(object(cf)); }

template <class T>
T* make(CFTypeID type)
{
    T* made = new T(type);
    g_live.fetch_add(1, std::memory_order_relaxed);
    return made;
}

// Gate for the accessors: null or an object of another type gives null, which they turn into 0,
// false or null. The pointer must still refer to a live object, because its tag is read.
const __CFObject* ofType(CFTypeRef cf, CFTypeID type)
{
    return (cf != nullptr && object(cf)->type == type) ? object(cf) : nullptr;
}

std::string storedText(const char* text, CFStringEncoding encoding)
{
    std::string stored(text);
    if (encoding != kCFStringEncodingUTF8)
        for (char& c : stored)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return stored;
}

void destroy(__CFObject* cf)
{
    // Without this flag the pointers are borrowed and may not even be objects, so they must not be
    // released.
    if (cf->retainsContents) {
        for (const void* item : cf->items) CFRelease(item);
        for (const auto& pair : cf->pairs) {
            CFRelease(pair.first);
            CFRelease(pair.second);
        }
    }
    // Null for anything but a bundle, which CFRelease ignores.
    CFRelease(cf->url);
    delete cf;
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

CFTypeID CFStringGetTypeID() { return kCFStringTypeID; }
CFTypeID CFNumberGetTypeID() { return kCFNumberTypeID; }
CFTypeID CFDataGetTypeID() { return kCFDataTypeID; }
CFTypeID CFArrayGetTypeID() { return kCFArrayTypeID; }
CFTypeID CFDictionaryGetTypeID() { return kCFDictionaryTypeID; }
CFTypeID CFURLGetTypeID() { return kCFURLTypeID; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf != nullptr ? object(cf)->type : kCFNotATypeID; }

CFTypeRef CFRetain(CFTypeRef cf)
{
    // Relaxed is enough here: the caller already holds a reference, so the object cannot vanish
    // meanwhile.
    if (cf != nullptr && !object(cf)->immortal)
        mutableObject(cf)->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    if (cf == nullptr || object(cf)->immortal) return;
    // fetch_sub returns the old value, so 1 marks the last reference. The acquire-release order
    // lets the destroying thread see what other threads wrote before they released.
    if (mutableObject(cf)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(mutableObject(cf));
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    if (cf == nullptr) return 0;
    return object(cf)->immortal ? std::numeric_limits<CFIndex>::max() : object(cf)->refs.load();
}

long CFDebugLiveObjectCount() { return g_live.load(std::memory_order_relaxed); }

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Also settles two nulls as equal, and an object holding NaN as equal to itself, though two
    // separate NaN numbers are not.
    if (a == b) return true;
    if (a == nullptr || b == nullptr || object(a)->type != object(b)->type) return false;
    const __CFObject* x = object(a);
    const __CFObject* y = object(b);
    switch (x->type) {
    case kCFStringTypeID:
    case kCFURLTypeID: return x->text == y->text;
    case kCFDataTypeID: return x->bytes == y->bytes;
    case kCFNumberTypeID:
        // As soon as one side is floating, both compare as doubles, so integer 3 equals 3.0. Two
        // integers skip this, since doubles cannot tell apart all values beyond 2^53.
        if (x->isFloat || y->isFloat) {
            const double u = x->isFloat ? x->real : static_cast<double>(x->integer);
            const double v = y->isFloat ? y->real : static_cast<double>(y->integer);
            return u == v;
        }
        return x->integer == y->integer;
    // Arrays, dictionaries and bundles are equal only when they are the same object.
    default: return false;
    }
}

// ---------------------------------------------------------------- strings

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr) return nullptr;
    __CFString* s = make<__CFString>(kCFStringTypeID);
    s->text = storedText(text, encoding);
    return s;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    const __CFObject* s = ofType(string, kCFStringTypeID);
    return s != nullptr ? static_cast<CFIndex>(s->text.size()) : 0;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding)
{
    const __CFObject* s = ofType(string, kCFStringTypeID);
    if (buffer == nullptr || bufferSize <= 0) return false;
    // The terminator needs room too: "abc" fits a buffer of 4 but not of 3. On failure the buffer
    // still ends up as a valid empty string.
    if (s == nullptr || static_cast<CFIndex>(s->text.size()) >= bufferSize) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, s->text.c_str(), s->text.size() + 1);
    return true;
}

CFStringRef __CFStringMakeConstantString(const char* text)
{
    static std::mutex lock;
    static auto* interned = new std::map<std::string, __CFString*>();  // lives with the process
    std::lock_guard<std::mutex> hold(lock);
    // Equal text gives the same pointer, so constant strings can serve as keys even where keys
    // compare by address. The text must not be null.
    auto found = interned->find(text);
    if (found != interned->end()) return found->second;
    auto* s = new __CFString(kCFStringTypeID);
    s->immortal = true;
    s->text = text;
    interned->emplace(text, s);
    return s;
}

// ---------------------------------------------------------------- numbers

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (value == nullptr) return nullptr;
    __CFNumber* n = make<__CFNumber>(kCFNumberTypeID);
    // The type decides how many bytes are read from value, so the caller must point at a variable
    // of exactly that type.
    switch (type) {
    case kCFNumberSInt8Type: n->integer = *static_cast<const SInt8*>(value); break;
    case kCFNumberSInt16Type: n->integer = *static_cast<const SInt16*>(value); break;
    case kCFNumberSInt32Type: n->integer = *static_cast<const SInt32*>(value); break;
    case kCFNumberIntType: n->integer = *static_cast<const int*>(value); break;
    case kCFNumberSInt64Type: n->integer = *static_cast<const SInt64*>(value); break;
    case kCFNumberFloat32Type:
        n->isFloat = true;
        n->real = *static_cast<const Float32*>(value);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        n->isFloat = true;
        n->real = *static_cast<const Float64*>(value);
        break;
    // Releasing the only reference frees the half-made number and restores the live count.
    default: CFRelease(n); return nullptr;
    }
    return n;
}

namespace {

template <class T>
Boolean integerValue(const __CFObject* n, void* out)
{
    // Zero is what the caller receives when the number does not fit. Read as SInt8, 2.0 gives 2
    // and true, while 300 and 2.5 give 0 and false.
    T v = 0;
    bool exact = false;
    if (n->isFloat) {
        // The upper limit is the negated minimum, a power of two that a double holds exactly; the
        // maximum of SInt64 would round up to 2^63 and let that value through. For SInt8 the test
        // is r < 128, so 127.0 passes and 128.0 does not.
        const double r = n->real;
        // Range test on doubles first: converting an out-of-range or NaN
        // double to an integer is undefined.
        if (std::isfinite(r) && r >= static_cast<double>(std::numeric_limits<T>::min())
            && r < -static_cast<double>(std::numeric_limits<T>::min()) && std::trunc(r) == r) {
            v = static_cast<T>(r);
            exact = true;
        }
    } else if (n->integer >= static_cast<SInt64>(std::numeric_limits<T>::min())
               && n->integer <= static_cast<SInt64>(std::numeric_limits<T>::max())) {
        v = static_cast<T>(n->integer);
        exact = true;
    }
    // Copies bytes, so out needs no particular alignment.
    std::memcpy(out, &v, sizeof v);
    return exact;
}

}  // namespace

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const __CFObject* n = ofType(number, kCFNumberTypeID);
    if (n == nullptr || value == nullptr) return false;
    switch (type) {
    case kCFNumberSInt8Type: return integerValue<SInt8>(n, value);
    case kCFNumberSInt16Type: return integerValue<SInt16>(n, value);
    case kCFNumberSInt32Type: return integerValue<SInt32>(n, value);
    case kCFNumberIntType: return integerValue<int>(n, value);
    case kCFNumberSInt64Type: return integerValue<SInt64>(n, value);
    case kCFNumberFloat32Type: {
        const double r = n->isFloat ? n->real : static_cast<double>(n->integer);
        // Unlike the integer cases, an inexact result is still delivered: 0.1 stored as a double
        // gives the nearest Float32 and returns false.
        const Float32 v = static_cast<Float32>(r);
        std::memcpy(value, &v, sizeof v);
        return !std::isfinite(r) || static_cast<double>(v) == r;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        // An integer beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992,
        // and converting it back for the return value reveals the difference.
        const Float64 v = n->isFloat ? n->real : static_cast<double>(n->integer);
        std::memcpy(value, &v, sizeof v);
        return n->isFloat || static_cast<SInt64>(v) == n->integer;
    }
    default: return false;
    }
}

// ------------------------------------------------------------------- data

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    // A null pointer is accepted with length 0 and makes an empty object.
    if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    __CFData* d = make<__CFData>(kCFDataTypeID);
    d->bytes.assign(bytes, bytes + length);
    return d;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const __CFObject* d = ofType(data, kCFDataTypeID);
    return d != nullptr ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    const __CFObject* d = ofType(data, kCFDataTypeID);
    // Empty data gives null, so a caller must go by the length to tell it from a wrong type.
    return (d != nullptr && !d->bytes.empty()) ? d->bytes.data() : nullptr;
}

// ------------------------------------------------------ arrays, dictionaries

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks)
{
    if (count < 0 || (values == nullptr && count > 0)) return nullptr;
    __CFArray* a = make<__CFArray>(kCFArrayTypeID);
    // Any other table, even one with the same contents, makes an array that only borrows its
    // items; the caller then has to keep them alive.
    a->retainsContents = callBacks == &kCFTypeArrayCallBacks;
    a->items.assign(values, values + count);
    if (a->retainsContents)
        for (const void* item : a->items) CFRetain(item);
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const __CFObject* a = ofType(array, kCFArrayTypeID);
    return a != nullptr ? static_cast<CFIndex>(a->items.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const __CFObject* a = ofType(array, kCFArrayTypeID);
    if (a == nullptr || index < 0 || index >= static_cast<CFIndex>(a->items.size())) return nullptr;
    // The item is not retained for the caller: it lasts as long as the array holds it, or as its
    // owner keeps it.
    return a->items[static_cast<std::size_t>(index)];
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    __CFDictionary* d = make<__CFDictionary>(kCFDictionaryTypeID);
    // Mixed settings are not needed here: both retain, or neither.
    d->retainsContents = keyCallBacks == &kCFTypeDictionaryKeyCallBacks
                         && valueCallBacks == &kCFTypeDictionaryValueCallBacks;
    // Depends on the key table alone, so keys may compare by content in a dictionary that retains
    // nothing.
    d->equalKeys = keyCallBacks == &kCFTypeDictionaryKeyCallBacks;
    return d;
}

namespace {

std::vector<std::pair<const void*, const void*>>::iterator findKey(__CFObject* d, const void* key)
{
    // Linear search in insertion order. With equalKeys set, both the stored keys and the one
    // passed in must be real objects, because CFEqual reads their type tags.
    for (auto at = d->pairs.begin(); at != d->pairs.end(); ++at)
        if (d->equalKeys ? CFEqual(at->first, key) : at->first == key) return at;
    return d->pairs.end();
}

}  // namespace

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    __CFObject* d = dictionary;
    if (d == nullptr || d->type != kCFDictionaryTypeID || key == nullptr) return;
    // Retained before the old value is released, as both may be the same object. With the
    // dictionary holding its only reference, the count goes 1, 2, 1; the other order would free
    // it.
    if (d->retainsContents) CFRetain(value);
    auto at = findKey(d, key);
    if (at != d->pairs.end()) {
        if (d->retainsContents) CFRelease(at->second);
        // The stored key stays, so the key passed in is neither kept nor retained on replacement.
        at->second = value;
        return;
    }
    if (d->retainsContents) CFRetain(key);
    d->pairs.emplace_back(key, value);
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const __CFObject* d = ofType(dictionary, kCFDictionaryTypeID);
    if (d == nullptr || key == nullptr) return nullptr;
    // The cast only suits findKey's signature; nothing is changed through it.
    auto at = findKey(const_cast<__CFObject*>(d), key);
    return at != d->pairs.end() ? at->second : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const __CFObject* d = ofType(dictionary, kCFDictionaryTypeID);
    return d != nullptr ? static_cast<CFIndex>(d->pairs.size()) : 0;
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    __CFObject* d = dictionary;
    if (d == nullptr || d->type != kCFDictionaryTypeID || key == nullptr) return;
    auto at = findKey(d, key);
    if (at == d->pairs.end()) return;
    // Copied because erase overwrites or drops the entry. The releases come last, since key may be
    // the stored key itself and is needed for the search.
    const auto gone = *at;
    d->pairs.erase(at);
    if (d->retainsContents) {
        CFRelease(gone.first);
        CFRelease(gone.second);
    }
}

// ------------------------------------------------------------ URLs, bundles

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length,
                                                 Boolean isDirectory)
{
    if (path == nullptr || length < 0) return nullptr;
    __CFURL* u = make<__CFURL>(kCFURLTypeID);
    u->text.assign(reinterpret_cast<const char*>(path), static_cast<std::size_t>(length));
    // A directory path ends in one slash: "/opt/x" and "/opt/x/" both give "/opt/x/".
    if (isDirectory && (u->text.empty() || u->text.back() != '/')) u->text += '/';
    return u;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLength)
{
    const __CFObject* u = ofType(url, kCFURLTypeID);
    if (u == nullptr || buffer == nullptr || maxLength <= 0) return false;
    // Here the terminator must fit as well, but on failure the buffer is left untouched, unlike in
    // CFStringGetCString.
    if (static_cast<CFIndex>(u->text.size()) >= maxLength) return false;
    std::memcpy(buffer, u->text.c_str(), u->text.size() + 1);
    return true;
}

namespace {

// Guards the table of bundles and the lazily filled members infoRead, info and code. A thread that
// holds it must not lock it again, as std::mutex is not recursive.
std::mutex& bundlesLock()
{
    static std::mutex lock;
    return lock;
}

// The one bundle of a file, made on first use; under bundlesLock. Files are
// told apart by their resolved path.
CFBundleRef bundleOfFile(const std::string& path)
{
    static auto* bundles = new std::map<std::string, __CFBundle*>();  // lives with the process
    // realpath allocates the result, which is freed below. It gives null for a path that cannot be
    // resolved, and then the path as given becomes the key.
    char* resolved = realpath(path.c_str(), nullptr);
    const std::string key = resolved != nullptr ? resolved : path;
    std::free(resolved);
    auto found = bundles->find(key);
    if (found != bundles->end()) return found->second;
    auto* b = new __CFBundle(kCFBundleTypeID);
    b->immortal = true;
    auto* u = new __CFURL(kCFURLTypeID);
    u->immortal = true;
    // Keeps the path of the first request, not the resolved one. If a link is asked for first and
    // its target later, both calls return one bundle whose URL names the link.
    u->text = path;
    b->url = u;
    bundles->emplace(key, b);
    return b;
}

// Objects of a bundle's information live with the bundle: immortal, and
// not counted among the live objects.

// Property-list text, the subset CF_BUNDLE_INFO_SECTION describes.
class InfoText {
public:
    // Keeps a reference, not a copy, so the string must outlive the parser.
    explicit InfoText(const std::string& t) : text(t) {}
    ~InfoText()
    {
        if (kept) return;
        // Nested objects are on this list too and the containers retain nothing, so one flat pass
        // frees each object exactly once, however far parsing got.
        for (__CFObject* made : objects) delete made;
    }
    InfoText(const InfoText&) = delete;
    InfoText& operator=(const InfoText&) = delete;

    // The top dictionary, when the text is exactly one well-formed one; it
    // lives with the process from then on.
    CFDictionaryRef Dictionary()
    {
        skipSpace();
        if (peek() != '{') return nullptr;
        CFTypeRef top = value(0);
        skipSpace();
        // Anything but white space after the closing brace refuses the whole text: "{a = 1;} b"
        // gives null.
        if (top == nullptr || at != text.size()) return nullptr;
        kept = true;
        return static_cast<CFDictionaryRef>(top);
    }

private:
    // Objects of a bundle's information live with the bundle: immortal,
    // and not counted among the live objects. Freed here unless kept.
    template <class T>
    T* lasting(CFTypeID type)
    {
        T* made = new T(type);
        made->immortal = true;
        // Recorded at once, so a parsing step can simply return null on an error and leave the
        // cleanup to the destructor.
        objects.push_back(made);
        return made;
    }

    // Bounds the recursion and so the stack used. The top dictionary has depth 0; a value at depth
    // 16 is still read, one at 17 makes the text fail.
    static constexpr int kMaxDepth = 16;

    static bool bare(char c)
    {
        // strchr also finds the terminating zero of its list, so a zero character has to be
        // excluded first.
        return c != '\0'
               && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || std::strchr("_.$/:-", c) != nullptr);
    }
    // Gives zero at the end of the text, which matches no token, so callers need no bounds check
    // of their own.
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    void skipSpace()
    {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0')
            ++at;
    }
    bool take(char c)
    {
        // White space is skipped even when the character does not match; otherwise a failed take
        // consumes nothing.
        skipSpace();
        if (peek() != c) return false;
        ++at;
        return true;
    }
    CFTypeRef value(int depth)
    {
        if (depth > kMaxDepth) return nullptr;
        skipSpace();
        if (take('{')) return dictionary(depth);
        if (take('(')) return array(depth);
        return string();
    }
    CFTypeRef string()
    {
        skipSpace();
        std::string out;
        if (peek() == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                // A backslash makes the next character literal, so \" gives a quote and \n just
                // the letter n. One at the very end of the text is an error.
                if (text[at] == '\\' && ++at == text.size()) return nullptr;
                out += text[at];
            }
            if (at == text.size()) return nullptr;
            ++at;
        } else {
            while (at < text.size() && bare(text[at])) out += text[at++];
            // An empty string has to be written as a pair of quotes. This also stops the parser at
            // the end of the text or at a stray symbol.
            if (out.empty()) return nullptr;
        }
        auto* made = lasting<__CFString>(kCFStringTypeID);
        made->text = out;
        return made;
    }
    CFTypeRef array(int depth)
    {
        auto* made = lasting<__CFArray>(kCFArrayTypeID);
        // Accepts the empty list. "(a, b,)" gives two items, while "(,)" fails because no value
        // stands before the comma.
        if (take(')')) return made;
        do {
            if (take(')')) return made;  // a comma may end the list
            CFTypeRef item = value(depth + 1);
            if (item == nullptr) return nullptr;
            made->items.push_back(item);
        } while (take(','));
        return take(')') ? made : nullptr;
    }
    CFTypeRef dictionary(int depth)
    {
        auto* made = lasting<__CFDictionary>(kCFDictionaryTypeID);
        // Makes the lookups compare keys by text; each parsed key is a new object, so comparing
        // addresses would never find a duplicate.
        made->equalKeys = true;
        while (!take('}')) {
            CFTypeRef key = string();
            // A key given twice makes the text malformed.
            if (key == nullptr || CFDictionaryGetValue(made, key) != nullptr || !take('='))
                return nullptr;
            CFTypeRef item = value(depth + 1);
            // Every entry needs its semicolon, the last one included: "{a = 1}" is refused.
            if (item == nullptr || !take(';')) return nullptr;
            CFDictionarySetValue(made, key, item);
        }
        return made;
    }

    const std::string& text;
    std::size_t at = 0;
    std::vector<__CFObject*> objects;
    bool kept = false;
};

}  // namespace

CFBundleRef CFBundleGetBundleContainingAddress(const void* address)
{
    Dl_info info;
    // dladdr finds the loaded file that contains the address, so a library can get its own bundle
    // by passing the address of one of its functions.
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(bundlesLock());
    return bundleOfFile(info.dli_fname);
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    const __CFObject* u = ofType(bundleURL, kCFURLTypeID);
    if (u == nullptr) return nullptr;
    // Undoes the slash of a directory URL, so "/opt/x.so/" opens "/opt/x.so"; a lone "/" is kept.
    std::string path = u->text;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Opened only to check that the file can be read; nothing is read from it here.
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::lock_guard<std::mutex> hold(bundlesLock());
    // Returns the shared immortal bundle, so a caller's CFRelease has no effect on it.
    return bundleOfFile(path);
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    __CFObject* b = const_cast<__CFObject*>(ofType(bundle, kCFBundleTypeID));
    if (b == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(bundlesLock());
    if (!b->infoRead) {
        // Set before reading, so a missing section or malformed text is not tried again on later
        // calls.
        b->infoRead = true;
        std::string text;
        if (cf::ReadElfSection(object(b->url)->text, CF_BUNDLE_INFO_SECTION,
                               static_cast<std::size_t>(kCFBundleInfoMaxBytes), text)) {
            // The section holds the text as a C string.
            while (!text.empty() && text.back() == '\0') text.pop_back();
            // A zero left inside the text after the trailing ones are cut refuses it. The parser
            // is a temporary, so rejected objects are freed at the end of this statement.
            if (text.find('\0') == std::string::npos) b->info = InfoText(text).Dictionary();
        }
    }
    return b->info;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    // Needs no checks: a null dictionary or key gives null. The bundle lock has already been given
    // up when the lookup runs.
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name)
{
    __CFObject* b = const_cast<__CFObject*>(ofType(bundle, kCFBundleTypeID));
    const __CFObject* n = ofType(name, kCFStringTypeID);
    if (b == nullptr || n == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(bundlesLock());
    // Loaded once, and kept for the life of the process like the bundle.
    if (b->code == nullptr) b->code = dlopen(object(b->url)->text.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load leaves code null, so the next call tries again. Null can thus mean either that
    // the file did not load or that it lacks the name.
    return b->code != nullptr ? dlsym(b->code, n->text.c_str()) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    const __CFObject* b = ofType(bundle, kCFBundleTypeID);
    if (b == nullptr || b->url == nullptr) return nullptr;
    const __CFObject* u = object(b->url);
    // Makes a fresh counted URL that the caller must release, rather than handing out the bundle's
    // immortal one. Passing false keeps the path without an added slash.
    return CFURLCreateFromFileSystemRepresentation(nullptr,
                                                   reinterpret_cast<const UInt8*>(u->text.data()),
                                                   static_cast<CFIndex>(u->text.size()), false);
}
