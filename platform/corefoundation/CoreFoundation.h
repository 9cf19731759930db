// Our Core Foundation layer: reference-counted strings, numbers, data,
// arrays, dictionaries, file URLs and bundles, with the functions the Audio
// Unit adapter and its host side call. One copy per process (a shared
// library), so objects pass freely between a host and its plug-ins.
// Unlike the platform's, every accessor tolerates null and out-of-range
// arguments: it answers null, 0 or false.
#pragma once

#include "MacTypes.h"

#include <cstddef>

#define CF_EXPORT __attribute__((visibility("default")))

using CFTypeRef = const void*;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;

struct __CFAllocator;
struct __CFString;
struct __CFNumber;
struct __CFData;
struct __CFArray;
struct __CFDictionary;
struct __CFURL;
struct __CFBundle;
using CFAllocatorRef = const __CFAllocator*;
using CFStringRef = const __CFString*;
using CFNumberRef = const __CFNumber*;
using CFDataRef = const __CFData*;
using CFArrayRef = const __CFArray*;
using CFDictionaryRef = const __CFDictionary*;
using CFMutableDictionaryRef = __CFDictionary*;
using CFURLRef = const __CFURL*;
using CFBundleRef = __CFBundle*;
using CFPropertyListRef = CFTypeRef;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

enum : CFTypeID {
    kCFNotATypeID = 0,
    kCFStringTypeID = 7,
    kCFNumberTypeID = 22,
    kCFDataTypeID = 20,
    kCFArrayTypeID = 19,
    kCFDictionaryTypeID = 18,
    kCFURLTypeID = 29,
    kCFBundleTypeID = 31,
};
CF_EXPORT CFTypeID CFStringGetTypeID();
CF_EXPORT CFTypeID CFNumberGetTypeID();
CF_EXPORT CFTypeID CFDataGetTypeID();
CF_EXPORT CFTypeID CFArrayGetTypeID();
CF_EXPORT CFTypeID CFDictionaryGetTypeID();
CF_EXPORT CFTypeID CFURLGetTypeID();

// Null answers kCFNotATypeID; retaining or releasing null does nothing.
// Constant strings (CFSTR) are never freed.
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
// Strings by content, numbers by value, everything else by identity.
CF_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);
// Objects alive in the process, constant strings not counted (for tests).
CF_EXPORT long CFDebugLiveObjectCount();

// Strings. Mac OS Roman and ASCII text outside 7-bit ASCII is stored as '?'.
using CFStringEncoding = UInt32;
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text,
                                                CFStringEncoding encoding);
CF_EXPORT CFIndex CFStringGetLength(CFStringRef string);
// False, with an empty text where bufferSize allows, when it does not fit.
CF_EXPORT Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
// The interned constant string behind CFSTR.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* text);
#define CFSTR(text) __CFStringMakeConstantString("" text "")

// Numbers. A get answers false when the stored value does not convert
// exactly (a fraction, out of range, not finite); the value is then 0.
enum CFNumberType : CFIndex {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberIntType = 9,
    kCFNumberDoubleType = 13,
};
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* value);
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

// Data: an immutable copy of the bytes.
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CF_EXPORT CFIndex CFDataGetLength(CFDataRef data);
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);

// Arrays and dictionaries: with the CF type callbacks the container retains
// what it holds; with null callbacks it holds plain pointers.
struct CFArrayCallBacks {
    CFIndex version;
};
struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};
CF_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;
CF_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
CF_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CF_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex count,
                                   const CFArrayCallBacks* callBacks);
CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Keys compare with CFEqual when the key callbacks are the CF type ones,
// by identity otherwise.
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef alloc, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
    const CFDictionaryValueCallBacks* valueCallBacks);
CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key,
                                    const void* value);
CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);

// File URLs.
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* path,
                                                           CFIndex length, Boolean isDirectory);
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase,
                                                   UInt8* buffer, CFIndex maxLength);

// Bundles: here a bundle is a library (or program) file. Bundles live as
// long as the process: one per file, and releasing one does nothing.
// The bundle of the loaded file that holds a given code address.
CF_EXPORT CFBundleRef CFBundleGetBundleContainingAddress(const void* address);
// The bundle of the file at url, its code not loaded; null when there is no
// such file.
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// The bundle's location; the caller releases it.
CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// The bundle's information dictionary, read from its file without loading
// it; null when the file holds none or a malformed one. The bundle owns it.
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
// One entry of the information dictionary, or null.
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// Loads the bundle's code if it is not loaded; the function exported under
// name, or null.
CF_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);

// Where a bundle's file holds its information dictionary: a section of this
// name holding the dictionary as property-list text. The text form takes
// dictionaries { key = value; ... }, arrays ( value, ... ) and strings,
// quoted ("a \"b\"") or bare (letters, digits and _ . $ / : -); every value
// is a string, dictionary or array.
#define CF_BUNDLE_INFO_SECTION ".cfbundle_info"
// A bundle's information holds at most this many bytes.
constexpr CFIndex kCFBundleInfoMaxBytes = 65536;
