// Our Cocoa and Foundation layer: the few classes an Audio Unit view needs,
// in C++ with Cocoa's reference counting (retain, release, autorelease into
// the innermost pool, dealloc at the last release), a class registry that
// finds a view class by its name, and a per-thread run loop whose repeating
// timers fire when the host's loop (or a test) advances its clock. One
// shared copy per process, like the platform frameworks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define NS_EXPORT __attribute__((visibility("default")))

using NSUInteger = unsigned long;
using NSTimeInterval = double;
using BOOL = bool;

struct NSPoint {
    double x;
    double y;
};
struct NSSize {
    double width;
    double height;
};
struct NSRect {
    NSPoint origin;
    NSSize size;
};
constexpr NSRect NSZeroRect = {{0.0, 0.0}, {0.0, 0.0}};
constexpr NSRect NSMakeRect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

class NSObject;

// A class object: its name and how to allocate an instance.
struct NS_EXPORT NSClass {
    const char* name;
    NSObject* (*alloc)();
};
// Registers a class under its name (at load time of the library that has it).
NS_EXPORT void NSRegisterClass(const NSClass* cls);
NS_EXPORT void NSUnregisterClass(const NSClass* cls);
NS_EXPORT const NSClass* NSClassFromString(const std::string& name);

class NS_EXPORT NSObject {
public:
    NSObject* retain();
    // The last release calls dealloc.
    void release();
    // Released when the innermost autorelease pool of this thread drains.
    NSObject* autorelease();
    NSUInteger retainCount() const { return refs; }

    virtual std::string description() const;
    // The interface of a protocol this object adopts, or null.
    virtual void* conformsToProtocol(const char* protocol);
    virtual bool isEqual(const NSObject* other) const { return other == this; }

    // Objects alive in the process (for tests).
    static long liveCount();

protected:
    NSObject();
    virtual ~NSObject();
    // Subclasses release what they hold, then call their superclass's
    // dealloc; NSObject's frees the object.
    virtual void dealloc();

private:
    NSUInteger refs = 1;
};

class NS_EXPORT NSAutoreleasePool {
public:
    NSAutoreleasePool();
    ~NSAutoreleasePool();  // drains
    NSAutoreleasePool(const NSAutoreleasePool&) = delete;
    NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;

    void add(NSObject* object) { objects.push_back(object); }
    void drain();
    static NSAutoreleasePool* current();

private:
    std::vector<NSObject*> objects;
    NSAutoreleasePool* outer;
};

class NS_EXPORT NSString : public NSObject {
public:
    static NSString* stringWithUTF8String(const char* text);  // autoreleased
    const char* UTF8String() const { return text.c_str(); }
    std::string description() const override { return text; }
    bool isEqual(const NSObject* other) const override;

private:
    explicit NSString(const char* t) : text(t != nullptr ? t : "") {}
    std::string text;
};

class NS_EXPORT NSNumber : public NSObject {
public:
    static NSNumber* numberWithUnsignedLongLong(unsigned long long value);  // autoreleased
    unsigned long long unsignedLongLongValue() const { return value; }
    bool isEqual(const NSObject* other) const override;

private:
    explicit NSNumber(unsigned long long v) : value(v) {}
    unsigned long long value;
};

// Immutable; retains its keys and objects; keys compare with isEqual.
class NS_EXPORT NSDictionary : public NSObject {
public:
    static NSDictionary* dictionaryWithObject(NSObject* object, NSObject* key);  // autoreleased
    NSObject* objectForKey(const NSObject* key) const;
    NSUInteger count() const { return entries.size(); }

protected:
    void dealloc() override;

private:
    NSDictionary() = default;
    std::vector<std::pair<NSObject*, NSObject*>> entries;
};

class NSTimer;
// A timer's action: a method of its target, here a function of the class.
using NSTimerAction = void (*)(NSTimer* timer);

// A timer scheduled on the creating thread's run loop, which holds it until
// it is invalidated (a one-shot timer after its firing). The target is a
// class object and is not retained; the user information is, until
// invalidation.
class NS_EXPORT NSTimer : public NSObject {
public:
    static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, const NSClass* target,
                                                   NSTimerAction selector, NSObject* userInfo,
                                                   BOOL repeats);  // autoreleased
    void invalidate();
    void fire();
    BOOL isValid() const { return valid; }
    NSTimeInterval timeInterval() const { return interval; }
    NSTimeInterval fireDate() const { return nextFire; }
    const NSClass* target() const { return targetClass; }
    NSObject* userInfo() const { return info; }
    BOOL repeats() const { return repeating; }

private:
    friend class NSRunLoop;
    NSTimer() = default;
    NSTimeInterval interval = 0.0;
    NSTimeInterval nextFire = 0.0;
    const NSClass* targetClass = nullptr;
    NSTimerAction action = nullptr;
    NSObject* info = nullptr;
    bool repeating = false;
    bool valid = true;
};

// One per thread, made on first use, with a clock of its own that starts at
// 0 s and moves only when the loop runs.
class NS_EXPORT NSRunLoop {
public:
    static NSRunLoop* currentRunLoop();
    NSTimeInterval now() const { return clock; }
    // Advances the clock by seconds, firing every timer that falls due on
    // the way in time order (a repeating timer once per interval elapsed).
    void runForInterval(NSTimeInterval seconds);
    const std::vector<NSTimer*>& timers() const { return scheduled; }

private:
    friend class NSTimer;
    void add(NSTimer* timer);
    void remove(NSTimer* timer);
    NSTimeInterval clock = 0.0;
    std::vector<NSTimer*> scheduled;
};

// How views get a place in the window system: by default a view is its
// own handle (an off-screen view); a host that shows views in real windows
// installs a window system (e.g. NSX11WindowSystem), which gives each view
// made from then on a native window. A view keeps the system that made its
// window and must not outlive it.
class NS_EXPORT NSWindowSystem {
public:
    virtual ~NSWindowSystem() = default;
    virtual void* createWindow(const NSRect& frame) = 0;
    virtual void setFrame(void* window, const NSRect& frame) = 0;
    virtual void embed(void* window, void* hostParent) = 0;
    virtual void destroyWindow(void* window) = 0;
};
NS_EXPORT void NSSetWindowSystem(NSWindowSystem* system);  // null: off-screen views

class NS_EXPORT NSView : public NSObject {
public:
    NSView* initWithFrame(const NSRect& frame);
    void setFrame(const NSRect& frame);
    NSRect frame() const { return rect; }
    // What a drawing kit takes as this view's parent window: the native
    // window, or the view itself when it is off-screen; null when a window
    // system could not make its window.
    void* nativeHandle();
    // Places the view in a host's native window.
    void embedIn(void* hostParent);

protected:
    NSView() = default;
    void dealloc() override;

private:
    NSRect rect = NSZeroRect;
    NSWindowSystem* system = nullptr;
    void* native = nullptr;
};
